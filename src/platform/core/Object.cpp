/*
 * Gives each object a table slot on construction and frees it on destruction, raising the slot's
 * generation so that older ids stop matching.
 */
#include "platform/core/Object.h"

namespace lw {

Object::Object() : id_(ObjectTable::Register(this)) {}
Object::~Object() { ObjectTable::Unregister(id_); }

ObjectId ObjectTable::Register(Object* object) {
  auto& slots = slots_;
  auto& freeList = freeList_;
  uint32_t index;
  if (!freeList.empty()) {
    index = freeList.back();
    freeList.pop_back();
  } else {
    slots.push_back({});
    index = static_cast<uint32_t>(slots.size() - 1);
  }
  slots[index].object = object;
  // The first object gets {1, 1}; after its destruction the next reuses slot 0 as {1, 2}.
  return {index + 1, slots[index].generation};
}

void ObjectTable::Unregister(ObjectId id) {
  auto& slots = slots_;
  if (id.index == 0 || id.index > slots.size()) return;
  Slot& s = slots[id.index - 1];
  // A stale id must not free the slot again, or two objects could share it.
  if (s.generation != id.generation) return;
  s.object = nullptr;
  ++s.generation;
  if (s.generation == 0) s.generation = 1;  // wrapped: never hand out the empty generation
  freeList_.push_back(id.index - 1);
}

// Holds because a vacated slot is on the free list exactly once.
size_t ObjectTable::LiveCount() { return slots_.size() - freeList_.size(); }

}  // namespace lw
