// The bytes of a material record body and of its texture attribute block,
// written field by field from the documented layouts of each stream version
// (not with the player's writer), for the material tests and the seeds of
// the material record fuzzer.
#pragma once

#include "tests/support/StreamBuilder.h"

#include <cstdint>
#include <initializer_list>
#include <string>

namespace kestrane::test {

struct Version3 {
  int major = 4;
  int minor = 5;
  int build = 0;

  // Packs the three parts into one number so that versions compare as plain integers: 3.0.34
  // becomes 3000034 and 1.5.117 becomes 1005117. The order holds as long as minor and build stay
  // below 1000.
  [[nodiscard]] long key() const { return major * 1000000L + minor * 1000L + build; }
  // Both comparisons include the named version: at 3.0.34, atLeast(3, 0, 34) and notNewerThan(3,
  // 0, 34) are both true.
  [[nodiscard]] bool atLeast(int a, int b, int c) const { return key() >= a * 1000000L + b * 1000L + c; }
  [[nodiscard]] bool notNewerThan(int a, int b, int c) const { return key() <= a * 1000000L + b * 1000L + c; }
};

struct Rgba {
  float r = 0.0f;
  float g = 0.0f;
  float b = 0.0f;
  float a = 1.0f;
};

struct TextureBlockPlan {
  bool enabled = true;
  std::uint8_t mode = 0;
  bool repeatS = true;
  bool repeatT = true;
  bool linear = true;
  bool mipmapping = true;
  bool environment = false;
  float offset[2] = {0.0f, 0.0f};
  float rotation = 0.0f;
  float scale[2] = {1.0f, 1.0f};
};

struct MaterialBodyPlan {
  Version3 version;
  std::string name;
  // While this is false the name is left out of the bytes, even when one is set above.
  bool nameStored = false;
  std::uint8_t colorModel = 2;
  std::uint8_t shadingVariant = 1;
  bool internal = false;
  // From 1.0.839 on this picks the colours that are written: the four lighting colours, or base
  // and emissive.
  bool explicitColors = false;
  bool roundedEnds = true;
  bool silhouette = true;
  bool switchC = true;
  bool glossy = false;
  bool ignoredFlag = false;  // the sixth flag of 3.0.16 .. 3.0.49
  Rgba ambient{0.2f, 0.2f, 0.2f, 1.0f};
  Rgba diffuse{0.8f, 0.4f, 0.2f, 1.0f};
  Rgba specular{0.5f, 0.5f, 0.5f, 1.0f};
  Rgba emission{0.0f, 0.0f, 0.0f, 1.0f};
  Rgba base{0.5f, 0.25f, 1.0f, 1.0f};
  float emissive = 0.25f;
  Rgba reference{0.1f, 0.2f, 0.3f, 1.0f};
  float shininess = 0.25f;       // streams before 3.0.34
  float roughness = 0.75f;       // from 3.0.34
  float reflectivity = 0.64f;    // 3.0.15 .. 3.0.33
  float glossyWeight = 0.5f;     // newer than 3.0.33
  std::int32_t glossySamples = 3;
  std::int32_t dropped[2] = {0x11111111, 0x22222222};  // 3.0.16 .. 3.0.34
  float transparency = 0.125f;
  float darkBandAngle = 1.0f;
  Rgba lineColor{0.0f, 0.5f, 1.0f, 1.0f};
  float lineWidth = 2.5f;
  float offsetFactor = 0.5f;
  TextureBlockPlan texture;
};

inline void appendRgba(RecordBuilder* b, const Rgba& c) { b->F32(c.r).F32(c.g).F32(c.b).F32(c.a); }

// The first value lands in bit 0, so {true, false, true} gives 5. One byte has room for eight
// flags; the cast would cut off a ninth.
inline std::uint8_t packBools(std::initializer_list<bool> bits) {
  std::uint8_t byte = 0;
  int k = 0;
  for (bool bit : bits) {
    if (bit) byte = static_cast<std::uint8_t>(byte | (1u << k));
    ++k;
  }
  return byte;
}

// The ObjectBase body without dynamic properties, format 2.
inline void appendObjectBody(RecordBuilder* b, const Version3& v, bool nameStored, const std::string& name) {
  if (v.atLeast(1, 5, 123)) {
    b->U8(packBools({nameStored, false}));
  } else {
    b->U8(nameStored ? 1 : 0);
  }
  if (nameStored) b->Text(name);
}

inline void appendTextureBlock(RecordBuilder* b, const Version3& v, const TextureBlockPlan& t) {
  b->U8(t.enabled ? 1 : 0).U8(t.mode).U8(t.repeatS ? 1 : 0).U8(t.repeatT ? 1 : 0);
  // Mipmapping is written from 3.0.14 on, as bit 1 next to linear, so both together give 3. Older
  // layouts hold linear alone in that byte.
  if (v.notNewerThan(1, 0, 804) || !v.atLeast(3, 0, 14)) {
    b->U8(t.linear ? 1 : 0);
  } else {
    b->U8(packBools({t.linear, t.mipmapping}));
  }
  b->U8(t.environment ? 1 : 0);
  b->F32(t.offset[0]).F32(t.offset[1]).F32(t.rotation).F32(t.scale[0]).F32(t.scale[1]);
}

// Three layout families split at 1.0.819 and 1.0.839, and the two older ones return early. The
// order of the appends is the layout itself, so swapping two of them changes the format.
inline void appendMaterialBody(RecordBuilder* b, const MaterialBodyPlan& m) {
  const Version3& v = m.version;
  appendObjectBody(b, v, m.nameStored, m.name);
  // This layout has no place for the colour model or the explicit flag; whatever the plan sets
  // there is dropped.
  if (!v.atLeast(1, 0, 819)) {
    appendRgba(b, m.ambient);
    appendRgba(b, m.diffuse);
    appendRgba(b, m.specular);
    appendRgba(b, m.emission);
    b->F32(m.shininess).U8(m.internal ? 1 : 0);
    appendTextureBlock(b, v, m.texture);
    return;
  }
  if (!v.atLeast(1, 0, 839)) {
    b->U8(m.colorModel);
    appendRgba(b, m.ambient);
    appendRgba(b, m.diffuse);
    appendRgba(b, m.specular);
    appendRgba(b, m.emission);
    b->F32(m.shininess).F32(m.darkBandAngle);
    appendRgba(b, m.lineColor);
    b->F32(m.lineWidth).F32(m.offsetFactor);
    b->U8(packBools({m.internal, m.explicitColors}));
    appendTextureBlock(b, v, m.texture);
    return;
  }
  b->U8(m.colorModel);
  if (v.atLeast(3, 0, 35)) b->U8(m.shadingVariant);
  // The upper bounds rise from branch to branch, and each branch relies on the earlier ones having
  // refused the version. Reordering them would give an old version too many flags.
  if (v.notNewerThan(1, 5, 117)) {
    b->U8(packBools({m.internal, m.explicitColors}));
  } else if (v.notNewerThan(3, 0, 14)) {
    b->U8(packBools({m.internal, m.explicitColors, m.roundedEnds, m.silhouette}));
  } else if (v.notNewerThan(3, 0, 15)) {
    b->U8(packBools({m.internal, m.explicitColors, m.roundedEnds, m.silhouette, m.switchC}));
  } else if (v.notNewerThan(3, 0, 33)) {
    b->U8(packBools({m.internal, m.explicitColors, m.roundedEnds, m.silhouette, m.switchC, m.ignoredFlag}));
  } else if (v.notNewerThan(3, 0, 49)) {
    // The ignored flag fills bit 5 and puts glossy in bit 6. From 3.0.50 on it is gone and glossy
    // moves down to bit 5.
    b->U8(packBools(
        {m.internal, m.explicitColors, m.roundedEnds, m.silhouette, m.switchC, m.ignoredFlag, m.glossy}));
  } else {
    b->U8(packBools({m.internal, m.explicitColors, m.roundedEnds, m.silhouette, m.switchC, m.glossy}));
  }
  // The two forms differ in length, 64 bytes against 20, so a wrong explicit flag shifts the
  // fields after it.
  if (m.explicitColors) {
    appendRgba(b, m.ambient);
    appendRgba(b, m.diffuse);
    appendRgba(b, m.specular);
    appendRgba(b, m.emission);
  } else {
    appendRgba(b, m.base);
    b->F32(m.emissive);
  }
  if (v.atLeast(3, 0, 34)) appendRgba(b, m.reference);
  // One float either way; 3.0.34 changes its meaning from shininess to roughness.
  b->F32(v.atLeast(3, 0, 34) ? m.roughness : m.shininess);
  if (v.atLeast(3, 0, 15)) {
    if (v.atLeast(3, 0, 34)) {
      b->F32(m.glossyWeight).I32(m.glossySamples);
    } else {
      b->F32(m.reflectivity);
    }
  }
  // 3.0.34 is the one version that has both these words and the glossy pair above.
  if (v.atLeast(3, 0, 16) && !v.atLeast(3, 0, 35)) b->I32(m.dropped[0]).I32(m.dropped[1]);
  b->F32(m.transparency).F32(m.darkBandAngle);
  appendRgba(b, m.lineColor);
  b->F32(m.lineWidth).F32(m.offsetFactor);
  appendTextureBlock(b, v, m.texture);
}

}  // namespace kestrane::test
