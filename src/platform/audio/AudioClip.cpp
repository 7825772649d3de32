/*
 * Turns a template's JSON value into a writer that fills an AudioClip later. Prepare does the
 * checking and reports errors, so the writer only assigns.
 */
#include "platform/audio/AudioClip.h"

#include "platform/audio/SoundLibrary.h"

namespace lw {

std::optional<Writer<AudioClip>> FieldCodec<AudioClip>::Prepare(const Json& j, PrepareContext& ctx) {
  // Null resets the target to an empty clip, replacing any name it held.
  if (j.is_null()) return Writer<AudioClip>([](AudioClip& out, InstanceContext&) { out = AudioClip{}; });
  if (!j.is_string()) {
    ctx.Error("expected a clip name, found " + JsonKind(j));
    return std::nullopt;
  }
  const std::string name = j.get<std::string>();
  if (!SoundLibrary::IsValidName(name)) {
    ctx.Error("clip name \"" + name + "\" may hold only letters, digits, '-' and '_'");
    return std::nullopt;
  }
  if (!SoundLibrary::Lists(name)) {
    ctx.Error("clip \"" + name + "\" is not in the sound library (" + SoundLibrary::Folder() + "/sounds.index.json)");
    return std::nullopt;
  }
  // The name is captured by value because the writer outlives this call.
  return Writer<AudioClip>([name](AudioClip& out, InstanceContext&) { out.name = name; });
}

// The pattern constrains strings only, so null still validates.
Json FieldCodec<AudioClip>::Schema() {
  return {{"type", {"string", "null"}},
          {"pattern", "^[A-Za-z0-9_-]{1,64}$"},
          {"description", "a clip of the sound library (assets/Sounds/sounds.index.json), or null for none"}};
}

}  // namespace lw
