// A clip of the sound library, by name, as component fields hold it. In a
// template a clip is its name ("draw") or null for none; a name the library's
// index does not list is an error of the template, like a broken reference.
#pragma once

#include <string>

#include "platform/core/ComponentRegistry.h"

namespace lw {

struct AudioClip {
  std::string name;
  AudioClip() = default;
  AudioClip(std::string clipName) : name(std::move(clipName)) {}  // NOLINT: a clip is written as its name
  AudioClip(const char* clipName) : name(clipName) {}              // NOLINT
  bool empty() const { return name.empty(); }
  bool operator==(const AudioClip&) const = default;
};

template <>
struct FieldCodec<AudioClip> {
  static std::optional<Writer<AudioClip>> Prepare(const Json& j, PrepareContext& ctx);
  static Json Schema();
};

}  // namespace lw
