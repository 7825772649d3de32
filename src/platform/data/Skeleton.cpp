/*
 * Loads skeletons from JSON, checks them and computes their poses. A load by resource name goes
 * through a cache to the file, the JSON parser and a reader that turns bone and part names into
 * indices. The reader gathers a line per problem instead of stopping at the first, and hands out
 * data only when there was none. ComputePose builds on those checks: parents come before children,
 * key times strictly increase and timeline indices are in range. It starts from the setup pose,
 * applies the sampled timelines and then multiplies the matrices down the tree.
 */
#include "platform/data/Skeleton.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/core/Log.h"
#include "platform/data/Template.h"

namespace lw {

using Json = nlohmann::json;
namespace fs = std::filesystem;

// --- lookups -----------------------------------------------------------------

int SkeletonData::FindBone(std::string_view boneName) const {
  // Returns the first match, or -1. The reader calls this while the list is still growing, and
  // then it sees just the bones read so far.
  for (size_t i = 0; i < bones.size(); ++i) {
    if (bones[i].name == boneName) return static_cast<int>(i);
  }
  return -1;
}

int SkeletonData::FindPart(std::string_view partName) const {
  for (size_t i = 0; i < parts.size(); ++i) {
    if (parts[i].name == partName) return static_cast<int>(i);
  }
  return -1;
}

// The pointer goes into the animations vector, so adding an animation can make it dangle.
const AnimationData* SkeletonData::FindAnimation(std::string_view animName) const {
  for (const auto& a : animations) {
    if (a.name == animName) return &a;
  }
  return nullptr;
}

// --- sampling ----------------------------------------------------------------

float AnimationLocalTime(const AnimationData& anim, float time, bool loop) {
  // A time that is not finite or not above 0 gives the start, as does an animation without length,
  // which fmod could not divide by.
  if (!std::isfinite(time) || time <= 0 || anim.duration <= 0) return 0;
  // Without looping the time stops at the end and holds the last pose. Looping wraps it: with
  // duration 2, time 5 gives 1, and time 2 itself gives 0.
  if (!loop) return std::min(time, anim.duration);
  float t = std::fmod(time, anim.duration);
  return t < 0 ? t + anim.duration : t;
}

namespace {

// The blend fraction towards the next key for a key's curve.
float CurveFraction(KeyCurve curve, float u) {
  // Stepped returns 0, which holds the earlier key's value until the next key. Smooth starts and
  // ends with no slope: u = 0.25 gives 0.15625.
  switch (curve) {
    case KeyCurve::Stepped: return 0;
    case KeyCurve::Smooth: return u * u * (3 - 2 * u);
    case KeyCurve::Linear: break;
  }
  return u;
}

// The overloads share one name so that SampleKeys can blend whichever value type its keys hold.
float Mix(float a, float b, float u) { return a + (b - a) * u; }
Vec2 Mix(Vec2 a, Vec2 b, float u) { return {Mix(a.x, b.x, u), Mix(a.y, b.y, u)}; }
Color Mix(Color a, Color b, float u) {
  return {Mix(a.r, b.r, u), Mix(a.g, b.g, u), Mix(a.b, b.b, u), Mix(a.a, b.a, u)};
}

// Keys are in strictly increasing time order (the loader guarantees it).
template <class Key>
auto SampleKeys(const std::vector<Key>& keys, float time) -> decltype(keys.front().value) {
  // The list must not be empty; the Sample functions below check that first. Times outside the
  // keys get the nearest end's value.
  if (time <= keys.front().time) return keys.front().value;
  if (time >= keys.back().time) return keys.back().value;
  // The time now lies strictly between the first and last key, so the key found has one before it.
  auto it = std::upper_bound(keys.begin(), keys.end(), time, [](float t, const Key& k) { return t < k.time; });
  const Key& k1 = *it;
  const Key& k0 = *(it - 1);
  // Strictly increasing times keep the divisor above 0. Keys at 1 and 3 with time 1.5 give u =
  // 0.25.
  const float u = (time - k0.time) / (k1.time - k0.time);
  // The curve belongs to the key being left, so the last key's curve has no effect.
  return Mix(k0.value, k1.value, CurveFraction(k0.curve, u));
}

}  // namespace

float SampleFloat(const std::vector<FloatKey>& keys, float time) { return keys.empty() ? 0 : SampleKeys(keys, time); }
Vec2 SampleVec2(const std::vector<Vec2Key>& keys, float time) { return keys.empty() ? Vec2{} : SampleKeys(keys, time); }
Color SampleColor(const std::vector<ColorKey>& keys, float time) {
  return keys.empty() ? Color{} : SampleKeys(keys, time);
}
bool SampleBool(const std::vector<BoolKey>& keys, float time) {
  if (keys.empty()) return true;
  // Visibility always steps: the last key at or before the time wins.
  auto it = std::upper_bound(keys.begin(), keys.end(), time, [](float t, const BoolKey& k) { return t < k.time; });
  // Before the first key there is no earlier one to take, so the first key's value applies from
  // the start.
  return it == keys.begin() ? keys.front().value : (it - 1)->value;
}

// Everything in out is reset from the setup pose first, so one pose object can be reused from
// frame to frame without adding up old offsets. A null anim gives the setup pose itself.
void SkeletonData::ComputePose(const AnimationData* anim, float time, bool loop, SkeletonPose& out) const {
  const size_t nb = bones.size();
  out.local.resize(nb);
  out.world.resize(nb);
  for (size_t i = 0; i < nb; ++i) {
    const BoneData& b = bones[i];
    out.local[i] = {b.x, b.y, b.rotation, b.scaleX, b.scaleY};
  }
  out.partColor.resize(parts.size());
  out.partVisible.resize(parts.size());
  for (size_t i = 0; i < parts.size(); ++i) {
    out.partColor[i] = parts[i].color;
    out.partVisible[i] = parts[i].visible;
  }
  if (anim) {
    const float t = AnimationLocalTime(*anim, time, loop);
    for (const auto& tl : anim->bones) {
      BoneLocal& l = out.local[tl.bone];
      // Bone keys are relative to the setup pose: rotation and translation are added, scale is
      // multiplied. A bone set up at 10 with a sampled angle of 25 ends at 35.
      if (!tl.rotate.empty()) l.rotation += SampleFloat(tl.rotate, t);
      if (!tl.translate.empty()) {
        Vec2 d = SampleVec2(tl.translate, t);
        l.x += d.x;
        l.y += d.y;
      }
      // Skipped when there are no scale keys, so the bone keeps its setup scale instead of being
      // multiplied by the sampler's empty-list value.
      if (!tl.scale.empty()) {
        Vec2 s = SampleVec2(tl.scale, t);
        l.scaleX *= s.x;
        l.scaleY *= s.y;
      }
    }
    for (const auto& tl : anim->parts) {
      // Unlike the bone channels, colour and visibility replace the setup values.
      if (!tl.color.empty()) out.partColor[tl.part] = SampleColor(tl.color, t);
      if (!tl.visible.empty()) out.partVisible[tl.part] = SampleBool(tl.visible, t);
    }
  }
  // Parents come before their children, so one pass builds the world matrices.
  for (size_t i = 0; i < nb; ++i) {
    const Affine2 m = out.local[i].Matrix();
    const int p = bones[i].parent;
    // The parent's matrix is already final here because its index is lower. A parent of -1 marks a
    // root, whose local matrix is its world matrix.
    out.world[i] = p < 0 ? m : out.world[p] * m;
  }
}

// --- loading -----------------------------------------------------------------

namespace {

std::string Quote(const std::string& s) { return "\"" + s + "\""; }

// Reads JSON into skeleton data, collecting one line per problem.
class SkeletonReader {
 public:
  // The caller's list is held by reference, so it must outlive the reader. New lines are added
  // after those already in it.
  SkeletonReader(std::string file, std::vector<std::string>& errors) : file_(std::move(file)), errors_(errors) {}

  std::shared_ptr<SkeletonData> Read(const Json& j) {
    auto data = std::make_shared<SkeletonData>();
    data->filePath = file_;
    if (!j.is_object()) {
      Error("", "the file must hold a JSON object with \"bones\", \"parts\" and \"animations\"");
      return nullptr;
    }
    Keys(j, "", {"bones", "parts", "animations"});
    // The order matters: parts look up bones by name, and animations look up both.
    ReadBones(j, *data);
    if (data->bones.empty()) return nullptr;  // nothing below can be checked without bones
    ReadParts(j, *data);
    ReadAnimations(j, *data);
    // One reported problem, even an unknown key, rejects the whole file. That is why the readers
    // below may carry on with half-filled entries after an error.
    if (failed_) return nullptr;
    data->drawOrder.resize(data->parts.size());
    for (size_t i = 0; i < data->parts.size(); ++i) data->drawOrder[i] = static_cast<int>(i);
    // Sorts part indices and leaves the parts where they are, since timelines refer to them by
    // index. Being stable, it keeps parts of equal order in file order: orders 5, 0, 5 give 1, 0,
    // 2.
    std::stable_sort(data->drawOrder.begin(), data->drawOrder.end(),
                     [&](int a, int b) { return data->parts[a].order < data->parts[b].order; });
    return data;
  }

 private:
  void Error(const std::string& where, const std::string& what) {
    failed_ = true;
    errors_.push_back(file_ + ": " + (where.empty() ? "" : where + ": ") + what);
  }

  // Reports keys that the format does not know (a misspelt key would otherwise be ignored silently).
  void Keys(const Json& obj, const std::string& where, std::initializer_list<const char*> known) {
    for (auto it = obj.begin(); it != obj.end(); ++it) {
      bool ok = false;
      for (const char* k : known) ok = ok || it.key() == k;
      if (!ok) Error(where, "unknown key " + Quote(it.key()));
    }
  }

  // Leaves out untouched on failure, so the field keeps its default.
  bool Number(const Json& v, const std::string& where, float& out) {
    if (!v.is_number()) {
      Error(where, "expected a number, found " + v.dump());
      return false;
    }
    // Read as a double so that the range is checked before narrowing to float.
    const double d = v.get<double>();
    // Far beyond any sane size, and kept well inside float range.
    if (!std::isfinite(d) || std::abs(d) > 1e30) {
      Error(where, "not a finite number within +-1e30, found " + v.dump());
      return false;
    }
    out = static_cast<float>(d);
    return true;
  }

  // An optional number member (keeps `out` when absent).
  bool OptNumber(const Json& obj, const char* key, const std::string& where, float& out) {
    // An absent key counts as success; false means the key was there but its value was not usable.
    auto it = obj.find(key);
    if (it == obj.end()) return true;
    return Number(*it, Join(where, key), out);
  }

  bool ReqNumber(const Json& obj, const char* key, const std::string& where, float& out) {
    if (!obj.contains(key)) {
      Error(where, std::string("missing ") + Quote(key));
      return false;
    }
    return Number(obj[key], Join(where, key), out);
  }

  bool Point(const Json& v, const std::string& where, Vec2& out) {
    if (!v.is_array() || v.size() != 2) {
      Error(where, "expected a point [x, y], found " + v.dump());
      return false;
    }
    // A bad x stops the check, so a point reports one problem at a time.
    return Number(v[0], where + "[0]", out.x) && Number(v[1], where + "[1]", out.y);
  }

  bool Points(const Json& obj, const std::string& where, size_t minCount, std::vector<Vec2>& out) {
    auto it = obj.find("points");
    if (it == obj.end() || !it->is_array()) {
      Error(where, "expected \"points\": a list of [x, y]");
      return false;
    }
    if (it->size() < minCount) {
      Error(Join(where, "points"), "needs at least " + std::to_string(minCount) + " points, has " +
                                       std::to_string(it->size()));
      return false;
    }
    // Goes on after a bad point so that one run reports the others too. The list is then short,
    // but the error has already failed the load.
    bool ok = true;
    for (size_t i = 0; i < it->size(); ++i) {
      Vec2 p;
      if (Point((*it)[i], Join(where, "points") + "[" + std::to_string(i) + "]", p)) {
        out.push_back(p);
      } else {
        ok = false;
      }
    }
    return ok;
  }

  bool ColorValue(const Json& v, const std::string& where, Color& out) {
    if (v.is_string()) {
      const std::string s = v.get<std::string>();
      auto hex = [](char ch) -> int {
        if (ch >= '0' && ch <= '9') return ch - '0';
        if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
        if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
        return -1;
      };
      // Seven characters are '#' and three pairs of digits, nine add a pair for alpha. Without
      // that pair alpha stays 1.
      if ((s.size() == 7 || s.size() == 9) && s[0] == '#') {
        float comp[4] = {1, 1, 1, 1};
        bool ok = true;
        for (size_t i = 1; i + 1 < s.size(); i += 2) {
          const int hi = hex(s[i]), lo = hex(s[i + 1]);
          if (hi < 0 || lo < 0) ok = false;
          // The index i runs 1, 3, 5, 7, so i / 2 gives component 0 to 3. "#ff8000" becomes 1, 128
          // / 255 = 0.502 and 0.
          comp[i / 2] = static_cast<float>(hi * 16 + lo) / 255.0f;
        }
        // A bad digit falls through to the shared message at the end, as does text of the wrong
        // length.
        if (ok) {
          out = {comp[0], comp[1], comp[2], comp[3]};
          return true;
        }
      }
    } else if (v.is_array() && (v.size() == 3 || v.size() == 4)) {
      float comp[4] = {1, 1, 1, 1};
      for (size_t i = 0; i < v.size(); ++i) {
        if (!Number(v[i], where + "[" + std::to_string(i) + "]", comp[i])) return false;
        if (comp[i] < 0 || comp[i] > 1) {
          Error(where, "colour components go from 0 to 1, found " + v.dump());
          return false;
        }
      }
      out = {comp[0], comp[1], comp[2], comp[3]};
      return true;
    }
    Error(where, "expected a colour \"#rrggbb\", \"#rrggbbaa\" or [r, g, b(, a)] from 0 to 1, found " + v.dump());
    return false;
  }

  static std::string Join(const std::string& where, const std::string& key) {
    return where.empty() ? key : where + "." + key;
  }

  bool Name(const Json& obj, const std::string& where, std::string& out) {
    auto it = obj.find("name");
    if (it == obj.end() || !it->is_string() || it->get<std::string>().empty()) {
      Error(where, "needs a \"name\" (a non-empty text)");
      return false;
    }
    out = it->get<std::string>();
    return true;
  }

  void ReadBones(const Json& j, SkeletonData& data) {
    auto it = j.find("bones");
    if (it == j.end() || !it->is_array() || it->empty()) {
      Error("bones", "expected a non-empty list of bones");
      return;
    }
    for (size_t i = 0; i < it->size(); ++i) {
      const Json& b = (*it)[i];
      std::string where = "bones[" + std::to_string(i) + "]";
      if (!b.is_object()) {
        Error(where, "expected an object");
        continue;
      }
      BoneData bone;
      if (!Name(b, where, bone.name)) continue;
      where += " (" + Quote(bone.name) + ")";
      Keys(b, where, {"name", "parent", "x", "y", "rotation", "scaleX", "scaleY", "length"});
      // The bone is added at the end of the loop, so this finds earlier ones and not itself. For
      // the same reason a bone cannot name itself as its parent.
      if (data.FindBone(bone.name) >= 0) Error(where, "a bone of this name is listed already");
      if (auto p = b.find("parent"); p != b.end()) {
        if (!p->is_string()) {
          Error(Join(where, "parent"), "expected a bone name");
        } else {
          bone.parent = data.FindBone(p->get<std::string>());
          // Parents listed first keep the tree free of cycles and let one pass pose it.
          if (bone.parent < 0) Error(where, "parent " + Quote(p->get<std::string>()) + " is not a bone listed before it");
        }
      }
      // The results can be ignored, because a failure has already been recorded through Error.
      OptNumber(b, "x", where, bone.x);
      OptNumber(b, "y", where, bone.y);
      OptNumber(b, "rotation", where, bone.rotation);
      OptNumber(b, "scaleX", where, bone.scaleX);
      OptNumber(b, "scaleY", where, bone.scaleY);
      OptNumber(b, "length", where, bone.length);
      data.bones.push_back(std::move(bone));
    }
  }

  void ReadParts(const Json& j, SkeletonData& data) {
    auto it = j.find("parts");
    if (it == j.end()) return;  // a skeleton with nothing to draw is allowed (an anchor)
    if (!it->is_array()) {
      Error("parts", "expected a list of parts");
      return;
    }
    for (size_t i = 0; i < it->size(); ++i) {
      const Json& p = (*it)[i];
      std::string where = "parts[" + std::to_string(i) + "]";
      if (!p.is_object()) {
        Error(where, "expected an object");
        continue;
      }
      PartData part;
      // Without an "order" a part takes its place in the list. Given three parts, setting the
      // first one's order to 5 moves it to the end of drawOrder, after 1 and 2.
      part.order = static_cast<int>(i);
      if (!Name(p, where, part.name)) continue;
      where += " (" + Quote(part.name) + ")";
      Keys(p, where, {"name", "bone", "shape", "points", "center", "radius", "width", "color", "order", "visible",
                      "outline"});
      if (data.FindPart(part.name) >= 0) Error(where, "a part of this name is listed already");
      auto bone = p.find("bone");
      if (bone == p.end() || !bone->is_string()) {
        Error(where, "needs a \"bone\" (a bone name)");
      } else {
        part.bone = data.FindBone(bone->get<std::string>());
        if (part.bone < 0) Error(where, "bone " + Quote(bone->get<std::string>()) + " is not a bone of this skeleton");
      }
      // A shape that is not text is treated like a missing one and ends in the last branch, which
      // prints what was found.
      const std::string shape = p.contains("shape") && p["shape"].is_string() ? p["shape"].get<std::string>() : "";
      if (shape == "polygon") {
        part.shape = PartData::Shape::Polygon;
        Points(p, where, 3, part.points);
      } else if (shape == "polyline") {
        part.shape = PartData::Shape::Polyline;
        Points(p, where, 2, part.points);
        // The range is tested only after a successful read, so a missing or malformed width gets
        // one message and not two.
        if (ReqNumber(p, "width", where, part.width) && part.width <= 0) Error(Join(where, "width"), "must be above 0");
      } else if (shape == "circle") {
        part.shape = PartData::Shape::Circle;
        if (auto c = p.find("center"); c != p.end()) Point(*c, Join(where, "center"), part.center);
        if (ReqNumber(p, "radius", where, part.radius) && part.radius <= 0) {
          Error(Join(where, "radius"), "must be above 0");
        }
      } else {
        Error(where, "\"shape\" must be \"polygon\", \"circle\" or \"polyline\", found " +
                         (p.contains("shape") ? p["shape"].dump() : std::string("nothing")));
      }
      if (auto c = p.find("color"); c != p.end()) ColorValue(*c, Join(where, "color"), part.color);
      if (auto o = p.find("order"); o != p.end()) {
        // A number written with a fraction, such as 2.0, is refused as well, since JSON for Modern
        // C++ stores it as floating point.
        if (!o->is_number_integer()) {
          Error(Join(where, "order"), "expected a whole number, found " + o->dump());
        } else {
          part.order = o->get<int>();
        }
      }
      if (auto v = p.find("visible"); v != p.end()) {
        if (!v->is_boolean()) {
          Error(Join(where, "visible"), "expected true or false");
        } else {
          part.visible = v->get<bool>();
        }
      }
      // The outline is optional, but once present it must give a width; its colour may be left
      // out.
      if (auto o = p.find("outline"); o != p.end()) {
        const std::string ow = Join(where, "outline");
        if (!o->is_object()) {
          Error(ow, "expected {\"width\": w, \"color\": c}");
        } else {
          Keys(*o, ow, {"width", "color"});
          if (ReqNumber(*o, "width", ow, part.outlineWidth) && part.outlineWidth <= 0) {
            Error(Join(ow, "width"), "must be above 0");
          }
          if (auto c = o->find("color"); c != o->end()) ColorValue(*c, Join(ow, "color"), part.outlineColor);
        }
      }
      data.parts.push_back(std::move(part));
    }
  }

  bool Curve(const Json& key, const std::string& where, KeyCurve& out) {
    // Without a "curve" the key keeps its default. A value that is not text becomes an empty
    // string here and so reaches the error branch.
    auto it = key.find("curve");
    if (it == key.end()) return true;
    const std::string c = it->is_string() ? it->get<std::string>() : std::string();
    if (c == "linear") {
      out = KeyCurve::Linear;
    } else if (c == "stepped") {
      out = KeyCurve::Stepped;
    } else if (c == "smooth") {
      out = KeyCurve::Smooth;
    } else {
      Error(Join(where, "curve"), "must be \"linear\", \"stepped\" or \"smooth\", found " + it->dump());
      return false;
    }
    return true;
  }

  // Reads a key list; `readKey` fills one key from its JSON object. Checks the time order.
  template <class Key, class F>
  void KeyList(const Json& list, const std::string& where, std::vector<Key>& out, float& lastTime, F readKey) {
    // Bad keys are reported and skipped, and reading goes on with the next one. An empty list is
    // an error; a channel without keys is written by leaving it out.
    if (!list.is_array() || list.empty()) {
      Error(where, "expected a non-empty list of keys");
      return;
    }
    for (size_t i = 0; i < list.size(); ++i) {
      const Json& k = list[i];
      const std::string kw = where + "[" + std::to_string(i) + "]";
      if (!k.is_object()) {
        Error(kw, "expected a key object");
        continue;
      }
      Key key;
      if (!ReqNumber(k, "time", kw, key.time)) continue;
      if (key.time < 0) {
        Error(kw, "time " + Fmt(key.time) + " is negative");
        continue;
      }
      // Compared with the last accepted key. Times 0, 0.5, 0.5 fail on the third: equal times
      // would make SampleKeys divide by zero.
      if (!out.empty() && key.time <= out.back().time) {
        Error(kw, "time " + Fmt(key.time) + " is not after the previous key's " + Fmt(out.back().time) +
                      " (keys must be in increasing time order)");
        continue;
      }
      if (!readKey(k, kw, key)) continue;
      // Shared by the timelines of one animation, so after reading them it holds the latest key
      // time among them.
      lastTime = std::max(lastTime, key.time);
      out.push_back(key);
    }
  }

  // Stream output drops trailing zeros, so messages show 0.5 where std::to_string would give
  // 0.500000.
  static std::string Fmt(float v) {
    std::ostringstream s;
    s << v;
    return s.str();
  }

  void ReadAnimations(const Json& j, SkeletonData& data) {
    auto it = j.find("animations");
    if (it == j.end()) return;
    if (!it->is_object()) {
      Error("animations", "expected an object of animations by name");
      return;
    }
    // Aliases wait until the animations with keys are read, because an alias may come before its
    // target in the object.
    std::vector<std::pair<std::string, std::string>> aliases;  // name, sameAs
    for (auto a = it->begin(); a != it->end(); ++a) {
      const std::string where = "animations." + a.key();
      if (a.key().empty()) {
        Error("animations", "an animation needs a non-empty name");
        continue;
      }
      const Json& aj = a.value();
      if (!aj.is_object()) {
        Error(where, "expected an object");
        continue;
      }
      if (auto s = aj.find("sameAs"); s != aj.end()) {
        Keys(aj, where, {"sameAs"});
        if (!s->is_string()) {
          Error(Join(where, "sameAs"), "expected an animation name");
        } else {
          aliases.emplace_back(a.key(), s->get<std::string>());
        }
        continue;
      }
      Keys(aj, where, {"duration", "bones", "parts"});
      AnimationData anim;
      anim.name = a.key();
      float lastTime = 0;
      if (auto bl = aj.find("bones"); bl != aj.end()) {
        if (!bl->is_object()) Error(Join(where, "bones"), "expected an object of timelines by bone name");
        // The type is tested again because the error above does not leave the block, and key() on
        // an iterator of something other than an object throws.
        for (auto b = bl->begin(); bl->is_object() && b != bl->end(); ++b) {
          const std::string bw = where + ".bones." + b.key();
          BoneTimeline tl;
          tl.bone = data.FindBone(b.key());
          if (tl.bone < 0) {
            Error(bw, "bone " + Quote(b.key()) + " is not a bone of this skeleton");
            continue;
          }
          if (!b->is_object()) {
            Error(bw, "expected {\"rotate\": [...], \"translate\": [...], \"scale\": [...]}");
            continue;
          }
          Keys(*b, bw, {"rotate", "translate", "scale"});
          if (auto r = b->find("rotate"); r != b->end()) {
            KeyList(*r, bw + ".rotate", tl.rotate, lastTime, [&](const Json& k, const std::string& kw, FloatKey& key) {
              Keys(k, kw, {"time", "angle", "curve"});
              return ReqNumber(k, "angle", kw, key.value) && Curve(k, kw, key.curve);
            });
          }
          for (const char* ch : {"translate", "scale"}) {
            auto r = b->find(ch);
            if (r == b->end()) continue;
            const bool isScale = std::string(ch) == "scale";
            auto& keys = isScale ? tl.scale : tl.translate;
            KeyList(*r, bw + "." + ch, keys, lastTime, [&](const Json& k, const std::string& kw, Vec2Key& key) {
              Keys(k, kw, {"time", "x", "y", "curve"});
              // An axis left out must change nothing, which is 1 for a factor and 0 for an offset.
              // A scale key with just x = 2 gives (2, 1).
              key.value = isScale ? Vec2{1, 1} : Vec2{0, 0};
              return OptNumber(k, "x", kw, key.value.x) && OptNumber(k, "y", kw, key.value.y) &&
                     Curve(k, kw, key.curve);
            });
          }
          anim.bones.push_back(std::move(tl));
        }
      }
      if (auto pl = aj.find("parts"); pl != aj.end()) {
        if (!pl->is_object()) Error(Join(where, "parts"), "expected an object of timelines by part name");
        for (auto p = pl->begin(); pl->is_object() && p != pl->end(); ++p) {
          const std::string pw = where + ".parts." + p.key();
          PartTimeline tl;
          tl.part = data.FindPart(p.key());
          if (tl.part < 0) {
            Error(pw, "part " + Quote(p.key()) + " is not a part of this skeleton");
            continue;
          }
          if (!p->is_object()) {
            Error(pw, "expected {\"color\": [...], \"visible\": [...]}");
            continue;
          }
          Keys(*p, pw, {"color", "visible"});
          if (auto c = p->find("color"); c != p->end()) {
            KeyList(*c, pw + ".color", tl.color, lastTime, [&](const Json& k, const std::string& kw, ColorKey& key) {
              Keys(k, kw, {"time", "color", "curve"});
              if (!k.contains("color")) {
                Error(kw, "missing \"color\"");
                return false;
              }
              return ColorValue(k["color"], Join(kw, "color"), key.value) && Curve(k, kw, key.curve);
            });
          }
          if (auto v = p->find("visible"); v != p->end()) {
            KeyList(*v, pw + ".visible", tl.visible, lastTime, [&](const Json& k, const std::string& kw, BoolKey& key) {
              // There is no "curve" here because visibility does not blend; writing one is
              // reported as an unknown key.
              Keys(k, kw, {"time", "visible"});
              auto vv = k.find("visible");
              if (vv == k.end() || !vv->is_boolean()) {
                Error(kw, "needs \"visible\": true or false");
                return false;
              }
              key.value = vv->get<bool>();
              return true;
            });
          }
          anim.parts.push_back(std::move(tl));
        }
      }
      // Without a "duration" the animation ends at its last key. With no keys either it is 0, and
      // AnimationLocalTime then stays at 0.
      anim.duration = lastTime;
      if (aj.contains("duration")) {
        float d = 0;
        if (Number(aj["duration"], Join(where, "duration"), d)) {
          if (d < 0) {
            Error(Join(where, "duration"), "must not be negative");
          } else if (d < lastTime) {
            Error(Join(where, "duration"), Fmt(d) + " ends before its last key at " + Fmt(lastTime));
          } else {
            // A longer duration holds the last values before the loop wraps: a last key at 1 and a
            // duration of 1.5 give a hold of 0.5.
            anim.duration = d;
          }
        }
      }
      data.animations.push_back(std::move(anim));
    }
    for (const auto& [name, target] : aliases) {
      const AnimationData* t = data.FindAnimation(target);
      if (!t) {
        Error("animations." + name + ".sameAs", Quote(target) + " is not an animation with keys of its own");
        continue;
      }
      // Copied before the push, which may reallocate the vector that t points into.
      AnimationData copy = *t;
      copy.name = name;
      data.animations.push_back(std::move(copy));
    }
  }

  std::string file_;
  std::vector<std::string>& errors_;
  bool failed_ = false;
};

}  // namespace

std::shared_ptr<const SkeletonData> ParseSkeleton(const Json& json, const std::string& fileLabel,
                                                  std::vector<std::string>& errors) {
  SkeletonReader reader(fileLabel, errors);
  return reader.Read(json);
}

std::shared_ptr<const SkeletonData> LoadSkeletonFile(const std::string& path, std::vector<std::string>& errors) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    errors.push_back(path + ": cannot be read");
    return nullptr;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  Json j;
  // A syntax error arrives as an exception and is turned into an error line, so callers deal with
  // one kind of failure.
  try {
    j = Json::parse(ss.str());
  } catch (const Json::exception& e) {
    errors.push_back(path + ": invalid JSON: " + e.what());
    return nullptr;
  }
  return ParseSkeleton(j, path, errors);
}

bool ValidateSkeletonFile(const std::string& path, std::vector<std::string>& errors) {
  // The list may already hold lines from other files, so growth is what counts. A false result
  // thus comes with at least one new line.
  const size_t before = errors.size();
  auto data = LoadSkeletonFile(path, errors);
  if (!data && errors.size() == before) errors.push_back(path + ": not a valid skeleton");
  return data != nullptr;
}

// --- cache -------------------------------------------------------------------

namespace {
// Created on first use and shared by Load and ClearCache.
std::map<std::string, std::shared_ptr<const SkeletonData>>& SkeletonCache() {
  static std::map<std::string, std::shared_ptr<const SkeletonData>> cache;
  return cache;
}
}  // namespace

// Returns an empty path for a name it refuses. Dots and slashes are not allowed, so a name cannot
// lead out of the Skeletons folder. "hero" gives Skeletons/hero.skel.json under the asset root.
std::string Skeletons::FilePathOf(const std::string& resourceName) {
  if (resourceName.empty()) return {};
  for (char ch : resourceName) {
    const bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_' ||
                    ch == '-';
    if (!ok) return {};
  }
  return (fs::path(Assets::Root()) / "Skeletons" / (resourceName + ".skel.json")).string();
}

std::shared_ptr<const SkeletonData> Skeletons::Load(const std::string& resourceName) {
  auto& cache = SkeletonCache();
  const std::string file = FilePathOf(resourceName);
  if (file.empty()) {
    Log::Error("skeleton " + Quote(resourceName) + " is not a plain resource name (letters, digits, '_', '-')");
    return nullptr;
  }
  // Keyed by file, so a change of the asset folder does not serve another folder's skeleton.
  if (auto it = cache.find(file); it != cache.end()) return it->second;
  std::vector<std::string> errors;
  auto data = LoadSkeletonFile(file, errors);
  if (!data) {
    // A failure is logged but not cached, so the next Load reads the file again and can succeed
    // once it has been corrected.
    for (const auto& e : errors) Log::Error(e);
    return nullptr;
  }
  // The loaded data is const, so the name is set on a copy. This happens once per cached file;
  // later loads share the copy.
  auto named = std::make_shared<SkeletonData>(*data);
  named->name = resourceName;
  cache[file] = named;
  return named;
}

// Skeletons still held elsewhere stay alive through their shared pointers; the next Load reads the
// file afresh.
void Skeletons::ClearCache() { SkeletonCache().clear(); }

}  // namespace lw
