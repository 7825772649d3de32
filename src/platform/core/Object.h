// Generational handles. Every scene object and component is entered in one
// table; a Ref names a slot and the generation it was made for, so a Ref to
// something destroyed reads as empty instead of dangling.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

namespace lw {

struct ObjectId {
  uint32_t index = 0;       // slot + 1; 0 is the empty id
  uint32_t generation = 0;
  constexpr bool operator==(const ObjectId&) const = default;
  explicit constexpr operator bool() const { return index != 0; }
};

class Object {
 public:
  Object();
  virtual ~Object();
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  ObjectId id() const { return id_; }

 private:
  ObjectId id_;
};

class ObjectTable {
 public:
  static ObjectId Register(Object* object);
  static void Unregister(ObjectId id);
  // Inline, with the table a plain static: every Ref read of a frame comes
  // here, and a call and a guard of a function-local static each time add up.
  static Object* Find(ObjectId id) {
    if (id.index == 0 || id.index > slots_.size()) return nullptr;
    const Slot& s = slots_[id.index - 1];
    return s.generation == id.generation ? s.object : nullptr;
  }
  static size_t LiveCount();

 private:
  struct Slot {
    Object* object = nullptr;
    uint32_t generation = 1;
  };
  // Constant-initialised, so alive before any dynamic initialisation and
  // after every such object's destruction.
  static inline std::vector<Slot> slots_;
  static inline std::vector<uint32_t> freeList_;
};

// A weak, typed reference to an object or a component.
template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}  // NOLINT
  Ref(T* target) : id_(target ? static_cast<const Object*>(target)->id() : ObjectId{}) {}  // NOLINT
  template <class U, class = std::enable_if_t<std::is_base_of_v<T, U>>>
  Ref(const Ref<U>& other) : Ref(other.get()) {}  // NOLINT

  T* get() const { return static_cast<T*>(ObjectTable::Find(id_)); }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  explicit operator bool() const { return get() != nullptr; }
  bool operator==(const Ref& o) const { return get() == o.get(); }
  bool operator==(const T* p) const { return get() == p; }
  void Reset() { id_ = {}; }
  ObjectId id() const { return id_; }

 private:
  ObjectId id_;
};

}  // namespace lw
