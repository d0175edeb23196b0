// The paths' editing operations (insertion point, removal, flip, control-
// point subdivision and simplification), the generation of arcs and
// rectangles, and the drawing of a path and its control-point markers.
#include "scene/PathCurve.h"

#include "render/Renderer.h"
#include "scene/Camera.h"
#include "scene/Material.h"
#include "scene/SpatialNode.h"
#include "core/MathConstants.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kestrane {

namespace {

// The camera mode that draws only helpers: lines keep the renderer's width.
constexpr int kHelpersRenderMode = 4;
constexpr float kSmoothLineWidening = 1.3f;
constexpr float kMarkerPointSize = 6.0f;
constexpr float kShortControlSegment = 0.001f;
// A sweep this close to a full turn closes the arc.
constexpr float kFullTurnMargin = 0.01f;

// Without a camera this is false, so the outline is then drawn with full styling.
bool helpersOnly(const RenderContext& context) {
  return context.camera != nullptr && context.camera->renderMode() == kHelpersRenderMode;
}

}  // namespace

// --- editing --------------------------------------------------------------------------------

void PathCurve::FindInsertionPoint(const Vector3& point, int* outVertex, int* outPosition, bool* outBefore) {
  *outVertex = 0;
  *outPosition = 0;
  *outBefore = false;
  BeginChange(pathchange::kControlPolygon);
  const int n = std::min(vertexCount(), static_cast<int>(mOrder.size()));
  // With fewer than two control points, or almost no length, the outputs stay at 0, 0 and false.
  if (n >= 2 && !(mTotalLength < kShortControlSegment)) {
    float best = std::numeric_limits<float>::max();
    int nearest = -1;
    float nearestShare = 0.0f;
    for (int i = 0; i + 1 < n; ++i) {
      const Vector3 a = controlPoint(i);
      const Vector3 d = controlPoint(i + 1).minus(a);
      const float dd = d.LengthSquared();
      float share = 0.0f;
      Vector3 candidate = a;
      // A segment with a tiny squared length counts as its start point with share 0, which keeps
      // the division below away from zero.
      if (!(dd < kShortControlSegment)) {
        share = d.dot(point.minus(a)) / dd;
        if (share > 1.0f) {
          candidate = controlPoint(i + 1);
        } else if (!(share < 0.0f)) {
          candidate = a.plus(d.times(share));
        }
      }
      const float distance = point.minus(candidate).length();
      // The strict comparison lets the earlier segment win a tie, as at a corner shared by two
      // segments. A NaN distance never wins.
      if (distance < best) {
        best = distance;
        nearest = i;
        nearestShare = share;
      }
    }
    // Reached when no distance compared below the limit, for example with NaN coordinates; the
    // last control point is the fallback.
    if (nearest < 0) {
      *outPosition = n - 1;
      *outVertex = mOrder[static_cast<std::size_t>(n - 1)];
    } else if (nearestShare <= 0.5f) {
      *outPosition = nearest;
      *outVertex = mOrder[static_cast<std::size_t>(nearest)];
      *outBefore = nearestShare < 0.0f;
    } else {
      *outPosition = nearest + 1;
      *outVertex = mOrder[static_cast<std::size_t>(nearest + 1)];
      *outBefore = nearestShare <= 1.0f;
    }
  }
  EndChange();
}

void PathCurve::RemoveVertices(const IntArray& vertices) {
  BeginChange(pathchange::kRemoveVertices);
  const int n = vertexCount();
  // Flags instead of the list itself: a repeated index is counted once, so the shift computed
  // below stays right.
  std::vector<std::uint8_t> removed(static_cast<std::size_t>(n), 0);
  bool any = false;
  for (int k = 0; k < vertices.count(); ++k) {
    const auto index = static_cast<std::int64_t>(vertices.get(k));
    if (index < 0 || index >= n) continue;
    removed[static_cast<std::size_t>(index)] = 1;
    any = true;
  }
  // The order list is changed only after the geometry has removed the vertices, because its
  // entries must keep matching the vertex indexes.
  if (any && removeFlaggedVertices(removed)) {
    // Each kept entry moves down by the removed indexes below it.
    std::vector<std::int32_t> below(static_cast<std::size_t>(n), 0);
    std::int32_t count = 0;
    // Removing 1 and 3 of five vertices gives below = 0, 0, 1, 1, 2, so an order list 4 3 2 1 0
    // becomes 2 1 0.
    for (int v = 0; v < n; ++v) {
      below[static_cast<std::size_t>(v)] = count;
      count += removed[static_cast<std::size_t>(v)];
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < mOrder.size(); ++i) {
      const std::int32_t entry = mOrder[i];
      const bool valid = entry >= 0 && entry < n;
      if (valid && removed[static_cast<std::size_t>(entry)] != 0) continue;
      // Compacts in place: kept never passes i, so no unread entry is overwritten. Entries that
      // name no vertex are carried over as they are.
      mOrder[kept++] = valid ? entry - below[static_cast<std::size_t>(entry)] : entry;
    }
    mOrder.resize(kept);
  }
  EndChange();
}

// Only the visiting order turns round; the vertices keep their indexes, so index lists held
// elsewhere still name the same points. A generated path reads the flag again in BuildMesh.
void PathCurve::FlipFaces() {
  BeginChange(pathchange::kFlip);
  std::reverse(mOrder.begin(), mOrder.end());
  setFlipped(!isFlipped());
  EndChange();
}

bool PathCurve::CanSubdivide(const IntArray*) {
  BeginChange(pathchange::kCanSubdivide);
  // 5000 vertices pass (9999) and 5001 do not (10001). A closed path gains one more midpoint, so
  // 5000 become exactly 10000. The 64-bit product cannot overflow.
  const bool can = 2 * static_cast<std::int64_t>(vertexCount()) - 1 <= kMaxSubdividedPoints;
  EndChange();
  return can;
}

// Runs a single round whatever the value of levels, as long as it is at least 1. Existing control
// points keep their positions and indexes; the midpoints are appended as new vertices and then
// woven into the order list.
void PathCurve::Subdivide(const IntArray*, int levels) {
  if (levels < 1) return;
  BeginChange(pathchange::kSubdivide);
  const int controls = controlCount();
  const bool closed = mClosed != 0;
  const Vector3* bases = basePositions();
  const bool fromBases = keepsBasePositions() && bases != nullptr;
  // All positions are copied out before the first append, and bases is not read after that.
  std::vector<Vector3> points(static_cast<std::size_t>(controls));
  for (int i = 0; i < controls; ++i) {
    const std::int32_t v = mOrder[static_cast<std::size_t>(i)];
    if (fromBases && v >= 0 && v < vertexCount()) {
      points[static_cast<std::size_t>(i)] = bases[v];
    } else {
      GetVertexPosition(v, &points[static_cast<std::size_t>(i)]);
    }
  }
  // fourPointRound expects a closed array to repeat its first point, and this also gives the
  // closing segment a midpoint. Four control points become 8 when closed and 7 when open.
  if (closed && controls > 0) points.push_back(points[0]);
  const int m = static_cast<int>(points.size());
  const int midpoints = std::max(m - 1, 0);
  if (midpoints > 0) {
    std::vector<Vector3> round(static_cast<std::size_t>(2 * m - 1));
    fourPointRound(points.data(), m, closed, round.data());
    // Appending extends mOrder, so the old sequence is saved before it is rewritten.
    const std::vector<std::int32_t> old(mOrder.begin(), mOrder.begin() + controls);
    std::vector<std::int32_t> added;
    added.reserve(static_cast<std::size_t>(midpoints));
    for (int j = 0; j < midpoints; ++j) {
      int index = -1;
      // Only the odd places are new; the even ones repeat points that are already vertices. A
      // failed append ends the loop, and the weaving below is then skipped.
      if (AppendVertex(round[static_cast<std::size_t>(2 * j + 1)], &index) != kOk) break;
      added.push_back(index);
    }
    // Until every midpoint is in, the appended indexes stay at the end.
    if (static_cast<int>(added.size()) == midpoints && mOrder.size() == old.size() + added.size()) {
      // Old 0 1 2 with added 3 4 becomes 0 3 1 4 2. On a closed path the last midpoint follows the
      // last old entry.
      std::size_t at = 0;
      for (int i = 0; i < controls; ++i) {
        mOrder[at++] = old[static_cast<std::size_t>(i)];
        if (i < midpoints) mOrder[at++] = added[static_cast<std::size_t>(i)];
      }
    }
  }
  EndChange();
}

bool PathCurve::Simplify(const IntArray* vertices, float angle, float percentage) {
  // Brings other angles into range: -0.5 becomes 0.5 and 4.0 about 0.858. NaN stays NaN and
  // matches no point, so nothing is removed.
  if (!(angle >= 0.0f && angle <= kPi)) angle = std::fmod(std::fabs(angle), kPi);
  if (!(percentage > 0.0f)) return false;
  if (percentage > 100.0f) percentage = 100.0f;
  // The quotient is truncated: 30 percent gives 3, so every third candidate goes, while anything
  // above 50 gives 1 and removes them all.
  const std::int32_t step = std::max<std::int32_t>(saturatingTruncate(100.0 / percentage), 1);
  bool removedAny = false;
  BeginChange(pathchange::kSimplify);
  const int n = vertexCount();
  if (n >= 1) {
    const int controls = controlCount();
    // Where each vertex stands in the curve.
    std::vector<std::int32_t> place(static_cast<std::size_t>(n), -1);
    // Walking backwards lets the first place win if a vertex is listed twice.
    for (int i = controls - 1; i >= 0; --i) {
      const std::int32_t v = mOrder[static_cast<std::size_t>(i)];
      if (v >= 0 && v < n) place[static_cast<std::size_t>(v)] = i;
    }
    IntArray kept;
    std::int64_t candidates = 0;
    // Without a list all vertices are examined, in index order; the every e-th count follows that
    // order, not the order along the curve.
    const int listed = vertices != nullptr ? vertices->count() : n;
    for (int k = 0; k < listed; ++k) {
      const auto v = vertices != nullptr ? static_cast<std::int64_t>(vertices->get(k)) : k;
      if (v < 0 || v >= n) continue;
      const std::int32_t at = place[static_cast<std::size_t>(v)];
      // Keeps both ends of the order list, on a closed path too, and skips vertices that have no
      // place in it.
      if (at <= 0 || at >= controls - 1) continue;
      const Vector3 p = controlPoint(at);
      const Vector3 incoming = p.minus(controlPoint(at - 1));
      const Vector3 outgoing = controlPoint(at + 1).minus(p);
      // The angle is 0 where the curve runs straight on. Removal waits until after the loop, so
      // each angle is measured on the unchanged polygon.
      if (!(AngleBetween(incoming, outgoing) <= angle)) continue;
      ++candidates;
      if (step != 1 && candidates % step != 0) continue;
      if (!kept.append(static_cast<IntArray::Element>(v))) break;
    }
    if (kept.count() > 0) {
      const int before = vertexCount();
      RemoveVertices(kept);
      // RemoveVertices returns nothing, so the vertex count tells whether it succeeded.
      removedAny = vertexCount() < before;
    }
  }
  EndChange();
  return removedAny;
}

// --- generation -------------------------------------------------------------------------------

void ArcPath::BuildMesh() {
  BeginChange(change::kRegenerate);
  ClearMesh();
  float step = mSweep / static_cast<float>(mSegments);
  // A flipped arc still starts at angle 0 but turns the other way.
  if (isFlipped()) step = -step;
  const bool fullTurn = std::fabs(mSweep) > kTwoPi - kFullTurnMargin;
  // An open arc needs a point at both ends, a full turn does not repeat its first: 8 segments give
  // 9 points for a half turn and 8 for a circle.
  const int points = mSegments + (std::fabs(mSweep) < kTwoPi - kFullTurnMargin ? 1 : 0);
  for (int i = 0; i < points; ++i) {
    const float a = static_cast<float>(i) * step;
    if (AppendVertex({mRadius * std::cos(a), mRadius * std::sin(a), 0.0f}, nullptr) != kOk) break;
  }
  if (fullTurn) SetClosed(true);
  EndChange();
}

void RectanglePath::BuildMesh() {
  BeginChange(change::kRegenerate);
  ClearMesh();
  const float w = mWidth / 2.0f;
  const float h = mHeight / 2.0f;
  // Counter-clockwise seen from +z; for 4 by 2 it starts at (2, 1). Flipped, the corners are taken
  // from the last to the first. The closed flag supplies the fourth side, so no corner is
  // repeated.
  const Vector3 corners[4] = {{w, h, 0.0f}, {-w, h, 0.0f}, {-w, -h, 0.0f}, {w, -h, 0.0f}};
  for (int i = 0; i < 4; ++i) {
    if (AppendVertex(corners[isFlipped() ? 3 - i : i], nullptr) != kOk) break;
  }
  SetClosed(true);
  EndChange();
}

// --- drawing ------------------------------------------------------------------------------------

void PathCurve::DrawOutline(SpatialNode* node, RenderContext& context, Renderer& renderer) {
  Material* material = node != nullptr ? node->GetMaterial() : nullptr;
  if (material == nullptr) material = context.defaultMaterial;
  // In the helpers mode neither width nor material is touched, so nothing needs restoring at the
  // end.
  const bool styled = !helpersOnly(context);
  float previousWidth = 1.0f;
  if (styled) {
    previousWidth = renderer.GetLineWidth();
    float width = material != nullptr && material->lineWidth() >= 1.0f ? material->lineWidth() : 1.0f;
    if (context.smoothLinePass != 0) width *= kSmoothLineWidening;
    renderer.SetLineWidth(width);
    if (material != nullptr) material->Apply(renderer, node != nullptr ? node->GetEffectiveTransparency() : 0.0f);
  }
  // Must come before mSamples is read: this word has stale samples rebuilt and a generated path
  // regenerated first.
  BeginChange(pathchange::kEvaluateControl);
  renderer.BeginLineStrip();
  for (const Vector3& s : mSamples) renderer.Vertex(s.x, s.y, s.z);
  renderer.End();
  EndChange();
  if (styled) renderer.SetLineWidth(previousWidth);
}

void PathCurve::DrawVertexMarkers(RenderContext& context, Renderer& renderer, bool firstHolder) {
  VertexGeometry::DrawVertexMarkers(context, renderer, firstHolder);
  renderer.SetPointSize(kMarkerPointSize);
  BeginChange(pathchange::kControlPolygon);
  const int controls = controlCount();
  const bool closed = mClosed != 0;
  const bool live = IsGenerated() && !isFrozen();
  renderer.BeginPoints();
  for (int i = 0; i < controls; ++i) {
    const std::int32_t v = mOrder[static_cast<std::size_t>(i)];
    const std::uint8_t* mark = vertexMarkByte(v);
    // Vertices carrying any of these marks get no place colour.
    if (mark != nullptr && (*mark & vertexmark::kAll) != 0) continue;
    // The first point is tested before the last, so a single open control point is green. An open
    // path runs from green to magenta; a closed one has only a white start.
    if (i == 0) {
      renderer.SetColor(closed ? RgbaColor(1.0f, 1.0f, 1.0f, 1.0f) : RgbaColor(0.0f, 1.0f, 0.0f, 1.0f));
    } else if (i == controls - 1 && !closed) {
      renderer.SetColor(RgbaColor(1.0f, 0.0f, 1.0f, 1.0f));
    } else {
      renderer.SetColor(live ? RgbaColor(0.2f, 0.7f, 1.0f, 1.0f) : RgbaColor(0.0f, 0.0f, 1.0f, 1.0f));
    }
    Vector3 p;
    GetVertexPosition(v, &p);
    renderer.Vertex(p.x, p.y, p.z);
  }
  renderer.End();
  EndChange();
  renderer.SetPointSize(1.0f);
}

}  // namespace kestrane
