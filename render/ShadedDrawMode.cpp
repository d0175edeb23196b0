/*
 * Turns the faces of a Shape into one packed vertex array and draws it, with the edge lines in a
 * pass of their own. Prepare picks a vertex format, compares change counters, scale and
 * transparency with those of the last build, and either refills the array through build or reuses
 * it at a byte offset. Draw reads the records, formats and counts that Prepare left behind and
 * builds nothing itself, so Prepare must run first for a change to show. Renderer switches set for
 * the array calls are undone at the end of Draw.
 */
#include "render/ShadedDrawMode.h"

#include "render/Renderer.h"
#include "scene/Camera.h"
#include "scene/Material.h"
#include "scene/MeshNode.h"
#include "scene/Shape.h"
#include "scene/Transform.h"

#include <cmath>
#include <cstring>

namespace kestrane {

namespace {

// What the arrays read of the shape.
constexpr std::uint32_t kReadWord = change::kPositions | change::kVertexNormals | change::kFaceNormals |
                                    change::kCornerNormals | change::kCounts | change::kVertexColours |
                                    change::kTexCoords | change::kFaceColours;
// No array an input can ask for grows beyond this.
constexpr std::size_t kMaxArrayBytes = std::size_t{256} << 20;

void put(std::uint8_t* record, int offset, const float* values, std::size_t n) {
  std::memcpy(record + offset, values, n * sizeof(float));
}

// Clamps before scaling so that the cast cannot wrap: 1.2 gives 255, -0.1 gives 0, and 0.5 becomes
// 127.5, which rounds to 128.
std::uint8_t colorByte(float c) {
  const float v = c < 0.0f ? 0.0f : (c > 1.0f ? 1.0f : c);
  return static_cast<std::uint8_t>(std::lround(v * 255.0f));
}

}  // namespace

ShadedDrawMode::~ShadedDrawMode() = default;

bool ShadedDrawMode::IsKindOf(ClassCode code) const {
  return code == kClassShadedDrawMode || MeshDrawMode::IsKindOf(code);
}

// Puts the formats and the stamp back to their initial values, so that the emptied array is not
// taken for a current one. Until the next build Draw returns at once, because mRecords is empty.
void ShadedDrawMode::Release() {
  mRecords.clear();
  // clear alone would keep the capacity; this asks for the memory back.
  mRecords.shrink_to_fit();
  mBuiltFormat = kVertexFormatNone;
  mDrawFormat = kVertexFormatNone;
  mTriangleRecords = 0;
  mQuadRecords = 0;
  mStamp = Stamp();
  mEdges.Release();
}

// Normals follow the lighting switch alone. Texture coordinates are left out unless the material
// has a usable texture, so a null material gives an untextured format even for a shape that has
// coordinates.
int ShadedDrawMode::NeededFormat(const Shape& shape, const Material* material, bool lighting) {
  const bool normals = lighting;
  const bool colours = shape.vertexColoursInUse() || shape.colourBinding() != Shape::kBindingNone;
  const bool texCoords = (shape.texCoordsInUse() || shape.texCoordMode() != Shape::kTexCoordsNone) &&
                         material != nullptr && material->hasUsableTexture();
  // The textured codes start at 4, with 2 added for colours and 1 for normals: both together give
  // 7, kInterleavedT2FC4FN3FV3F.
  if (texCoords) return kInterleavedT2FV3F + (colours ? 2 : 0) + (normals ? 1 : 0);
  if (colours) return normals ? kInterleavedC4FN3FV3F : kInterleavedC4UBV3F;
  return normals ? kInterleavedN3FV3F : kInterleavedV3F;
}

// Antialias mode 0 smooths every node, mode 2 just the nodes that carry kFlagSmoothLines, and
// other modes none. Without a camera nothing is smoothed.
bool ShadedDrawMode::IsSmoothed(const MeshNode& node, const RenderContext& context) {
  if (context.camera == nullptr) return false;
  const int mode = context.camera->antialiasMode();
  return mode == 0 || (mode == 2 && (node.nodeFlags() & SpatialNode::kFlagSmoothLines) != 0);
}

// Writes one record per face corner, not per shared vertex, so that corners of neighbouring faces
// can differ in normal, colour and texture coordinate. Triangles come first, then quads: 2
// triangles and 1 quad make 2 x 3 + 1 x 4 = 10 records.
void ShadedDrawMode::build(const MeshNode& node, Shape& shape, int format, float transparency) {
  countRebuild();
  const VertexFormat& f = vertexFormat(format);
  const int triangles = shape.triangleCount();
  const int quads = shape.quadCount();
  const std::size_t records = static_cast<std::size_t>(triangles) * 3 + static_cast<std::size_t>(quads) * 4;
  const std::size_t stride = static_cast<std::size_t>(f.stride);
  mBuiltFormat = format;
  mTriangleRecords = 0;
  mQuadRecords = 0;
  // Dividing the limit by the stride tests the size without a multiplication that could overflow:
  // at a stride of 32 bytes, 256 MiB allows 8388608 records. Past the limit the array is left
  // empty and both counts stay 0.
  if (records == 0 || stride == 0 || records > kMaxArrayBytes / stride) {
    mRecords.clear();
    return;
  }
  // The zero fill also covers padding bytes and the corners skipped below.
  mRecords.assign(records * stride, 0);
  const Vector3 scale = node.transform() != nullptr ? node.transform()->GetScale() : Vector3(1.0f, 1.0f, 1.0f);
  const bool correct = f.hasNormals() && scaleNeedsNormalCorrection(scale);
  // Clamped so that alpha stays within 0 to 1: transparency 0.25 gives 0.75, and 1.5 gives 0.
  const float alpha = 1.0f - (transparency < 0.0f ? 0.0f : (transparency > 1.0f ? 1.0f : transparency));
  const int count = shape.vertexCount();
  const VertexRecord* vertices = shape.vertices();
  const bool perFace = shape.colourBinding() == Shape::kBindingPerFace;
  std::uint8_t* out = mRecords.data();
  const int faces = triangles + quads;
  for (int face = 0; face < faces; ++face) {
    const int corners = face < triangles ? 3 : 4;
    const RgbaColor* faceColour = perFace ? shape.faceColour(face) : nullptr;
    for (int k = 0; k < corners; ++k, out += stride) {
      const int v = faceCornerVertex(shape, face, k);
      // The continue still runs the loop's step of out, so the records after a skipped corner keep
      // their places.
      if (v < 0 || v >= count) continue;  // a corner that names no vertex stays zero
      const VertexRecord& r = vertices[v];
      if (f.hasTexCoords()) {
        const Vector2 uv = faceCornerTexCoord(shape, face, k);
        const float t[2] = {uv.x, uv.y};
        put(out, f.texCoordOffset, t, 2);
      }
      if (f.hasColors()) {
        // A face colour replaces red, green and blue for all corners of the face; without one the
        // vertex's own colour is used. Alpha comes from the node's transparency in both cases.
        const float c[4] = {faceColour != nullptr ? faceColour->r : r.r, faceColour != nullptr ? faceColour->g : r.g,
                            faceColour != nullptr ? faceColour->b : r.b, alpha};
        if (f.colorBytes == 4) {
          const std::uint8_t b[4] = {colorByte(c[0]), colorByte(c[1]), colorByte(c[2]), colorByte(c[3])};
          std::memcpy(out + f.colorOffset, b, 4);
        } else {
          put(out, f.colorOffset, c, 4);
        }
      }
      if (f.hasNormals()) {
        Vector3 n = faceCornerNormal(shape, face, k);
        // Positions are stored unscaled while normals are corrected for the scale here, which is
        // why Prepare compares the scale for formats with normals.
        if (correct) n = scaleCorrectedNormal(n, scale);
        const float nv[3] = {n.x, n.y, n.z};
        put(out, f.normalOffset, nv, 3);
      }
      const float p[3] = {r.x, r.y, r.z};
      put(out, f.positionOffset, p, 3);
    }
  }
  mTriangleRecords = triangles * 3;
  mQuadRecords = quads * 4;
  mBuiltScale = scale;
  // Kept unclamped, since Prepare compares it with the node's raw value.
  mBuiltTransparency = transparency;
}

void ShadedDrawMode::Prepare(MeshNode& node, RenderContext& context, Renderer& renderer) {
  if (context.passKind != 0 && cameraMode(context) != 6) return;
  VertexGeometry* geometry = node.geometry();
  if (geometry == nullptr || !geometry->IsKindOf(kClassShape)) return;
  Shape& shape = static_cast<Shape&>(*geometry);
  const Material* material = materialOf(node, context);
  const bool lighting = renderer.IsLightingEnabled();
  const int needed = NeededFormat(shape, material, lighting);
  // The counters of the stamp are read, and the arrays built, between this call and EndChange; a
  // return added in between would leave the pair open.
  shape.BeginChange(kReadWord);
  const Stamp stamp{shape.positionChanges(), shape.topologyChanges(), shape.smoothingChanges(),
                    shape.colourChanges(),   shape.texCoordChanges(), shape.layoutChanges(),
                    shape.buildRevision()};
  const Vector3 scale = node.transform() != nullptr ? node.transform()->GetScale() : Vector3(1.0f, 1.0f, 1.0f);
  const float transparency = node.GetEffectiveTransparency();
  // The offset at which the needed format begins inside a built record, or negative when it is not
  // a tail of it. When lighting goes off, for example, normal-and-position records can still serve
  // a position format.
  const int tail = vertexFormatTailOffset(mBuiltFormat, needed);
  bool rebuild = (mDirty & kDirtyNodeRequest) != 0 || !(stamp == mStamp) || tail < 0;
  if (!rebuild && vertexFormat(mBuiltFormat).hasNormals() && !scale.Equals(mBuiltScale)) rebuild = true;
  // Transparency is baked into the records as colour alpha. Without colours it reaches the
  // renderer in Draw instead, so a change needs no rebuild.
  if (!rebuild && vertexFormat(mBuiltFormat).hasColors() && !FloatsEqual(transparency, mBuiltTransparency)) {
    rebuild = true;
  }
  if (rebuild) {
    build(node, shape, needed, transparency);
    mStamp = stamp;
    mDrawFormat = needed;
    mDrawOffset = 0;
  } else {
    mDrawFormat = needed;
    mDrawOffset = tail;
  }
  // The edge lines are drawn only for smoothed nodes.
  if (IsSmoothed(node, context) && context.camera != nullptr) {
    // Must come before stateChanged is asked, as must the rebuild decision above: new face records
    // also call for new facing and lines.
    mEdges.UpdateState(shape);
    if (rebuild || mEdges.stateChanged() || (mDirty & kDirtyRebuild) != 0) {
      mEdges.requestFacing();
      mEdges.requestLines();
    }
    mEdges.setNormals(lighting);
    mEdges.setTexCoords(vertexFormat(needed).hasTexCoords());
    mEdges.BuildLines(node, *context.camera, shape, true, true);
  }
  shape.EndChange();
  // The requests are served; left set, kDirtyNodeRequest would force a rebuild at each Prepare.
  mDirty = 0;
}

// Serves three cases: the normal pass draws faces with full state, a pick pass draws bare
// positions, and the smooth-line pass draws edge lines instead of faces.
void ShadedDrawMode::Draw(MeshNode& node, RenderContext& context, Renderer& renderer) {
  VertexGeometry* geometry = node.geometry();
  if (geometry == nullptr || !geometry->IsKindOf(kClassShape) || mRecords.empty()) return;
  const Shape& shape = static_cast<const Shape&>(*geometry);
  const bool pick = context.passKind != 0;
  const bool smoothLinePass = context.smoothLinePass != 0;
  const bool smoothed = IsSmoothed(node, context);
  if (smoothLinePass && (pick || !smoothed)) return;
  Material* material = materialOf(node, context);
  const bool lighting = renderer.IsLightingEnabled();
  const VertexFormat& built = vertexFormat(mBuiltFormat);
  const VertexFormat& drawn = vertexFormat(mDrawFormat);
  const float transparency = node.GetEffectiveTransparency();

  // Texture, sphere mapping and colour material.
  const bool textured = !pick && drawn.hasTexCoords() && material != nullptr && material->BindTexture(renderer);
  const bool sphereMapped = textured && material->textureAttributes().environment();
  if (sphereMapped) renderer.EnableSphereMapping();
  const bool colorMaterialWas = renderer.IsColorMaterialEnabled();
  // With OpenGL lighting on, vertex colours take effect through colour material. The earlier state
  // is kept so that the end of Draw restores it rather than switching it off.
  const bool colorMaterial = drawn.hasColors() && lighting && !pick;
  if (colorMaterial != colorMaterialWas) {
    if (colorMaterial) {
      renderer.EnableColorMaterial();
    } else {
      renderer.DisableColorMaterial();
    }
  }
  bool twoSided = false;
  bool clockwise = false;
  bool offset = false;
  if (!pick && !smoothLinePass) {
    if (!shape.singleSided() && lighting) {
      renderer.EnableTwoSidedLighting();
      twoSided = true;
      const Vector3 s = node.transform() != nullptr ? node.transform()->GetScale() : Vector3(1.0f, 1.0f, 1.0f);
      // A negative product means the scale mirrors the shape, which reverses the winding: (-1, 1,
      // 1) gives -1 and needs clockwise fronts, while (-1, -1, 1) gives 1 and does not.
      if (s.x * s.y * s.z < 0.0f) {
        DirectGlState::SetFrontFaceClockwise(renderer, true);
        clockwise = true;
      }
    }
    if (smoothed) {
      const float o = material != nullptr ? material->offsetFactor() : 0.0f;
      // Pushes the faces back in depth so that the lines of the smooth-line pass are not hidden by
      // the faces they border. An offset factor of 0 gives 1, and 0.5 gives 3.5.
      DirectGlState::EnablePolygonOffset(renderer, o * 5.0f + 1.0f, 1.0f);
      offset = true;
    }
  }
  if (material != nullptr) {
    material->Apply(renderer, transparency);
  } else {
    renderer.SetColor(0.7f, 0.7f, 0.7f, 1.0f - transparency);
  }

  if (!smoothLinePass) {
    const int format = pick ? kInterleavedV3F : mDrawFormat;
    // Picking reads positions straight from the built records, whatever else they hold. The stride
    // stays that of the built format even when a narrower one is drawn, since the records still
    // lie that far apart.
    const int offsetBytes = pick ? built.positionOffset : mDrawOffset;
    const std::uint8_t* triangles = mRecords.data() + offsetBytes;
    if (mTriangleRecords > 0) {
      renderer.SetInterleavedArrays(format, triangles, built.stride);
      renderer.DrawTriangles(mTriangleRecords / 3);
    }
    if (mQuadRecords > 0) {
      // Quads start after the last triangle corner: 2 triangles at a stride of 32 put the first
      // quad at byte 6 x 32 = 192.
      renderer.SetInterleavedArrays(format, triangles + static_cast<std::size_t>(mTriangleRecords) * built.stride,
                                    built.stride);
      renderer.DrawQuads(mQuadRecords / 4);
    }
  } else {
    renderer.SetLineWidth(0.1f);
    if (mEdges.silhouetteCount() > 0) {
      renderer.SetInterleavedArrays(mEdges.vertexFormat(), mEdges.silhouetteLines(), mEdges.stride());
      renderer.DrawLines(mEdges.silhouetteCount());
    }
    if (mEdges.otherCount() > 0) {
      renderer.SetInterleavedArrays(mEdges.vertexFormat(), mEdges.otherLines(), mEdges.stride());
      renderer.DrawLines(mEdges.otherCount());
    }
    // Goes back to a fixed 1, not to the width found on entry.
    renderer.SetLineWidth(1.0f);
  }

  // Everything switched on is switched back.
  if (offset) DirectGlState::DisablePolygonOffset(renderer);
  if (clockwise) DirectGlState::SetFrontFaceClockwise(renderer, false);
  if (twoSided) renderer.DisableTwoSidedLighting();
  if (colorMaterial != colorMaterialWas) {
    if (colorMaterialWas) {
      renderer.EnableColorMaterial();
    } else {
      renderer.DisableColorMaterial();
    }
  }
  if (sphereMapped) renderer.DisableSphereMapping();
  if (textured) material->UnbindTexture(renderer);
}

}  // namespace kestrane
