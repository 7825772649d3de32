// Timed routines on C++20 coroutines. A routine belongs to a component: it is
// started on it, resumes between frames with the game clock, and is stopped
// for good when the owner's object is destroyed or deactivated.
//
//   Routine Blink(Light* l) {
//     for (;;) { l->on = !l->on; co_await WaitForSeconds(0.5); }
//   }
//   owner->StartRoutine(Blink(light));
//
// Waits: WaitForSeconds (game time), WaitUntil (tested once a frame),
// NextFrame; and co_await of another Routine runs it to its end first.
//
// A routine that throws ends there. The failure travels up through every
// routine awaiting it (each ends at its co_await, unless it catches the
// exception), and is logged once, naming the owner, when the outermost ends.
// A WaitUntil condition that throws ends its routine the same way.
#pragma once

#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/core/Object.h"

namespace lw {

class Component;
class RoutineScheduler;
struct RoutineEntry;

class [[nodiscard]] Routine {
 public:
  struct promise_type {
    std::coroutine_handle<> continuation;  // the routine that awaits this one, if any
    std::exception_ptr error;              // how it ended, when it failed
    Routine get_return_object() { return Routine(std::coroutine_handle<promise_type>::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    struct FinalAwaiter {
      bool await_ready() noexcept { return false; }
      std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> h) noexcept;
      void await_resume() noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception();
  };
  using Handle = std::coroutine_handle<promise_type>;

  Routine() = default;
  explicit Routine(Handle h) : handle_(h) {}
  Routine(Routine&& o) noexcept : handle_(std::exchange(o.handle_, {})) {}
  Routine& operator=(Routine&& o) noexcept {
    if (this != &o) {
      Destroy();
      handle_ = std::exchange(o.handle_, {});
    }
    return *this;
  }
  ~Routine() { Destroy(); }

  // co_await another routine: it starts at once and the caller resumes when
  // it ends; when it failed, its exception is thrown at the co_await.
  bool await_ready() const noexcept { return !handle_ || handle_.done(); }
  std::coroutine_handle<> await_suspend(std::coroutine_handle<> caller) noexcept {
    handle_.promise().continuation = caller;
    return handle_;
  }
  void await_resume() const {
    if (handle_ && handle_.promise().error) std::rethrow_exception(handle_.promise().error);
  }

  Handle release() { return std::exchange(handle_, {}); }
  bool valid() const { return static_cast<bool>(handle_); }

 private:
  void Destroy() {
    if (handle_) handle_.destroy();
    handle_ = {};
  }
  Handle handle_;
};

// Waits a number of seconds of game time. A wait of zero resumes on the next frame.
struct WaitForSeconds {
  double seconds;
  explicit WaitForSeconds(double s) : seconds(s) {}
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h);
  void await_resume() const noexcept {}
};

// Waits until the condition holds; it is tested once a frame, from the next
// frame on. The condition may stop its own routine (deactivate or destroy the
// owner, say): the routine then does not resume.
struct WaitUntil {
  std::function<bool()> condition;
  explicit WaitUntil(std::function<bool()> c) : condition(std::move(c)) {}
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h);
  void await_resume() const noexcept {}
};

// Waits one frame.
struct NextFrame {
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h);
  void await_resume() const noexcept {}
};

// Stops a running routine; empty when it has ended.
class RoutineHandle {
 public:
  RoutineHandle() = default;
  explicit RoutineHandle(uint64_t id) : id_(id) {}
  bool IsRunning() const;
  void Stop();
  explicit operator bool() const { return IsRunning(); }
  uint64_t id() const { return id_; }

 private:
  uint64_t id_ = 0;
};

struct RoutineEntry {
  uint64_t id = 0;
  Ref<Component> owner;
  Routine::Handle root;
  std::coroutine_handle<> leaf;  // the innermost routine, suspended on a wait
  enum class Wait { None, Seconds, Until, Frame } wait = Wait::None;
  double wakeTime = 0;
  uint64_t issuedFrame = 0;
  std::function<bool()> condition;
  bool killed = false;
  bool running = false;
};

class RoutineScheduler {
 public:
  RoutineScheduler();
  ~RoutineScheduler();
  static RoutineScheduler* Current();

  RoutineHandle Start(Component* owner, Routine routine);
  void Stop(uint64_t id);
  bool IsRunning(uint64_t id) const;
  // Stops every routine owned by the component, for good.
  void StopOwnedBy(const Component* owner);
  // The frame's clock: waits started during the frame count from its time.
  void SetClock(double now, uint64_t frame) {
    now_ = now;
    frame_ = frame;
  }
  // Resumes the routines whose wait is over, with the frame's time.
  void Resume(double now, uint64_t frame);
  size_t Count() const;
  void Clear();

  // Used by the awaitables while a routine runs.
  RoutineEntry* running() const { return running_; }
  double now() const { return now_; }
  uint64_t frame() const { return frame_; }

 private:
  void Run(RoutineEntry& e, std::coroutine_handle<> h);
  void Fail(RoutineEntry& e, std::exception_ptr error);
  // Files a suspended routine by its wait: a timed wait in timed_, any other
  // in polled_.
  void File(RoutineEntry& e);
  void Sweep();
  // Every routine, in the order started (ids rising). A pass resumes the
  // ones due in that order.
  std::vector<std::unique_ptr<RoutineEntry>> entries_;
  // The routines waiting a number of seconds, a heap with the earliest wake
  // on top: a frame with none due looks at the top alone.
  struct Timed {
    double wakeTime;
    uint64_t id;
    RoutineEntry* entry;
    static bool WakesLater(const Timed& a, const Timed& b) { return a.wakeTime > b.wakeTime; }
  };
  std::vector<Timed> timed_;
  // The routines waiting for a condition or a frame (tested every frame), in
  // the order started.
  std::vector<RoutineEntry*> polled_;
  std::vector<RoutineEntry*> due_;  // this pass's routines, kept to spare an allocation
  RoutineEntry* running_ = nullptr;
  uint64_t nextId_ = 1;
  double now_ = 0;
  uint64_t frame_ = 0;
  bool dirty_ = false;
  bool resuming_ = false;  // Resume walks entries_: frames are freed after it
};

}  // namespace lw
