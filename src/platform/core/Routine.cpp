#include "platform/core/Routine.h"

#include <algorithm>
#include <exception>
#include <string>

#include "platform/core/Component.h"
#include "platform/core/CurrentInstance.h"
#include "platform/core/GameObject.h"
#include "platform/core/Log.h"

namespace lw {

std::coroutine_handle<> Routine::promise_type::FinalAwaiter::await_suspend(
    std::coroutine_handle<promise_type> h) noexcept {
  auto c = h.promise().continuation;
  return c ? c : std::noop_coroutine();
}

// Kept, not logged: an awaiting routine rethrows it, the outermost is logged
// by the scheduler.
void Routine::promise_type::unhandled_exception() { error = std::current_exception(); }

static RoutineEntry& RunningEntry() {
  RoutineScheduler* s = RoutineScheduler::Current();
  // Awaiting outside a scheduled routine is a programming error.
  if (!s || !s->running()) std::terminate();
  return *s->running();
}

void WaitForSeconds::await_suspend(std::coroutine_handle<> h) {
  RoutineEntry& e = RunningEntry();
  e.leaf = h;
  e.wait = RoutineEntry::Wait::Seconds;
  e.wakeTime = RoutineScheduler::Current()->now() + seconds;
  e.issuedFrame = RoutineScheduler::Current()->frame();
}

void WaitUntil::await_suspend(std::coroutine_handle<> h) {
  RoutineEntry& e = RunningEntry();
  e.leaf = h;
  e.wait = RoutineEntry::Wait::Until;
  e.condition = std::move(condition);
  e.issuedFrame = RoutineScheduler::Current()->frame();
}

void NextFrame::await_suspend(std::coroutine_handle<> h) {
  RoutineEntry& e = RunningEntry();
  e.leaf = h;
  e.wait = RoutineEntry::Wait::Frame;
  e.issuedFrame = RoutineScheduler::Current()->frame();
}

bool RoutineHandle::IsRunning() const {
  auto* s = RoutineScheduler::Current();
  return id_ != 0 && s && s->IsRunning(id_);
}

void RoutineHandle::Stop() {
  if (auto* s = RoutineScheduler::Current(); s && id_) s->Stop(id_);
  id_ = 0;
}

RoutineScheduler::RoutineScheduler() { CurrentInstance<RoutineScheduler>::Enter(this); }

RoutineScheduler::~RoutineScheduler() {
  Clear();
  CurrentInstance<RoutineScheduler>::Leave(this);
}

RoutineScheduler* RoutineScheduler::Current() { return CurrentInstance<RoutineScheduler>::Get(); }

RoutineHandle RoutineScheduler::Start(Component* owner, Routine routine) {
  if (!owner || !routine.valid()) return {};
  auto entry = std::make_unique<RoutineEntry>();
  entry->id = nextId_++;
  entry->owner = owner;
  entry->root = routine.release();
  RoutineEntry& e = *entry;
  entries_.push_back(std::move(entry));
  // A routine runs at once up to its first wait, within the caller's frame.
  Run(e, e.root);
  uint64_t id = e.id;
  Sweep();
  return IsRunning(id) ? RoutineHandle(id) : RoutineHandle();
}

void RoutineScheduler::Run(RoutineEntry& e, std::coroutine_handle<> h) {
  RoutineEntry* outer = running_;
  running_ = &e;
  e.running = true;
  e.wait = RoutineEntry::Wait::None;
  h.resume();
  e.running = false;
  running_ = outer;
  if (e.root.done()) {
    if (e.root.promise().error) Fail(e, e.root.promise().error);
    e.killed = true;
  }
  if (e.killed) {
    dirty_ = true;
  } else {
    File(e);
  }
}

void RoutineScheduler::File(RoutineEntry& e) {
  if (e.wait == RoutineEntry::Wait::Seconds) {
    timed_.push_back({e.wakeTime, e.id, &e});
    std::push_heap(timed_.begin(), timed_.end(), Timed::WakesLater);
  } else {
    polled_.push_back(&e);
  }
}

void RoutineScheduler::Fail(RoutineEntry& e, std::exception_ptr error) {
  std::string what = "an unknown exception";
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& ex) {
    what = ex.what();
  } catch (...) {
  }
  const Component* owner = e.owner.get();
  const GameObject* g = owner ? owner->gameObject() : nullptr;
  Log::Error("routine" + (g ? " on " + g->Path() : std::string()) + " failed: " + what);
  e.killed = true;
  dirty_ = true;
}

void RoutineScheduler::Stop(uint64_t id) {
  for (auto& e : entries_) {
    if (e->id == id) {
      e->killed = true;
      dirty_ = true;
    }
  }
  if (!running_) Sweep();
}

bool RoutineScheduler::IsRunning(uint64_t id) const {
  for (auto& e : entries_) {
    if (e->id == id) return !e->killed;
  }
  return false;
}

void RoutineScheduler::StopOwnedBy(const Component* owner) {
  for (auto& e : entries_) {
    if (!e->killed && e->owner.get() == owner) {
      e->killed = true;
      dirty_ = true;
    }
  }
  if (!running_) Sweep();
}

void RoutineScheduler::Resume(double now, uint64_t frame) {
  now_ = now;
  frame_ = frame;
  // This pass's routines: those tested every frame and those whose time has
  // come, in the order they were started, as if every routine were looked at
  // in turn. Routines started or suspended again while resuming are filed
  // anew and wait for a later pass. No entry is freed until the pass ends: a
  // condition may stop its own routine while it runs.
  due_.swap(polled_);
  polled_.clear();
  bool timedDue = false;
  while (!timed_.empty() && now >= timed_.front().wakeTime - 1e-6) {
    std::pop_heap(timed_.begin(), timed_.end(), Timed::WakesLater);
    due_.push_back(timed_.back().entry);
    timed_.pop_back();
    timedDue = true;
  }
  if (timedDue) {
    std::sort(due_.begin(), due_.end(), [](const RoutineEntry* a, const RoutineEntry* b) { return a->id < b->id; });
  } else if (due_.empty()) {
    // Nothing waits on a condition or a frame, and no time has come.
    Sweep();
    return;
  }
  resuming_ = true;
  for (RoutineEntry* entry : due_) {
    RoutineEntry& e = *entry;
    if (e.killed) continue;
    if (!e.owner) {  // the owner is gone: the routine ends with it
      e.killed = true;
      dirty_ = true;
      continue;
    }
    if (e.issuedFrame >= frame) {  // suspended during this frame: a later pass
      File(e);
      continue;
    }
    bool ready = false;
    switch (e.wait) {
      case RoutineEntry::Wait::Seconds: ready = now >= e.wakeTime - 1e-6; break;
      case RoutineEntry::Wait::Until:
        try {
          ready = !e.condition || e.condition();
        } catch (...) {
          Fail(e, std::current_exception());
        }
        break;
      case RoutineEntry::Wait::Frame: ready = true; break;
      case RoutineEntry::Wait::None: ready = false; break;
    }
    if (e.killed) continue;
    if (ready) {
      Run(e, e.leaf);
    } else {
      File(e);
    }
  }
  due_.clear();
  resuming_ = false;
  // Routines started during the pass were filed before some older ones;
  // without any, the pass filed them in order.
  const auto byId = [](const RoutineEntry* a, const RoutineEntry* b) { return a->id < b->id; };
  if (!std::is_sorted(polled_.begin(), polled_.end(), byId)) std::sort(polled_.begin(), polled_.end(), byId);
  Sweep();
}

void RoutineScheduler::Sweep() {
  if (!dirty_ || running_ || resuming_) return;
  dirty_ = false;
  // Destroying a frame may run destructors that stop other routines: collect first.
  std::vector<std::unique_ptr<RoutineEntry>> dead;
  // Out of the waiting lists first, while the entries are still there to read.
  std::erase_if(polled_, [](const RoutineEntry* e) { return e->killed; });
  std::erase_if(timed_, [](const Timed& t) { return t.entry->killed; });
  std::make_heap(timed_.begin(), timed_.end(), Timed::WakesLater);
  auto it = std::stable_partition(entries_.begin(), entries_.end(),
                                  [](const auto& e) { return !e->killed; });
  for (auto d = it; d != entries_.end(); ++d) dead.push_back(std::move(*d));
  entries_.erase(it, entries_.end());
  for (auto& d : dead) {
    if (d->root) d->root.destroy();
  }
}

size_t RoutineScheduler::Count() const {
  size_t n = 0;
  for (auto& e : entries_) n += e->killed ? 0 : 1;
  return n;
}

void RoutineScheduler::Clear() {
  for (auto& e : entries_) e->killed = true;
  dirty_ = true;
  running_ = nullptr;
  Sweep();
}

}  // namespace lw
