/*
 * Draws a shape as flat surfaces with feature and silhouette lines over them. Prepare compares a
 * stamp of the shape's change counters and the line switches with the last one, refreshes the
 * EdgeSet, and rebuilds the face array when the geometry, the edge state or the facing has moved.
 * Draw then reads that array in styled pass 0 and the EdgeSet's lines in styled pass 1, so Prepare
 * must have run for the current geometry first. Prepare returns early in pick and styled passes,
 * which therefore draw from what the last normal pass built.
 */
#include "render/LineDrawMode.h"

#include "render/Renderer.h"
#include "scene/Camera.h"
#include "scene/Material.h"
#include "scene/MeshNode.h"
#include "scene/Shape.h"

#include <algorithm>

namespace kestrane {

namespace {

constexpr std::uint32_t kReadWord = change::kPositions | change::kFaceNormals | change::kVertexNormals |
                                    change::kCornerNormals | change::kSharpEdges | change::kCounts |
                                    change::kEdges;
constexpr int kCornerFloats = 8;  // a V3F record padded to 32 bytes

}  // namespace

LineDrawMode::~LineDrawMode() = default;

bool LineDrawMode::IsKindOf(ClassCode code) const {
  return code == kClassLineDrawMode || MeshDrawMode::IsKindOf(code);
}

// Puts the object back to its unbuilt state. The fresh stamp holds -1 in its counters, so the next
// Prepare sees a change for a shape whose counters are 0 or more and fills the array again.
void LineDrawMode::Release() {
  mFaces.clear();
  // clear alone keeps the capacity; this asks the vector to give the memory back.
  mFaces.shrink_to_fit();
  mTriangleRecords = 0;
  mQuadRecords = 0;
  mStamp = Stamp();
  mFacingSeen = -1;
  mEdges.Release();
}

// Writes one record per corner. Faces numbered below triangleCount are taken as triangles and the
// rest as quads, so the quads form one block behind the triangles. With 2 triangles and 1 quad, 6
// + 4 records make 80 floats and the quads start at float 48. While the EdgeSet is active its
// facing values must be up to date.
void LineDrawMode::buildFaces(Shape& shape) {
  countRebuild();
  const int triangles = shape.triangleCount();
  const int faces = shape.faceCount();
  const int vertices = shape.vertexCount();
  const bool cull = mEdges.active();
  mFaces.clear();
  mFaces.reserve((static_cast<std::size_t>(triangles) * 3 + static_cast<std::size_t>(shape.quadCount()) * 4) *
                 kCornerFloats);
  mTriangleRecords = 0;
  mQuadRecords = 0;
  for (int f = 0; f < faces; ++f) {
    // An edge-on face, with a facing of exactly 0, is left out along with those turned away.
    if (cull && mEdges.facing(f) <= 0.0f) continue;
    const int corners = faceCornerCount(shape, f);
    // A face with a corner index outside the vertex array is dropped whole; skipping just the
    // corner would shift the later records out of their groups of three or four.
    bool valid = true;
    for (int k = 0; k < corners; ++k) {
      const int v = faceCornerVertex(shape, f, k);
      valid = valid && v >= 0 && v < vertices;
    }
    if (!valid) continue;
    for (int k = 0; k < corners; ++k) {
      const VertexRecord& r = shape.vertices()[faceCornerVertex(shape, f, k)];
      mFaces.insert(mFaces.end(), {r.x, r.y, r.z, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f});
    }
    if (f < triangles) {
      mTriangleRecords += 3;
    } else {
      mQuadRecords += 4;
    }
  }
}

void LineDrawMode::Prepare(MeshNode& node, RenderContext& context, Renderer&) {
  if (context.passKind != 0 || context.styledPass != 0 || context.camera == nullptr) return;
  VertexGeometry* geometry = node.geometry();
  if (geometry == nullptr || !geometry->IsKindOf(kClassShape)) return;
  Shape& shape = static_cast<Shape&>(*geometry);
  const Material* material = materialOf(node, context);
  const float w = material != nullptr ? material->lineWidth() : 1.0f;
  const bool lines = w >= kMinLineWidth;
  const bool silhouettes = material == nullptr || material->silhouette();
  // The returns above come before this call, so it is matched by the EndChange below; a return
  // added in between would break the pair.
  shape.BeginChange(kReadWord);
  Stamp stamp;
  stamp.positions = shape.positionChanges();
  stamp.topology = shape.topologyChanges();
  stamp.smoothing = shape.smoothingChanges();
  stamp.build = shape.buildRevision();
  stamp.smoothingMode = shape.smoothingMode();
  stamp.creaseAngle = shape.creaseAngle();
  stamp.lines = lines;
  stamp.silhouettes = silhouettes;
  // The switches are part of the stamp, so a line width that crosses 0.1 counts as a geometry
  // change too.
  const bool geometryChanged = !(stamp == mStamp) || (mDirty & kDirtyNodeRequest) != 0;
  mEdges.UpdateState(shape);
  if (geometryChanged || mEdges.stateChanged() || (mDirty & kDirtyRebuild) != 0) {
    // kDirtyRebuild asks for new facing and lines but not for new faces by itself; those follow
    // below if the facing was in fact recomputed.
    mEdges.requestFacing();
    mEdges.requestLines();
  }
  mEdges.setNormals(false);
  mEdges.setTexCoords(false);
  // This has to come before buildFaces, which drops faces by their facing. An active set needs it
  // even when the lines are too thin to be drawn.
  if (lines || mEdges.active()) mEdges.ComputeFacing(node, *context.camera, shape);
  if (lines) mEdges.BuildLines(node, *context.camera, shape, silhouettes, true);
  // A camera move reaches the face array through this counter. With the set inactive no face is
  // dropped for its facing, so the array can stay as it is.
  const bool facingMoved = mEdges.active() && mEdges.facingComputations() != mFacingSeen;
  if (geometryChanged || mEdges.stateChanged() || facingMoved) {
    buildFaces(shape);
    mFacingSeen = mEdges.facingComputations();
  }
  mStamp = stamp;
  shape.EndChange();
  mDirty = 0;
}

void LineDrawMode::Draw(MeshNode& node, RenderContext& context, Renderer& renderer) {
  VertexGeometry* geometry = node.geometry();
  if (geometry == nullptr || !geometry->IsKindOf(kClassShape)) return;
  const Shape& shape = static_cast<const Shape&>(*geometry);
  const Material* material = materialOf(node, context);
  const bool pick = context.passKind != 0;
  const float w = material != nullptr ? material->lineWidth() : 1.0f;
  const bool lines = w >= kMinLineWidth;
  const float transparency = node.GetEffectiveTransparency();
  if (context.styledPass == 0) {
    if (mTriangleRecords + mQuadRecords == 0) return;
    const bool lighting = renderer.IsLightingEnabled();
    if (lighting) renderer.DisableLighting();
    const bool cullingWas = renderer.IsBackFaceCullingEnabled();
    // An active set has already left the far faces out of the array, so culling by the renderer is
    // wanted just for a single-sided shape with an inactive set.
    const bool culling = shape.singleSided() && !mEdges.active();
    if (culling != cullingWas) {
      if (culling) {
        renderer.EnableBackFaceCulling();
      } else {
        renderer.DisableBackFaceCulling();
      }
    }
    RgbaColor color(0.7f, 0.7f, 0.7f, 1.0f - transparency);
    if (material != nullptr) material->GetSurfaceColor(false, transparency, &color);
    renderer.SetColor(color);
    // The fill is pushed back in depth so that lines in the same plane stay visible. A material
    // offset of 0 gives the factor 1, and 2 gives 11. A pick pass has no lines and keeps the true
    // depth.
    const bool together = !pick && lines;
    if (together) {
      const float o = material != nullptr ? material->offsetFactor() : 0.0f;
      DirectGlState::EnablePolygonOffset(renderer, o * 5.0f + 1.0f, 1.0f);
    }
    const int stride = kCornerFloats * 4;
    if (mTriangleRecords > 0) {
      renderer.SetInterleavedArrays(kInterleavedV3F, mFaces.data(), stride);
      renderer.DrawTriangles(mTriangleRecords / 3);
    }
    if (mQuadRecords > 0) {
      renderer.SetInterleavedArrays(kInterleavedV3F,
                                    mFaces.data() + static_cast<std::size_t>(mTriangleRecords) * kCornerFloats,
                                    stride);
      renderer.DrawQuads(mQuadRecords / 4);
    }
    if (together) DirectGlState::DisablePolygonOffset(renderer);
    if (culling != cullingWas) {
      if (cullingWas) {
        renderer.EnableBackFaceCulling();
      } else {
        renderer.DisableBackFaceCulling();
      }
    }
    if (lighting) renderer.EnableLighting();
    return;
  }
  // Lines take no part in picking, so hits on this node come from the surface part alone.
  if (context.styledPass != 1 || !lines || pick) return;
  if (mEdges.silhouetteCount() + mEdges.otherCount() == 0) return;
  const bool lighting = renderer.IsLightingEnabled();
  if (lighting) renderer.DisableLighting();
  RgbaColor color = material != nullptr ? material->lineColor() : RgbaColor(0.0f, 0.0f, 0.0f, 1.0f);
  color.SetAlpha(1.0f - transparency);
  renderer.SetColor(color);
  const bool rounded = material != nullptr && material->roundedEnds() && w > 1.0f;
  const int format = mEdges.vertexFormat();
  if (mEdges.silhouetteCount() > 0) {
    renderer.SetLineWidth(w);
    renderer.SetInterleavedArrays(format, mEdges.silhouetteLines(), mEdges.stride());
    renderer.DrawLines(mEdges.silhouetteCount());
    // Two vertex records make a line, so count * 2 points put one on both ends, read from the
    // array set just above.
    if (rounded) {
      renderer.SetPointSize(w * 0.7f);
      renderer.DrawPoints(mEdges.silhouetteCount() * 2);
    }
  }
  if (mEdges.otherCount() > 0) {
    // Other lines get half the silhouette width but at least 0.1: a width of 4 gives 2, and 0.15
    // gives 0.1 in place of 0.075.
    renderer.SetLineWidth(std::max(w * 0.5f, 0.1f));
    renderer.SetInterleavedArrays(format, mEdges.otherLines(), mEdges.stride());
    renderer.DrawLines(mEdges.otherCount());
    if (rounded) {
      renderer.SetPointSize(w * 0.35f);
      renderer.DrawPoints(mEdges.otherCount() * 2);
    }
  }
  // Both sizes go to 1, not to the values found on entry, so a caller with a setting of its own
  // has to set it again.
  renderer.SetLineWidth(1.0f);
  renderer.SetPointSize(1.0f);
  if (lighting) renderer.EnableLighting();
}

}  // namespace kestrane
