#include "platform/core/ComponentWake.h"

#include <algorithm>

#include "platform/core/Component.h"
#include "platform/core/Engine.h"

namespace lw {

void WakeSignal::Subscribe(Component* c) {
  if (!c) return;
  for (const auto& s : subscribers_) {
    if (s.get() == c) return;
  }
  subscribers_.emplace_back(c);
}

void WakeSignal::Unsubscribe(const Component* c) {
  std::erase_if(subscribers_, [c](const Ref<Component>& s) { return s.get() == c; });
}

void WakeSignal::Raise() {
  // A wake can run no code of the component, so the list cannot change under this loop.
  bool gone = false;
  for (const auto& s : subscribers_) {
    if (Component* c = s.get()) {
      c->WakeUpdates();
    } else {
      gone = true;
    }
  }
  if (gone) std::erase_if(subscribers_, [](const Ref<Component>& s) { return !s; });
}

void CrossThreadWakes::Deliver() {
  if (!pending.exchange(false, std::memory_order_acq_rel)) return;
  std::vector<std::weak_ptr<UpdateWaker>> batch;
  {
    std::lock_guard lock(mutex);
    batch.swap(raised);
  }
  for (auto& weak : batch) {
    auto waker = weak.lock();
    if (!waker) continue;
    // Cleared before the wake: a Wake() from another thread after this line
    // files the waker again, one before it found it filed and is covered by
    // this wake (what it announced was queued before it).
    waker->inInbox_.store(false, std::memory_order_release);
    if (Component* c = waker->owner_.get()) c->WakeUpdates();
  }
}

std::shared_ptr<UpdateWaker> UpdateWaker::For(Component* c) {
  auto w = std::make_shared<UpdateWaker>();
  w->owner_ = c;
  w->home_ = std::this_thread::get_id();
  if (Engine* e = Engine::Current()) w->inbox_ = e->crossThreadWakes();
  return w;
}

void UpdateWaker::Wake() {
  if (std::this_thread::get_id() == home_) {
    if (Component* c = owner_.get()) c->WakeUpdates();
    return;
  }
  if (!inbox_) return;
  if (!inInbox_.exchange(true, std::memory_order_acq_rel)) {
    std::lock_guard lock(inbox_->mutex);
    inbox_->raised.push_back(weak_from_this());
  }
  inbox_->pending.store(true, std::memory_order_release);
}

}  // namespace lw
