/*
 * Draws a shape in shading bands with outline edges, from eye-space records it builds on the CPU.
 * Prepare compares a stamp of shape, transform and light values with the last one and calls
 * rebuild when they differ or a dirty bit asks for it. rebuild fills the vertex records with a
 * ramp coordinate, then the facing of the faces, the triangle list and the line list. Draw only
 * reads these buffers, so it shows what the latest rebuild left; in passes other than 0, where
 * Prepare does nothing, it reuses them.
 */
#include "render/BandedDrawMode.h"

#include "render/EdgeSet.h"
#include "render/FrameLight.h"
#include "render/Renderer.h"
#include "scene/Camera.h"
#include "scene/Light.h"
#include "scene/Material.h"
#include "scene/MeshNode.h"
#include "scene/Shape.h"
#include "scene/Transform.h"

#include <algorithm>
#include <cmath>

namespace kestrane {

namespace {

constexpr std::uint32_t kReadWord = change::kPositions | change::kVertexNormals | change::kFaceNormals |
                                    change::kCornerNormals | change::kSharpEdges | change::kCounts |
                                    change::kEdges;
// The ramp coordinate keeps this far from a band threshold.
constexpr float kThresholdGap = 0.001f;

// The eye-space normal of a local one: the cofactor matrix of the upper
// 3 x 3 (the inverse transpose up to its determinant, whose sign it keeps).
struct NormalMatrix {
  Vector3 c0;
  Vector3 c1;
  Vector3 c2;

  // Scaling x by 2 gives the columns (1,0,0), (0,2,0) and (0,0,2), so the normal (1,1,0) maps to
  // the direction (1,2,0), still square to the stretched surface. Unlike a true inverse this needs
  // no division by the determinant, which is 0 for a flattening matrix.
  explicit NormalMatrix(const Matrix4& m) {
    const Vector3 a0(m[0], m[1], m[2]);
    const Vector3 a1(m[4], m[5], m[6]);
    const Vector3 a2(m[8], m[9], m[10]);
    c0 = a1.cross(a2);
    c1 = a2.cross(a0);
    c2 = a0.cross(a1);
  }
  [[nodiscard]] Vector3 map(const Vector3& n) const {
    Vector3 out = c0.times(n.x).plus(c1.times(n.y)).plus(c2.times(n.z));
    const float length = out.length();
    if (length > 0.0f) out.Scale(1.0f / length);
    return out;
  }
};

float clamp01(float v) {
  // Written as a negation so that NaN also becomes 0.
  if (!(v >= 0.0f)) return 0.0f;
  return v > 1.0f ? 1.0f : v;
}

}  // namespace

BandedDrawMode::~BandedDrawMode() = default;

bool BandedDrawMode::IsKindOf(ClassCode code) const {
  return code == kClassBandedDrawMode || MeshDrawMode::IsKindOf(code);
}

void BandedDrawMode::Release() {
  mRecords.clear();
  mRecords.shrink_to_fit();
  mOutcodes.clear();
  mOutcodes.shrink_to_fit();
  mBack.clear();
  mTriangles.clear();
  mTriangles.shrink_to_fit();
  mLines.clear();
  mLines.shrink_to_fit();
  mSilhouettes = 0;
  mHard = 0;
  mStamp = Stamp();
}

// Hard edges fill mLines from the back: with 10 edges the vector holds 20 indices, and 3 hard
// edges start at index 14.
const std::uint32_t* BandedDrawMode::hardEdgeIndices() const {
  return mLines.data() + mLines.size() - static_cast<std::size_t>(mHard) * 2;
}

// Folds the lights into one brightness from 0 to 1 that picks the band. position and normal are in
// eye space, like the light vectors, and normal is expected to have length 1 or 0.
float BandedDrawMode::rampCoordinate(const Vector3& position, const Vector3& normal, const FrameLight* lights,
                                     int count, float low, float high) const {
  float sum = 0.0f;
  for (int i = 0; i < count; ++i) {
    const FrameLight& light = lights[i];
    const bool positional = light.positional != 0 || light.spot != 0;
    Vector3 toLight;
    float weight = 1.0f;
    if (positional) {
      toLight = light.eyePosition.minus(position);
      const float d = toLight.length();
      if (d > 0.0f) toLight.Scale(1.0f / d);
      float constant = 1.0f;
      float linear = 0.0f;
      float quadratic = 0.0f;
      if (light.light != nullptr && light.light->IsLight()) {
        LightRecord record;
        static_cast<Light*>(light.light)->FillRendererLight(&record);
        constant = record.constantAttenuation;
        linear = record.linearAttenuation;
        quadratic = record.quadraticAttenuation;
      }
      // With a distance of 10, constant 1, linear 0.1 and quadratic 0 the denominator is 2 and the
      // weight 0.5. A denominator of 0 or less switches the light off.
      const float denominator = constant + d * (linear + quadratic * d);
      weight = denominator > 0.0f ? 1.0f / denominator : 0.0f;
    } else {
      toLight = light.eyeDirection.negated();
      const float length = toLight.length();
      if (length > 0.0f) toLight.Scale(1.0f / length);
    }
    if (light.spot != 0) {
      Vector3 axis = light.eyeDirection;
      const float length = axis.length();
      if (length > 0.0f) axis.Scale(1.0f / length);
      const float cosine = toLight.negated().dot(axis);
      const float cutoff = light.spotCosine;
      if (cosine < cutoff) {
        weight = 0.0f;
      } else if (cutoff < 1.0f) {
        // Fades from 1 on the axis to 0 at the cone's edge: cutoff 0.5 and cosine 0.75 give 0.5
        // with an exponent of 1. The test above keeps a cutoff of 1 from dividing by zero.
        weight *= std::pow((cosine - cutoff) / (1.0f - cutoff), light.spotExponent);
      }
    }
    if (!(weight >= 0.001f)) continue;
    float intensity = 1.0f;
    if (light.light != nullptr && light.light->IsLight()) {
      intensity = clamp01(static_cast<const Light*>(light.light)->intensity());
    }
    // The wrapped cosine is 1 facing the light, 0.5 side-on and 0 facing away. The factor (1 -
    // sum) lets a light fill part of what is still dark: two contributions of 0.5 give 0.5, then
    // 0.75, not 1.
    sum += weight * (normal.dot(toLight) + 1.0f) * 0.5f * intensity * (1.0f - sum);
  }
  // A coordinate on a threshold would flicker between two bands.
  if (std::fabs(sum - low) < kThresholdGap) sum = low - kThresholdGap;
  if (std::fabs(sum - high) < kThresholdGap) sum = high - kThresholdGap;
  // Clamped last, because a sum near a low threshold of 0 has just been moved to -0.001.
  return clamp01(sum);
}

// Works in a fixed order: entries first, then faces, which need the entries' outcodes and
// positions, then edges, which need the facing of the faces. The camera must not be null, which
// Prepare checks.
void BandedDrawMode::rebuild(MeshNode& node, const RenderContext& context, Shape& shape, const Material* material) {
  countRebuild();
  const Camera& camera = *context.camera;
  // Node matrix, then the camera's inverse: eye space.
  Matrix4 eye;
  eye.SetIdentity();
  if (const Transform* t = camera.transform()) eye = t->GetInverseMatrix();
  if (const Transform* t = node.transform()) eye.PostMultiply(t->GetMatrix());
  const NormalMatrix normals(eye);

  const int triangles = shape.triangleCount();
  const int faces = shape.faceCount();
  const int vertices = shape.vertexCount();
  const bool smooth = shape.smoothingMode() == Shape::kSmoothingSmooth;
  // Entries: one per vertex when the normals are per vertex, else one per face corner.
  std::vector<int> cornerBase;
  int entries = vertices;
  // cornerBase is a running total: a triangle, a quad and a triangle start at 0, 3 and 7, and the
  // last element holds the total of 10.
  if (!smooth) {
    cornerBase.resize(static_cast<std::size_t>(faces) + 1);
    entries = 0;
    for (int f = 0; f < faces; ++f) {
      cornerBase[static_cast<std::size_t>(f)] = entries;
      entries += faceCornerCount(shape, f);
    }
    cornerBase[static_cast<std::size_t>(faces)] = entries;
  }
  mRecords.assign(static_cast<std::size_t>(entries) * kRecordFloats, 0.0f);
  mOutcodes.assign(static_cast<std::size_t>(entries), 0);
  // Edges name vertices, not corners, so a vertex remembers the first entry made from it; the
  // other entries of that vertex have the same position.
  std::vector<std::int32_t> firstEntry(static_cast<std::size_t>(vertices), -1);

  const bool orthographic = camera.isOrthographic();
  const float near = camera.nearDistance();
  const float far = camera.farDistance();
  const float aspect = camera.effectiveAspect();
  const float tanHalf = std::tan(camera.fieldOfView() * 0.5f);
  const float halfHeight = camera.viewHeight() * 0.5f;
  // The eye looks down -z, so with a near distance of 1 a point at z -0.5 counts as in front of
  // the near plane. A bit stands for one half-space, so if all corners share it, everything
  // between them lies outside too.
  auto outcodeOf = [&](const Vector3& p) {
    std::uint8_t code = 0;
    if (p.z > -near) code |= kInFrontOfNear;
    if (p.z < -far) code |= kBeyondFar;
    // The half width is aspect x tan(fov / 2) at the depth, as the
    // projection's window is, so that nothing visible counts as outside.
    const float x = orthographic ? aspect * halfHeight : -p.z * aspect * tanHalf;
    const float y = orthographic ? halfHeight : -p.z * tanHalf;
    if (p.x > x) code |= kRightOf;
    if (p.x < -x) code |= kLeftOf;
    if (p.y > y) code |= kAbove;
    if (p.y < -y) code |= kBelow;
    return code;
  };

  float low = 0.0f;
  float high = 0.0f;
  const int lightCount = context.lights != nullptr ? std::min(context.lightsUsed, FrameLight::kMaxPerView) : 0;
  mLit = lightCount > 0 && material != nullptr;
  if (mLit) material->GetShadingRampThresholds(&low, &high);
  const VertexRecord* records = shape.vertices();
  auto fill = [&](int entry, int vertex, const Vector3& normal) {
    Vector3 p;
    p.SetTransformedPoint(records[vertex].position(), eye);
    // Floats 0 to 2 are the eye-space position, 3 and 4 the texture coordinate. Draw passes these
    // offsets to the renderer, so both places must change together.
    float* out = &mRecords[static_cast<std::size_t>(entry) * kRecordFloats];
    out[0] = p.x;
    out[1] = p.y;
    out[2] = p.z;
    out[3] = mLit ? rampCoordinate(p, normals.map(normal), context.lights, lightCount, low, high) : 0.0f;
    out[4] = 1.0f;
    mOutcodes[static_cast<std::size_t>(entry)] = outcodeOf(p);
    if (firstEntry[static_cast<std::size_t>(vertex)] < 0) firstEntry[static_cast<std::size_t>(vertex)] = entry;
  };
  if (smooth) {
    for (int v = 0; v < vertices; ++v) fill(v, v, records[v].normal());
  } else {
    for (int f = 0; f < faces; ++f) {
      const int corners = faceCornerCount(shape, f);
      for (int k = 0; k < corners; ++k) {
        const int v = faceCornerVertex(shape, f, k);
        if (v < 0 || v >= vertices) continue;
        fill(cornerBase[static_cast<std::size_t>(f)] + k, v, faceCornerNormal(shape, f, k));
      }
    }
  }

  // Facing and the index lists of the faces that are not wholly outside.
  mBack.assign(static_cast<std::size_t>(faces), 0);
  mTriangles.clear();
  mTriangles.reserve(static_cast<std::size_t>(triangles) * 3 + static_cast<std::size_t>(shape.quadCount()) * 6);
  for (int f = 0; f < faces; ++f) {
    const int corners = faceCornerCount(shape, f);
    std::uint32_t entry[4] = {0, 0, 0, 0};
    bool valid = true;
    std::uint8_t outside = 0xFF;
    for (int k = 0; k < corners; ++k) {
      const int v = faceCornerVertex(shape, f, k);
      if (v < 0 || v >= vertices) {
        valid = false;
        break;
      }
      entry[k] = static_cast<std::uint32_t>(smooth ? v : cornerBase[static_cast<std::size_t>(f)] + k);
      outside &= mOutcodes[entry[k]];
    }
    if (!valid) continue;
    const Vector3 n = normals.map(faceCornerFaceNormal(shape, f, 0));
    const float* first = &mRecords[static_cast<std::size_t>(entry[0]) * kRecordFloats];
    // Perspective tests against the ray from the eye to the first corner: a normal of (0,0,1) at
    // (0,0,-5) gives -5, a front face. In an orthographic view the rays are parallel to z, so the
    // sign of n.z is enough.
    const bool back = orthographic ? n.z < 0.0f : n.dot(Vector3(first[0], first[1], first[2])) > 0.0f;
    // Stored before the face can be dropped as outside, since an edge it shares with a visible
    // face still asks for its facing.
    mBack[static_cast<std::size_t>(f)] = back ? 1 : 0;
    if (outside != 0) continue;
    mTriangles.insert(mTriangles.end(), {entry[0], entry[1], entry[2]});
    if (corners == 4) mTriangles.insert(mTriangles.end(), {entry[0], entry[2], entry[3]});
  }

  // Outline edges.
  const int edges = shape.edgeCount();
  // Room for two indices per edge. Silhouettes grow from the front and hard edges from the back;
  // as an edge goes to one side at most, they cannot overlap.
  mLines.assign(static_cast<std::size_t>(edges) * 2, 0);
  mSilhouettes = 0;
  mHard = 0;
  const bool singleSided = shape.singleSided();
  for (int e = 0; e < edges; ++e) {
    const EdgeRecord& edge = shape.edges()[e];
    if (edge.lowVertex < 0 || edge.lowVertex >= vertices || edge.highVertex < 0 || edge.highVertex >= vertices ||
        edge.firstFace < 0 || edge.firstFace >= faces) {
      continue;
    }
    const std::int32_t a = firstEntry[static_cast<std::size_t>(edge.lowVertex)];
    const std::int32_t b = firstEntry[static_cast<std::size_t>(edge.highVertex)];
    if (a < 0 || b < 0) continue;
    if ((mOutcodes[static_cast<std::size_t>(a)] & mOutcodes[static_cast<std::size_t>(b)]) != 0) continue;
    const bool boundary = edge.secondFace < 0 || edge.secondFace >= faces;
    const bool back1 = mBack[static_cast<std::size_t>(edge.firstFace)] != 0;
    // A boundary edge has one face, which stands in for both, so a single-sided shape hides the
    // edge when that face looks away.
    const bool back2 = boundary ? back1 : mBack[static_cast<std::size_t>(edge.secondFace)] != 0;
    if (singleSided && back1 && back2) continue;
    if (boundary || back1 != back2) {
      mLines[static_cast<std::size_t>(mSilhouettes) * 2] = static_cast<std::uint32_t>(a);
      mLines[static_cast<std::size_t>(mSilhouettes) * 2 + 1] = static_cast<std::uint32_t>(b);
      ++mSilhouettes;
    } else if ((edge.flags & EdgeRecord::kSharp) != 0) {
      ++mHard;
      const std::size_t at = mLines.size() - static_cast<std::size_t>(mHard) * 2;
      mLines[at] = static_cast<std::uint32_t>(a);
      mLines[at + 1] = static_cast<std::uint32_t>(b);
    }
  }
}

void BandedDrawMode::Prepare(MeshNode& node, RenderContext& context, Renderer&) {
  // Returning here leaves the dirty bits set, so a change is still picked up by a later pass 0.
  if (context.passKind != 0 || context.camera == nullptr) return;
  VertexGeometry* geometry = node.geometry();
  if (geometry == nullptr || !geometry->IsKindOf(kClassShape)) return;
  Shape& shape = static_cast<Shape&>(*geometry);
  Material* material = materialOf(node, context);
  const int lightCount = context.lights != nullptr ? std::min(context.lightsUsed, FrameLight::kMaxPerView) : 0;
  // Updated before the thresholds are read for the stamp below, so the comparison sees the values
  // of this call.
  if (lightCount > 0 && material != nullptr) material->UpdateShadingRamp(context.lights, lightCount);
  shape.BeginChange(kReadWord);
  Stamp stamp;
  stamp.positions = shape.positionChanges();
  stamp.topology = shape.topologyChanges();
  stamp.smoothing = shape.smoothingChanges();
  stamp.build = shape.buildRevision();
  stamp.transform = node.transform() != nullptr ? node.transform()->changeCounter() : 0;
  stamp.smoothingMode = shape.smoothingMode();
  stamp.creaseAngle = shape.creaseAngle();
  stamp.lights = material != nullptr ? lightCount : 0;
  if (lightCount > 0 && material != nullptr) material->GetShadingRampThresholds(&stamp.low, &stamp.high);
  const bool changed = !(stamp == mStamp) || (mDirty & (kDirtyRebuild | kDirtyLightMoved | kDirtyLightChanged |
                                                        kDirtyNodeRequest)) != 0;
  if (changed) {
    rebuild(node, context, shape, material);
    mStamp = stamp;
  }
  shape.EndChange();
  mDirty = 0;
}

void BandedDrawMode::Draw(MeshNode& node, RenderContext& context, Renderer& renderer) {
  if (mTriangles.empty()) return;
  Material* material = materialOf(node, context);
  const bool pick = context.passKind != 0;
  const bool smoothLinePass = context.smoothLinePass != 0;
  const float w = material != nullptr ? material->lineWidth() : 1.0f;
  const float o = material != nullptr ? material->offsetFactor() : 0.0f;
  const float alpha = 1.0f - node.GetEffectiveTransparency();
  const bool lighting = renderer.IsLightingEnabled();
  if (lighting) renderer.DisableLighting();
  renderer.DisableSmoothShading();
  renderer.SelectModelviewMatrix();
  renderer.PushMatrix();
  // The records are already in eye space; the current modelview matrix would transform them a
  // second time.
  renderer.LoadIdentity();
  const bool ramp = mLit && !pick;
  if (ramp) {
    renderer.SetTexCoordVertexArrays(mRecords.data() + 3, mRecords.data(), kRecordBytes);
  } else {
    renderer.SetVertexArray(mRecords.data(), kRecordBytes);
  }
  // In the smooth line pass the faces are drawn just when the line width is below 0.1, where the
  // outline block further down is skipped.
  const bool faces = !smoothLinePass || w < 0.1f;
  if (faces) {
    renderer.SetPolygonMode(smoothLinePass ? 1 : 2);
    if (ramp) {
      renderer.SetColor(1.0f, 1.0f, 1.0f, alpha);
      material->BindShadingRamp(renderer);
    } else {
      RgbaColor color = material != nullptr ? material->GetMainColor() : RgbaColor(0.7f, 0.7f, 0.7f, 1.0f);
      color.SetAlpha(alpha);
      renderer.SetColor(color);
    }
    renderer.DrawIndexedTriangles(static_cast<int>(mTriangles.size() / 3), mTriangles.data());
    if (ramp) material->UnbindShadingRamp(renderer);
    if (smoothLinePass) renderer.SetPolygonMode(2);
  }
  if (w >= 0.1f && material != nullptr) {
    RgbaColor color = material->lineColor();
    color.SetAlpha(alpha);
    renderer.SetColor(color);
    renderer.Translate(0.0f, 0.0f, o * 0.15f);
    if (mSilhouettes > 0) {
      renderer.SetLineWidth(w);
      renderer.SetPointSize(w * 0.7f);
      renderer.DrawIndexedLines(mSilhouettes, silhouetteIndices());
      // The same indices drawn as points put a dot on both ends of each edge, covering the notches
      // where wide lines meet.
      renderer.DrawIndexedPoints(mSilhouettes * 2, silhouetteIndices());
    }
    if (mHard > 0) {
      // Hard edges get half the silhouette width, but not below 0.1: a width of 0.1 would
      // otherwise give 0.05.
      renderer.SetLineWidth(std::max(w * 0.5f, 0.1f));
      renderer.SetPointSize(w * 0.35f);
      renderer.DrawIndexedLines(mHard, hardEdgeIndices());
      renderer.DrawIndexedPoints(mHard * 2, hardEdgeIndices());
    }
    renderer.SetLineWidth(1.0f);
    renderer.SetPointSize(1.0f);
  }
  renderer.EnableSmoothShading();
  renderer.PopMatrix();
  if (lighting) renderer.EnableLighting();
}

}  // namespace kestrane
