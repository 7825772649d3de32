// The game's delegate types: Callback<> (no argument), Callback<T> and
// Callback<T, U>. A callback is a small std::function plus an identity, so
// that "the same handler" can be found again and removed from a listener list,
// the way delegates compare by target and method:
//   - a plain function: its identity is the function pointer;
//   - Bind(obj, &T::Method): its identity is the pair (obj, method);
//   - any other callable (a lambda, a std::function): a fresh identity made at
//     construction; copies of the callback share it, a second callback made
//     from the same lambda code does not.
// Two empty callbacks are equal.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <type_traits>
#include <utility>

namespace lw {

namespace detail {

// Source of the fresh identities of wrapped callables; shared by every
// Callback type, never reused within a run.
inline std::uint64_t NextCallbackId() {
  static std::atomic<std::uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace detail

template <class... Args>
class Callback {
 public:
  using FunctionPointer = void (*)(Args...);

  Callback() = default;
  Callback(std::nullptr_t) {}  // NOLINT: implicit, so `nullptr` reads as "no callback"

  // Any callable taking Args...: a fresh identity. An empty std::function
  // gives an empty callback.
  template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, Callback> &&
             !std::is_same_v<std::remove_cvref_t<F>, std::nullptr_t> &&
             !std::is_same_v<std::decay_t<F>, FunctionPointer> &&
             std::is_invocable_v<std::decay_t<F>&, Args...>)
  Callback(F&& f)  // NOLINT: implicit, so lambdas pass where a callback is expected
      : fn_(std::forward<F>(f)) {
    if (fn_) {
      key_.kind = Kind::Unique;
      key_.id = detail::NextCallbackId();
    }
  }

  // A plain function: the pointer is the identity; a null pointer is empty.
  Callback(FunctionPointer fn) {  // NOLINT: implicit, like a delegate from a method group
    if (fn) {
      fn_ = fn;
      key_.kind = Kind::Function;
      key_.function = fn;
    }
  }

  // A method on an object: the identity is (obj, method). The callback does
  // not own obj; whoever binds it removes the callback before obj goes away.
  // A null object or method gives an empty callback.
  template <class T>
  static Callback Bind(T* obj, void (T::*method)(Args...)) {
    return BindMethod(obj, method);
  }
  template <class T>
  static Callback Bind(const T* obj, void (T::*method)(Args...) const) {
    return BindMethod(obj, method);
  }

  // Calls the target if there is one; an empty callback does nothing.
  void operator()(Args... args) const {
    if (fn_) fn_(std::forward<Args>(args)...);
  }

  explicit operator bool() const { return key_.kind != Kind::Empty; }

  bool operator==(const Callback& o) const {
    if (key_.kind != o.key_.kind) return false;
    switch (key_.kind) {
      case Kind::Empty: return true;
      case Kind::Unique: return key_.id == o.key_.id;
      case Kind::Function: return key_.function == o.key_.function;
      case Kind::Method:
        return key_.object == o.key_.object && key_.sameMethod == o.key_.sameMethod &&
               key_.sameMethod(key_, o.key_);
    }
    return false;
  }

 private:
  enum class Kind : std::uint8_t { Empty, Unique, Function, Method };

  // Room for any pointer to member function (two words on the Itanium ABI,
  // up to four on others).
  static constexpr std::size_t kMethodBytes = 4 * sizeof(void*);

  struct Key {
    Kind kind = Kind::Empty;
    std::uint64_t id = 0;                  // Unique
    FunctionPointer function = nullptr;    // Function
    const void* object = nullptr;          // Method
    // One comparer per (class, method type): it also tells method types apart,
    // so the stored bytes are only ever read back as the type they came from.
    bool (*sameMethod)(const Key&, const Key&) = nullptr;
    alignas(std::max_align_t) unsigned char method[kMethodBytes] = {};
  };

  template <class M>
  static bool SameMethod(const Key& a, const Key& b) {
    M ma;
    M mb;
    std::memcpy(&ma, a.method, sizeof(M));
    std::memcpy(&mb, b.method, sizeof(M));
    return ma == mb;
  }

  template <class T, class M>
  static Callback BindMethod(T* obj, M method) {
    static_assert(sizeof(M) <= kMethodBytes, "pointer to member function too large");
    Callback c;
    if (!obj || !method) return c;
    c.fn_ = [obj, method](Args... args) { (obj->*method)(std::forward<Args>(args)...); };
    c.key_.kind = Kind::Method;
    c.key_.object = static_cast<const void*>(obj);
    c.key_.sameMethod = &SameMethod<M>;
    std::memcpy(c.key_.method, &method, sizeof(M));
    return c;
  }

  std::function<void(Args...)> fn_;
  Key key_;
};

}  // namespace lw
