/*
 * Turns an ordered set of control points into a polyline by repeated four-point subdivision, and
 * answers point, tangent, frame, length and nearest-point queries on that polyline. Edits and
 * queries run between BeginChange and EndChange: a closing edit marks the samples stale, and the
 * next evaluating BeginChange rebuilds them, so a query must open its change before it reads
 * lengths or samples. Positions are given either as a fraction of the whole length or as a control
 * parameter, whose integer part names a control point and whose fraction runs along the segment
 * after it. The arc and rectangle variants add a few numbers with their own property, copy and
 * stream rules, and leave sampling to the base curve.
 */
#include "scene/PathCurve.h"

#include "core/BinaryStream.h"
#include "core/MathConstants.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kestrane {

namespace {

// Sample segments no longer than this are never divided by; their start point stands for the whole
// segment.
constexpr float kShortSegment = 0.00001f;
// Fractions of a sample segment below this, or above kAtEnd, count as lying on the joint, where
// the neighbouring segment has a say in the tangent.
constexpr float kAtStart = 0.0001f;
constexpr float kAtEnd = 0.9999f;
// Compared with squared lengths, so it corresponds to a vector length of about 0.003.
constexpr float kFrameDegenerate = 0.00001f;
// The two outer and two inner weights add up to 1 (-0.125 + 1.125), so moving all the control
// points moves the new points by the same amount.
constexpr float kNeighbourWeight = -0.0625f;
constexpr float kInnerWeight = 0.5625f;

// The cast is unchecked. It relies on the property table being reached through the object's own
// findProperty.
PathCurve& asPath(ObjectBase& object) { return static_cast<PathCurve&>(object); }

// The new point between p and q, with a and b as their outer neighbours. Evenly spaced input stays
// even: 0, 1, 2, 3 gives 0.5625 * 3 - 0.0625 * 3 = 1.5.
Vector3 fourPoint(const Vector3& a, const Vector3& p, const Vector3& q, const Vector3& b) {
  return {kNeighbourWeight * a.x + kInnerWeight * p.x + kInnerWeight * q.x + kNeighbourWeight * b.x,
          kNeighbourWeight * a.y + kInnerWeight * p.y + kInnerWeight * q.y + kNeighbourWeight * b.y,
          kNeighbourWeight * a.z + kInnerWeight * p.z + kInnerWeight * q.z + kNeighbourWeight * b.z};
}

// The integer part toward zero, saturated, and the fraction.
void splitParameter(float u, std::int32_t* outInteger, float* outFraction) {
  // Truncation is toward zero, so the fraction carries the sign of u: -1.25 splits into -1 and
  // -0.25. Callers have to deal with negative fractions themselves.
  const float whole = std::trunc(u);
  *outInteger = saturatingTruncate(whole);
  *outFraction = u - whole;
}

}  // namespace

// One subdivision round: m points become 2m - 1, the old ones at the even places and a new one
// between each pair. The output must not overlap the input, because the first loop would overwrite
// points still to be read.
void fourPointRound(const Vector3* p, int m, bool closed, Vector3* out) {
  if (m <= 0) return;
  for (int j = 0; j < m; ++j) out[2 * j] = p[j];
  if (m < 2) return;
  // A closed input repeats its first point at the end, so the neighbour before p[0] is p[m - 2]
  // and the one after the last is p[1]. On an open path the end point stands in for its own
  // missing neighbour.
  const Vector3& before = closed ? p[m - 2] : p[0];
  const Vector3& after = closed ? p[1] : p[m - 1];
  // With two points the single gap is both first and last, so it needs both substitutes; the
  // general code below would read p[2].
  if (m == 2) {
    out[1] = fourPoint(before, p[0], p[1], after);
    return;
  }
  out[1] = fourPoint(before, p[0], p[1], p[2]);
  // Gaps with a real neighbour on both sides. For m = 3 this loop is empty, and the lines before
  // and after it fill the two gaps.
  for (int j = 1; j < m - 2; ++j) out[2 * j + 1] = fourPoint(p[j - 1], p[j], p[j + 1], p[j + 2]);
  out[2 * (m - 2) + 1] = fourPoint(p[m - 3], p[m - 2], p[m - 1], after);
}

// --- properties -----------------------------------------------------------------------------

const PropertyDescriptor PathCurve::kProperties[] = {
    {kPropertyPathLevel, ValueType::kInt, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setInt(asPath(o).subdivisionLevel());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asPath(o).SetSubdivisionLevel(v.asInt());
       return kOk;
     }},
    {kPropertyPathClosed, ValueType::kBool, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setBool(asPath(o).IsClosed());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asPath(o).SetClosed(v.asBool());
       return kOk;
     }},
};

// The class's own table is searched first and the base class is asked next, so an id listed in
// both would be answered here.
const PropertyDescriptor* PathCurve::findProperty(PropertyId id) const {
  if (const PropertyDescriptor* entry = findPropertyIn(kProperties, id)) return entry;
  return VertexGeometry::findProperty(id);
}

// The level is clamped before the comparison, so an out-of-range request that lands on the current
// level opens no change and costs no rebuild.
void PathCurve::SetSubdivisionLevel(int level) {
  level = std::clamp(level, 0, kMaxLevel);
  if (level == mLevel) return;
  BeginChange(pathchange::kLevel);
  mLevel = level;
  EndChange();
}

void PathCurve::SetClosed(bool closed) {
  BeginChange(pathchange::kClosed);
  mClosed = closed ? 1 : 0;
  EndChange();
}

// --- life -----------------------------------------------------------------------------------

PathCurve::PathCurve() = default;

// The qualified call names this class's version outright; the derived parts are already destroyed
// at this point.
PathCurve::~PathCurve() { PathCurve::Detach(); }

bool PathCurve::IsKindOf(ClassCode code) const {
  return code == kClassPathCurve || code == kClassAnyPath || VertexGeometry::IsKindOf(code);
}

// Swapping with empty temporaries gives the memory back, which clear() would not do. The samples
// are marked stale so that the next evaluation builds them again.
void PathCurve::FreeSamples() {
  std::vector<Vector3>().swap(mSamples);
  std::vector<Vector3>().swap(mScratch);
  std::vector<float>().swap(mLengths);
  std::vector<float>().swap(mBefore);
  markStale();
}

void PathCurve::freeOrder() { std::vector<std::int32_t>().swap(mOrder); }

void PathCurve::Detach() {
  FreeSamples();
  freeOrder();
  VertexGeometry::Detach();
}

void PathCurve::DropDynamicProperties() {
  FreeSamples();
  freeOrder();
  VertexGeometry::DropDynamicProperties();
}

void PathCurve::ClearMesh() {
  FreeSamples();
  freeOrder();
  VertexGeometry::ClearMesh();
}

// Appends the other object's vertices to this one rather than replacing them; level and closedness
// are taken over when the other object is a path too.
void PathCurve::CopyFrom(const ObjectBase& other) {
  // Must be read before the base class copies, since it marks where the appended vertices begin.
  const int first = vertexCount();
  VertexGeometry::CopyFrom(other);
  if (other.IsKindOf(kClassPathCurve)) {
    const auto& path = static_cast<const PathCurve&>(other);
    // The copied vertices follow ours; the other's order names them from 0.
    const std::size_t copied = mOrder.size() - std::min(mOrder.size(), static_cast<std::size_t>(first));
    // The order is carried over only if the other path has one entry per vertex and the same
    // number of entries was added here. With 4 vertices of our own, an order of 2, 0, 1 becomes 6,
    // 4, 5.
    if (path.mOrder.size() == copied && copied == static_cast<std::size_t>(path.vertexCount())) {
      for (std::size_t i = 0; i < copied; ++i) {
        mOrder[static_cast<std::size_t>(first) + i] = path.mOrder[i] + first;
      }
    }
    mLevel = path.mLevel;
    mClosed = path.mClosed;
  }
  markStale();
}

// CopyFrom appends, so what this object holds is dropped first.
void PathCurve::SubstituteFrom(ObjectBase& other) {
  DropDynamicProperties();
  CopyFrom(other);
}

// A curve encloses nothing, so its volume is stored as zero.
void PathCurve::ComputeVolume() { storeVolume(0.0f); }

// --- change protocol --------------------------------------------------------------------------

ResultCode PathCurve::BeginChange(std::uint32_t word) {
  const ResultCode result = VertexGeometry::BeginChange(word);
  if (Failed(result)) return result;
  // The one place that refreshes the samples on demand. mRebuilding keeps the change that
  // RebuildSamples itself opens from starting another rebuild.
  if ((word & pathchange::kEvaluate) != 0 && mSamplesStale != 0 && mRebuilding == 0) RebuildSamples(mLevel);
  return result;
}

ResultCode PathCurve::EndChange() {
  // The word of the change being closed is tested before the base class ends it.
  if ((currentWord() & pathchange::kStaleBits) != 0) markStale();
  return VertexGeometry::EndChange();
}

// New vertices go to the end of the vertex array whatever the position; only mOrder records where
// they belong on the path. Inserting one at position 1 into the order 0, 1, 2 gives 0, 3, 1, 2, so
// existing vertex indices stay valid.
ResultCode PathCurve::InsertVertices(int n, int position) {
  const int count = vertexCount();
  const ResultCode result = VertexGeometry::InsertVertices(n, count);
  if (result != kOk || n <= 0) return result;
  // A position outside the path is clamped to its beginning or end.
  const auto at = static_cast<std::ptrdiff_t>(std::clamp(position, 0, static_cast<int>(mOrder.size())));
  mOrder.insert(mOrder.begin() + at, static_cast<std::size_t>(n), 0);
  for (int i = 0; i < n; ++i) mOrder[static_cast<std::size_t>(at + i)] = count + i;
  return result;
}

// --- control points -------------------------------------------------------------------------

int PathCurve::controlCount() const { return std::min(vertexCount(), static_cast<int>(mOrder.size())); }

// Looks the vertex up through mOrder, since path order and vertex order may differ. An index out
// of range gives a default vector rather than an error.
Vector3 PathCurve::controlPoint(int i) const {
  Vector3 p;
  if (i >= 0 && static_cast<std::size_t>(i) < mOrder.size()) GetVertexPosition(mOrder[static_cast<std::size_t>(i)], &p);
  return p;
}

// A closed path has one more segment, from the last point back to the first: 4 points make 4
// segments when closed and 3 when open.
int PathCurve::controlSegments() const {
  const int n = static_cast<int>(mOrder.size());
  return mClosed != 0 ? n : std::max(n - 1, 0);
}

// --- samples --------------------------------------------------------------------------------

void PathCurve::RebuildSamples(int level) {
  // Set before BeginChange, which would otherwise be free to call this method again.
  mRebuilding = 1;
  BeginChange(pathchange::kRebuildSamples);
  level = std::clamp(level, 0, kMaxLevel);

  // The control array, the first point repeated when closed.
  const int controls = controlCount();
  // Closing adds one sample that equals the first. The rest of the code relies on it: the last
  // sample segment of a closed path ends where the path starts.
  const int n = controls + (mClosed != 0 && controls > 0 ? 1 : 0);
  const std::int64_t segments = std::max(n - 1, 0);
  // Each level doubles the segments, so the level is lowered until the samples fit kMaxSamples.
  // The count is kept in 64 bits so that the shift does not overflow.
  int k = level;
  while (k > 0 && (segments << k) + 1 > kMaxSamples) --k;
  // The level actually reached, which can be lower than the one asked for.
  mBuiltLevel = k;
  mSamples.resize(static_cast<std::size_t>(n));
  for (int i = 0; i < controls; ++i) mSamples[static_cast<std::size_t>(i)] = controlPoint(i);
  if (n > controls) mSamples[static_cast<std::size_t>(controls)] = mSamples[0];

  // Control point i moves to index i * 2^k. Four points on a closed path start as 5 samples and
  // grow to 9, then 17, for level 2, which leaves 4 sample segments per control segment.
  for (int round = 0; round < k && mSamples.size() >= 2; ++round) {
    const int m = static_cast<int>(mSamples.size());
    mScratch.resize(static_cast<std::size_t>(2 * m - 1));
    fourPointRound(mSamples.data(), m, mClosed != 0, mScratch.data());
    // The buffers trade places, so the next round writes into the storage this one read from.
    mSamples.swap(mScratch);
  }

  const std::size_t count = mSamples.size();
  if (count > 1) {
    // mLengths[i] is the distance from sample i to the next, and mBefore[i] the distance from the
    // start to sample i. mBefore therefore has one entry more, and its last equals the total.
    mLengths.resize(count - 1);
    mBefore.resize(count);
    float sum = 0.0f;
    mBefore[0] = 0.0f;
    for (std::size_t i = 0; i + 1 < count; ++i) {
      const float length = mSamples[i + 1].minus(mSamples[i]).length();
      mLengths[i] = length;
      sum += length;
      mBefore[i + 1] = sum;
    }
    mTotalLength = sum;
  } else {
    // The total stays; no segment is left to walk.
    mLengths.clear();
    mBefore.clear();
  }
  EndChange();
  // Cleared after EndChange, so a stale mark made while closing the change does not outlast the
  // rebuild.
  mSamplesStale = 0;
  mRebuilding = 0;
  ++mSampleRebuilds;
}

// Adds the sample segments from first up to but not including last, with both clamped to the
// existing range. Lengths of 1, 2 and 3 give 5 for the range 1 to 3; an empty or reversed range
// gives 0.
float PathCurve::sumLengths(std::int64_t first, std::int64_t last) const {
  const auto segments = static_cast<std::int64_t>(mLengths.size());
  first = std::clamp<std::int64_t>(first, 0, segments);
  last = std::clamp<std::int64_t>(last, 0, segments);
  if (last <= first) return 0.0f;
  // From the first sample the running sums hold the same additions.
  if (first == 0) return mBefore[static_cast<std::size_t>(last)];
  float sum = 0.0f;
  // Adding up the segments avoids the rounding loss of subtracting two large running sums.
  for (std::int64_t i = first; i < last; ++i) sum += mLengths[static_cast<std::size_t>(i)];
  return sum;
}

// The length from control point a to control point b. The samples must already be current, which
// the calling queries ensure by opening a change first.
float PathCurve::GetControlLength(int a, int b) const {
  const int c = controlSegments();
  // An end before the start or past the last segment means the end of the path. This is how a
  // closed path of 4 points measures its closing segment, asked for as 3 to 0.
  if (b < a || b >= c) b = c;
  const std::int64_t e = samplesPerSegment();
  const auto lastSample = static_cast<std::int64_t>(mSamples.size()) - 1;
  return sumLengths(static_cast<std::int64_t>(a) * e, std::min(static_cast<std::int64_t>(b) * e, lastSample));
}

// Finds the sample segment that holds distance d, and the distance at which it starts. A d exactly
// on a joint belongs to the earlier segment, a negative d to segment 0, and a d beyond the total
// gives the index of the last sample with the total as its start.
void PathCurve::findSegmentAtLength(float d, int* outSegment, float* outStart) const {
  const int segments = static_cast<int>(mLengths.size());
  if (std::isfinite(mTotalLength) && segments > 0) {
    // The running sums rise monotonically: the first segment whose end
    // reaches d, by bisection.
    int lo = 0;
    int hi = segments;
    while (lo < hi) {
      const int mid = lo + (hi - lo) / 2;
      // With lengths 1, 2 and 3 the running sums are 0, 1, 3, 6. For d = 2.5 the middle segment
      // ends at 3, so hi becomes 1; segment 0 ends at 1, so lo becomes 1. The answer is segment 1,
      // starting at 1.
      if (d <= mBefore[static_cast<std::size_t>(mid) + 1]) {
        hi = mid;
      } else {
        lo = mid + 1;
      }
    }
    if (lo < segments) {
      *outSegment = lo;
      *outStart = mBefore[static_cast<std::size_t>(lo)];
      return;
    }
  } else {
    // A total that is not finite means the running sums cannot be trusted to be ordered, which
    // bisection needs, so the segments are tried one by one.
    float before = 0.0f;
    for (int i = 0; i < segments; ++i) {
      if (d <= before + mLengths[static_cast<std::size_t>(i)]) {
        *outSegment = i;
        *outStart = before;
        return;
      }
      before += mLengths[static_cast<std::size_t>(i)];
    }
  }
  *outSegment = std::max(sampleCount() - 1, 0);
  *outStart = mTotalLength;
}

// Interpolates linearly inside the segment. The fraction is not clamped, so a negative d on
// segment 0 continues the first segment backwards.
Vector3 PathCurve::pointAtLength(float d, int segment, float start) const {
  const int count = sampleCount();
  if (count == 0) return {};
  segment = std::clamp(segment, 0, count - 1);
  const auto i = static_cast<std::size_t>(segment);
  if (segment < count - 1) {
    const float length = mLengths[i];
    if (length > kShortSegment) return mSamples[i].plus(mSamples[i + 1].minus(mSamples[i]).times((d - start) / length));
    return mSamples[i];
  }
  const Vector3& last = mSamples[static_cast<std::size_t>(count - 1)];
  // The index of the last sample stands for a distance beyond the end, and the last segment is
  // prolonged. If it has length 2 and d exceeds the total by 1, the point lies half a segment
  // further on.
  if (count >= 2 && mLengths[static_cast<std::size_t>(count - 2)] > kShortSegment) {
    const Vector3& previous = mSamples[static_cast<std::size_t>(count - 2)];
    return last.plus(last.minus(previous).times((d - mTotalLength) / mLengths[static_cast<std::size_t>(count - 2)]));
  }
  return last;
}

// At a joint, side chooses the segment: 0 the arriving one, 1 the leaving one, 2 the mean of both.
// Away from joints side has no effect. Without samples, or on a segment too short to have a
// direction, the answer is the x axis.
Vector3 PathCurve::tangentAtLength(float d, int segment, float start, int side) const {
  const int count = sampleCount();
  Vector3 tangent(1.0f, 0.0f, 0.0f);
  if (count == 0) return tangent;
  segment = std::clamp(segment, 0, count - 1);
  const auto i = static_cast<std::size_t>(segment);
  const auto last = static_cast<std::size_t>(count - 1);
  if (segment >= count - 1) {
    if (count >= 2 && mLengths[last - 1] > kShortSegment) tangent = mSamples[last].minus(mSamples[last - 1]);
    tangent.Normalize();
    return tangent;
  }
  const float length = mLengths[i];
  if (length <= kShortSegment) return tangent;
  const Vector3 t = mSamples[i + 1].minus(mSamples[i]);
  const float x = (d - start) / length;
  tangent = t;
  if (x < kAtStart) {
    if (segment > 0 || mClosed != 0) {
      // On segment 0 of a closed path the arriving segment is the last one. The start of an open
      // path has none, so it keeps its own direction for all sides.
      const Vector3 incoming = segment == 0 ? mSamples[last].minus(mSamples[last - 1]) : mSamples[i].minus(mSamples[i - 1]);
      if (side == 0) {
        tangent = incoming;
      } else if (side == 2) {
        // The two chords are averaged before being normalised, so the longer one weighs more.
        tangent = t.plus(incoming).times(0.5f);
      }
    }
  } else if (x > kAtEnd) {
    const bool inner = segment < count - 2;
    if (inner || mClosed != 0) {
      // At the end of a closed path the leaving segment is the first one.
      const Vector3 outgoing = inner ? mSamples[i + 2].minus(mSamples[i + 1]) : mSamples[1].minus(mSamples[0]);
      if (side == 1) {
        tangent = outgoing;
      } else if (side == 2) {
        tangent = t.plus(outgoing).times(0.5f);
      }
    }
  }
  tangent.Normalize();
  return tangent;
}

// Brings the fraction of a closed path into one round: 1.25 becomes 0.25 and -0.25 becomes 0.75.
// An open path keeps t as it is, which lets the queries extrapolate beyond its ends.
float PathCurve::wrapCurveParameter(float t) const {
  if (mClosed == 0) return t;
  float f = t - std::trunc(t);
  if (f < 0.0f) f += 1.0f;
  return f;
}

float PathCurve::wrapControlParameter(float u) const {
  const int n = vertexCount();
  if (mClosed == 0 || n == 0) return u;
  std::int32_t q = 0;
  float f = 0.0f;
  splitParameter(u, &q, &f);
  q %= n;
  // Handles negative parameters. With n = 4, -0.25 splits into 0 and -0.25 and gives -0.25 + 1 + 3
  // = 3.75; -1 gives 0 + 1 + 2 = 3.
  if (q < 0 || f < 0.0f) return f + 1.0f + static_cast<float>(q + n - 1);
  return static_cast<float>(q) + f;
}

// Converts a control parameter into a distance along the path, plus the sample segment holding it,
// in the form pointAtLength and tangentAtLength expect. Callers wrap u first. With no segments all
// three results stay 0.
void PathCurve::locateControlParameter(float u, int* outSegment, float* outStart, float* outDistance) const {
  *outSegment = 0;
  *outStart = 0.0f;
  *outDistance = 0.0f;
  const int n = vertexCount();
  const auto segments = static_cast<std::int64_t>(mLengths.size());
  if (n < 2 || segments == 0) return;
  std::int32_t q = 0;
  float f = 0.0f;
  splitParameter(u, &q, &f);
  if (mClosed == 0) {
    // Outside an open path the distance is scaled by the average control segment length. With 5
    // points and a total of 8, u = 5 gives distance 10, which is 2 past the end.
    if (u < 0.0f) {
      *outDistance = u / static_cast<float>(n - 1) * mTotalLength;
      return;
    }
    if (q >= n - 1) {
      *outDistance = u / static_cast<float>(n - 1) * mTotalLength;
      *outSegment = sampleCount() - 1;
      *outStart = mTotalLength;
      return;
    }
  }
  const std::int64_t e = samplesPerSegment();
  // The sample index of control point q, kept within mBefore, which has one entry more than there
  // are segments.
  const std::int64_t h = std::clamp<std::int64_t>(static_cast<std::int64_t>(q) * e, 0, segments);
  const float before = mBefore[static_cast<std::size_t>(h)];
  float control = 0.0f;
  for (std::int64_t i = h; i < std::min(h + e, segments); ++i) control += mLengths[static_cast<std::size_t>(i)];
  // The fraction is taken by length within the control segment, not by sample number, so 0.5 is
  // halfway along even if the samples are unevenly spaced.
  const float d = before + control * f;
  std::int64_t i = h;
  float start = before;
  // The walk stays within this control segment's e sample segments, so rounding in d cannot carry
  // it into the next one.
  for (std::int64_t step = 0; step < e && i < segments && d > start + mLengths[static_cast<std::size_t>(i)]; ++step) {
    start += mLengths[static_cast<std::size_t>(i)];
    ++i;
  }
  *outSegment = static_cast<int>(i);
  *outStart = start;
  *outDistance = d;
}

void PathCurve::nearestSamplePoint(const Vector3& p, Vector3* outPoint, int* outSegment) const {
  *outPoint = mSamples.empty() ? Vector3() : mSamples[0];
  *outSegment = 0;
  float best = std::numeric_limits<float>::max();
  // Projects p on each sample segment and keeps the closest result; on a tie the earlier segment
  // wins. For a segment from the origin to (4, 0, 0) and p = (1, 3, 0), s = 4 / 16 = 0.25 and the
  // candidate is (1, 0, 0).
  for (std::size_t i = 0; i + 1 < mSamples.size(); ++i) {
    const Vector3& a = mSamples[i];
    const Vector3 d = mSamples[i + 1].minus(a);
    const float dd = d.LengthSquared();
    Vector3 candidate = a;
    // Segments shorter than about 0.03 are represented by their start point, which also avoids
    // dividing by nearly zero.
    if (!(dd < 0.001f)) {
      const float s = d.dot(p.minus(a)) / dd;
      if (s > 1.0f) {
        candidate = mSamples[i + 1];
      } else if (!(s < 0.0f)) {
        candidate = a.plus(d.times(s));
      }
    }
    const float distance = p.minus(candidate).length();
    if (distance < best) {
      best = distance;
      *outPoint = candidate;
      *outSegment = static_cast<int>(i);
    }
  }
}

// --- queries by curve parameter ---------------------------------------------------------------

void PathCurve::GetPointAt(float t, Vector3* outPoint) {
  BeginChange(pathchange::kEvaluate);
  // mTotalLength may be read only now, since BeginChange may have just rebuilt it. t is a share of
  // the length: 0.5 on a path of length 6 means distance 3.
  const float d = wrapCurveParameter(t) * mTotalLength;
  int segment = 0;
  float start = 0.0f;
  findSegmentAtLength(d, &segment, &start);
  *outPoint = pointAtLength(d, segment, start);
  EndChange();
}

void PathCurve::GetTangentAt(float t, int side, Vector3* outTangent) {
  BeginChange(pathchange::kEvaluate);
  const float d = wrapCurveParameter(t) * mTotalLength;
  int segment = 0;
  float start = 0.0f;
  findSegmentAtLength(d, &segment, &start);
  *outTangent = tangentAtLength(d, segment, start, side);
  EndChange();
}

void PathCurve::GetPointAndTangentAt(float t, int side, Vector3* outPoint, Vector3* outTangent) {
  BeginChange(pathchange::kEvaluate);
  const float d = wrapCurveParameter(t) * mTotalLength;
  int segment = 0;
  float start = 0.0f;
  findSegmentAtLength(d, &segment, &start);
  *outPoint = pointAtLength(d, segment, start);
  *outTangent = tangentAtLength(d, segment, start, side);
  EndChange();
}

void PathCurve::GetNearestParameter(const Vector3& point, float* outT) {
  BeginChange(pathchange::kEvaluate);
  *outT = 0.0f;
  // A path with fewer than two samples, or with no length, answers 0 and avoids the division.
  if (sampleCount() >= 2 && !FloatsEqual(mTotalLength, 0.0f)) {
    Vector3 nearest;
    int segment = 0;
    nearestSamplePoint(point, &nearest, &segment);
    const auto i = static_cast<std::size_t>(segment);
    *outT = (mBefore[i] + nearest.minus(mSamples[i]).length()) / mTotalLength;
  }
  EndChange();
}

// --- queries by control parameter ------------------------------------------------------------

void PathCurve::GetPointAtControlParameter(float u, Vector3* outPoint) {
  BeginChange(pathchange::kEvaluateControl);
  int segment = 0;
  float start = 0.0f;
  float d = 0.0f;
  locateControlParameter(wrapControlParameter(u), &segment, &start, &d);
  *outPoint = pointAtLength(d, segment, start);
  EndChange();
}

void PathCurve::GetTangentAtControlParameter(float u, int side, Vector3* outTangent) {
  BeginChange(pathchange::kEvaluateControl);
  int segment = 0;
  float start = 0.0f;
  float d = 0.0f;
  locateControlParameter(wrapControlParameter(u), &segment, &start, &d);
  *outTangent = tangentAtLength(d, segment, start, side);
  EndChange();
}

void PathCurve::GetPointAndTangentAtControlParameter(float u, int side, Vector3* outPoint, Vector3* outTangent) {
  BeginChange(pathchange::kEvaluateControl);
  int segment = 0;
  float start = 0.0f;
  float d = 0.0f;
  locateControlParameter(wrapControlParameter(u), &segment, &start, &d);
  *outPoint = pointAtLength(d, segment, start);
  *outTangent = tangentAtLength(d, segment, start, side);
  EndChange();
}

// The inverse direction of the control parameter queries: the index of the control segment plus
// the share of its length covered up to the nearest point.
void PathCurve::GetNearestControlParameter(const Vector3& point, float* outU) {
  BeginChange(pathchange::kEvaluate);
  *outU = 0.0f;
  if (sampleCount() >= 2 && !FloatsEqual(mTotalLength, 0.0f)) {
    Vector3 nearest;
    int segment = 0;
    nearestSamplePoint(point, &nearest, &segment);
    const std::int64_t e = samplesPerSegment();
    // With 4 sample segments per control segment, sample segment 6 lies in control segment 1,
    // whose first sample is 4.
    const std::int64_t c = segment / e;
    const std::int64_t first = c * e;
    const float along = sumLengths(first, segment) + nearest.minus(mSamples[static_cast<std::size_t>(segment)]).length();
    const float control = sumLengths(first, std::min((c + 1) * e, static_cast<std::int64_t>(sampleCount()) - 1));
    // A control segment of length 0 holds only its start.
    *outU = static_cast<float>(c) + (control > 0.0f ? along / control : 0.0f);
  }
  EndChange();
}

// Walks distance along the path from u and returns the parameter reached. Each return has to close
// the change opened here. A distance that is zero, negative or not a number leaves u unchanged.
float PathCurve::MoveControlParameter(float u, float distance, bool forward) {
  BeginChange(pathchange::kEvaluateControl);
  const int n = vertexCount();
  const bool closed = mClosed != 0;
  if (n < 2 || !(distance > 0.0f)) {
    EndChange();
    return u;
  }
  const float round = closed ? GetControlLength(0, controlSegments()) : 0.0f;
  // Every segment of a closed path of length 0 is passed without end.
  if (closed && !(round > 0.0f)) {
    EndChange();
    return u;
  }
  if (closed) u = wrapControlParameter(u);
  std::int32_t q = 0;
  float f = 0.0f;
  splitParameter(u, &q, &f);
  float d = distance;
  const int lastPoint = n - 1;
  // At the end of an open path these return the same index, which is what stops the walk below; on
  // a closed path they go round.
  auto next = [&](int i) { return i + 1 > lastPoint ? (closed ? 0 : lastPoint) : i + 1; };
  auto previous = [&](int i) { return i - 1 < 0 ? (closed ? lastPoint : 0) : i - 1; };

  // The start lies inside a segment, so the rest of that segment is used up first. At u = 1.25
  // with segment length 4, forward has 3 left; a distance of 1 stays inside and gives 1.5.
  if (f > 0.0f) {
    const float length = GetControlLength(q, q == std::numeric_limits<std::int32_t>::max() ? q : q + 1);
    const float room = forward ? length * (1.0f - f) : length * f;
    if (d < room) {
      EndChange();
      return forward ? u + d / length : u - d / length;
    }
    d -= room;
    // Going backward needs no step here, because q already is the control point reached.
    if (forward) q = next(std::clamp(q, 0, lastPoint));
  }

  // The walk from control point to control point; a closed path is walked
  // round at most once more after the distance was reduced to one round.
  int i = std::clamp(q, 0, lastPoint);
  int j = i;
  float length = 0.0f;
  bool inside = false;
  int steps = 0;
  bool reduced = false;
  for (;;) {
    j = forward ? next(i) : previous(i);
    if (j == i) break;
    length = forward ? GetControlLength(i, j) : GetControlLength(j, i);
    if (d < length) {
      inside = true;
      break;
    }
    d -= length;
    i = j;
    // After a full round the remaining distance is reduced by whole rounds, which bounds the loop
    // for large distances: with a round of 10 and 1027 left, 7 remains. If rounding still prevents
    // a stop in the next round, the walk ends.
    if (closed && ++steps >= n) {
      if (reduced) break;
      d = std::fmod(d, round);
      reduced = true;
      steps = 0;
    }
  }
  float answer = 0.0f;
  if (forward) {
    // length belongs to the segment last measured in the walk. Off the end of an open path the
    // remainder is expressed in that length, so the answer may exceed the last index; a length of
    // 0 gives the point itself.
    answer = length > 0.0f ? static_cast<float>(i) + d / length : static_cast<float>(i);
  } else if (inside) {
    // Counted from the segment's start: stepping back 1 from point 3 over a segment of length 4
    // gives 2 + 3 / 4 = 2.75.
    answer = length > 0.0f ? static_cast<float>(j) + (length - d) / length : static_cast<float>(j);
  } else if (!closed) {
    const float first = GetControlLength(0, 1);
    // Before the start of an open path the remainder becomes a negative parameter in units of the
    // first segment: 1 left over with length 2 gives -0.5.
    answer = d > 0.0f && first > 0.0f ? 0.0f - d / first : 0.0f;
  } else {
    answer = static_cast<float>(i);
  }
  EndChange();
  return answer;
}

// The length between two control parameters. The direction matters only on a closed path, where
// the way from u1 to u2 may pass the closing point; equal parameters give 0.
float PathCurve::GetLengthBetween(float u1, float u2, bool forward) {
  BeginChange(pathchange::kEvaluateControl);
  if (mClosed != 0) {
    u1 = wrapControlParameter(u1);
    u2 = wrapControlParameter(u2);
  }
  const float lo = std::min(u1, u2);
  const float hi = std::max(u1, u2);
  float length = 0.0f;
  if (hi > lo) {
    std::int32_t a = 0;
    std::int32_t b = 0;
    float fa = 0.0f;
    float fb = 0.0f;
    splitParameter(lo, &a, &fa);
    splitParameter(hi, &b, &fb);
    auto segment = [&](std::int32_t x) {
      return GetControlLength(x, x == std::numeric_limits<std::int32_t>::max() ? x : x + 1);
    };
    if (a < b) {
      // The rest of the first segment, the used part of the last, and the whole ones between. With
      // segments of length 4, 0.5 to 2.25 gives 2 + 1 + 4 = 7.
      const float first = segment(a);
      length = FloatsEqual(fa, 0.0f) ? first : first * (1.0f - fa);
      if (fb > 0.0f) length += segment(b) * fb;
      if (static_cast<std::int64_t>(a) + 1 < b) length += GetControlLength(a + 1, b);
    } else if (a == b) {
      length = (fb - fa) * segment(a);
    }
    // The requested direction runs through the closing point, so the answer is the rest of the
    // round. On four segments of length 4, forward from 3.5 to 0.5 gives 16 - 12 = 4.
    if (mClosed != 0 && ((forward && u1 > u2) || (!forward && u1 < u2))) {
      length = GetControlLength(0, controlSegments()) - length;
    }
  }
  EndChange();
  return length;
}

// The normal of the control polygon, found by Newell's method, which also copes with points that
// are not quite in one plane. A polygon running counter-clockwise in the xy plane gives +z. The
// result is cached until mNormalStale is set again.
void PathCurve::GetNormal(Vector3* outNormal) {
  BeginChange(pathchange::kControlPolygon);
  if (mNormalStale != 0) {
    const int n = controlCount();
    Vector3 sum;
    auto add = [&sum](const Vector3& c, const Vector3& x) {
      sum.x += (c.z + x.z) * (c.y - x.y);
      sum.y += (c.z - x.z) * (c.x + x.x);
      sum.z += (c.x - x.x) * (c.y + x.y);
    };
    for (int k = 1; k < n; ++k) add(controlPoint(k - 1), controlPoint(k));
    if (mClosed != 0 && n > 0) add(controlPoint(n - 1), controlPoint(0));
    const float squared = sum.LengthSquared();
    // Collinear or coincident points add up to nothing; z is used instead of dividing by zero.
    if (squared > 0.0f) {
      const float length = std::sqrt(squared);
      mNormal = {sum.x / length, sum.y / length, sum.z / length};
    } else {
      mNormal = {0.0f, 0.0f, 1.0f};
    }
    mNormalStale = 0;
  }
  *outNormal = mNormal;
  EndChange();
}

void PathCurve::EvaluateFrame(float t, Vector3* outPoint, Rotation* outRotation) {
  *outPoint = Vector3();
  // A point and an axis-aligned frame are set first, so the paths below that find no usable
  // direction still leave valid output.
  outRotation->SetAxes({1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f});
  BeginChange(pathchange::kEvaluate);
  const int count = sampleCount();
  if (count == 0) {
    EndChange();
    return;
  }
  const Vector3* s = mSamples.data();
  const auto last = static_cast<std::size_t>(count - 1);
  Vector3 tangent;
  Vector3 neighbour;
  Vector3 normal;
  bool frame = false;
  bool normalGiven = false;
  // With one or two samples t is not used: the point is the first sample. The longer branch below
  // reads s[2] and so needs at least three.
  if (count <= 2) {
    *outPoint = s[0];
    if (count == 2) {
      tangent = s[1].minus(s[0]);
      if (tangent.LengthSquared() >= kFrameDegenerate) {
        // Any perpendicular will do on a straight line: (3, 4, 0) gives (-4, 3, 0), and a tangent
        // along z gives the y axis direction.
        normal = (tangent.x != 0.0f || tangent.y != 0.0f) ? Vector3(-tangent.y, tangent.x, 0.0f)
                                                          : Vector3(0.0f, tangent.z, 0.0f);
        frame = true;
        normalGiven = true;
      }
    }
  } else {
    const float d = wrapCurveParameter(t) * mTotalLength;
    int segment = 0;
    float start = 0.0f;
    findSegmentAtLength(d, &segment, &start);
    const auto i = static_cast<std::size_t>(std::clamp(segment, 0, count - 1));
    if (i < last) {
      const float length = mLengths[i];
      if (length > kShortSegment) {
        // The neighbouring segment is collected along with the tangent because the two together
        // span the plane in which the path bends.
        tangent = s[i + 1].minus(s[i]);
        const float x = (d - start) / length;
        if (x < kAtStart) {
          *outPoint = s[i];
          if (i > 0) {
            neighbour = s[i].minus(s[i - 1]);
            tangent = tangent.plus(neighbour).times(0.5f);
          } else if (mClosed != 0) {
            neighbour = s[last].minus(s[last - 1]);
            tangent = tangent.plus(neighbour).times(0.5f);
          } else {
            neighbour = s[2].minus(s[1]);
          }
        } else if (x > kAtEnd) {
          if (i + 1 < last) {
            neighbour = s[i + 2].minus(s[i + 1]);
            tangent = tangent.plus(neighbour).times(0.5f);
            *outPoint = s[i + 1];
          } else if (mClosed != 0) {
            neighbour = s[1].minus(s[0]);
            tangent = tangent.plus(neighbour).times(0.5f);
            *outPoint = s[last];
          } else {
            neighbour = s[last - 1].minus(s[last - 2]);
            *outPoint = s[last];
          }
        } else {
          *outPoint = s[i].plus(tangent.times(x));
          neighbour = i > 0 ? s[i].minus(s[i - 1]) : s[2].minus(s[1]);
        }
        frame = true;
      } else {
        *outPoint = s[i];
      }
    } else if (mLengths[last - 1] > kShortSegment) {
      // Beyond the end the last segment is scaled to the overshoot, used as the offset from the
      // last sample, and then serves as the tangent, being normalised later.
      tangent = s[last].minus(s[last - 1]).times((d - mTotalLength) / mLengths[last - 1]);
      *outPoint = s[last].plus(tangent);
      neighbour = s[last - 1].minus(s[last - 2]);
      frame = true;
    } else {
      *outPoint = s[last];
    }
  }
  if (frame) {
    if (!normalGiven) {
      normal = tangent.cross(neighbour);
      // The tangent and its neighbour are nearly parallel, so their cross product gives no
      // direction and the perpendicular for straight lines is used.
      if (normal.LengthSquared() < kFrameDegenerate) {
        if (tangent.x != 0.0f || tangent.y != 0.0f) {
          normal = {-tangent.y, tangent.x, 0.0f};
        } else if (tangent.z != 0.0f) {
          normal = {0.0f, tangent.z, 0.0f};
        }
      }
    }
    tangent.Normalize();
    normal.Normalize();
    // The tangent crossed with the normal completes a right-handed set of axes, in the order
    // tangent, normal, binormal.
    Vector3 binormal = tangent.cross(normal);
    binormal.Normalize();
    outRotation->SetAxes(tangent, normal, binormal);
  }
  EndChange();
}

// --- record -----------------------------------------------------------------------------------

ResultCode PathCurve::WriteBody(BinaryStreamWriter& writer) {
  ResultCode result = VertexGeometry::WriteBody(writer);
  if (Failed(result)) return result;
  // The count goes before the entries, then level and closed flag; ReadBody depends on this
  // sequence. The requested level is stored, not the one the sample limit allowed.
  result = writer.WriteInt32(static_cast<std::int32_t>(mOrder.size()));
  for (std::size_t i = 0; i < mOrder.size() && !Failed(result); ++i) result = writer.WriteInt32(mOrder[i]);
  if (!Failed(result)) result = writer.WriteInt32(mLevel);
  if (!Failed(result)) result = writer.WriteByte(mClosed);
  return result;
}

ResultCode PathCurve::ReadBody(BinaryStreamReader& reader) {
  ResultCode result = VertexGeometry::ReadBody(reader);
  if (Failed(result)) return result;
  setPartFlags(static_cast<std::uint8_t>(partFlags() & ~(1u << 2)));
  std::int32_t count = 0;
  result = reader.ReadInt32(&count);
  if (Failed(result)) return result;
  // Checked before the vector is sized, so a negative or oversized count, or one the stream cannot
  // supply, causes no allocation.
  if (count < 0 || count > kMaxStreamVertices || !reader.canRead(static_cast<std::uint64_t>(count), 4)) {
    reader.markFailed();
    return kReadFailed;
  }
  // The entries are read even if they are dropped later, to leave the stream at the level field.
  std::vector<std::int32_t> entries(static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i) {
    result = reader.ReadInt32(&entries[static_cast<std::size_t>(i)]);
    if (Failed(result)) return result;
  }
  // A generated path that is not frozen rebuilds its control points (and
  // their order) before anything reads them.
  const bool regenerated = IsGenerated() && !isFrozen();
  const bool lengthOk = regenerated || count == vertexCount();
  // The order must name each vertex exactly once: 2, 0, 1 passes, while 0, 2, 2 fails at its
  // second 2. controlPoint uses the entries as vertex indices.
  std::vector<std::uint8_t> seen(static_cast<std::size_t>(count), 0);
  bool permutation = lengthOk;
  for (std::int32_t i = 0; permutation && i < count; ++i) {
    const std::int32_t entry = entries[static_cast<std::size_t>(i)];
    permutation = entry >= 0 && entry < count && seen[static_cast<std::size_t>(entry)] == 0;
    if (permutation) seen[static_cast<std::size_t>(entry)] = 1;
  }
  if (!permutation) {
    reader.markFailed();
    return kReadFailed;
  }
  if (!regenerated) mOrder = std::move(entries);
  std::int32_t level = 0;
  std::uint8_t closed = 0;
  result = reader.ReadInt32(&level);
  if (!Failed(result)) result = reader.ReadByte(&closed);
  if (Failed(result)) return result;
  // An out-of-range level is clamped instead of refused, and any non-zero closed byte is stored as
  // 1.
  mLevel = std::clamp<std::int32_t>(level, 0, kMaxLevel);
  mClosed = closed != 0 ? 1 : 0;
  markStale();
  return kOk;
}

// --- ArcPath ------------------------------------------------------------------------------------

namespace {

ArcPath& asArc(ObjectBase& object) { return static_cast<ArcPath&>(object); }
RectanglePath& asRectangle(ObjectBase& object) { return static_cast<RectanglePath&>(object); }

// The getter and setter are template arguments, so the lambdas capture nothing and each property
// gets its own pair of functions.
template <float (ArcPath::*kGet)() const, void (ArcPath::*kSet)(float)>
constexpr PropertyDescriptor arcFloat(PropertyId id) {
  return {id, ValueType::kFloat, 0,
          [](ObjectBase& o, int, ValueVariant* out) {
            out->setFloat((asArc(o).*kGet)());
            return kOk;
          },
          [](ObjectBase& o, int, const ValueVariant& v) {
            (asArc(o).*kSet)(v.asFloat());
            return kOk;
          }};
}

template <float (RectanglePath::*kGet)() const, void (RectanglePath::*kSet)(float)>
constexpr PropertyDescriptor rectangleFloat(PropertyId id) {
  return {id, ValueType::kFloat, 0,
          [](ObjectBase& o, int, ValueVariant* out) {
            out->setFloat((asRectangle(o).*kGet)());
            return kOk;
          },
          [](ObjectBase& o, int, const ValueVariant& v) {
            (asRectangle(o).*kSet)(v.asFloat());
            return kOk;
          }};
}

}  // namespace

const PropertyDescriptor ArcPath::kProperties[] = {
    {kPropertyArcSegments, ValueType::kInt, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setInt(asArc(o).segments());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asArc(o).SetSegments(v.asInt());
       return kOk;
     }},
    arcFloat<&ArcPath::radius, &ArcPath::SetRadius>(kPropertyArcRadius),
    arcFloat<&ArcPath::sweep, &ArcPath::SetSweep>(kPropertyArcSweep),
};

const PropertyDescriptor* ArcPath::findProperty(PropertyId id) const {
  if (const PropertyDescriptor* entry = findPropertyIn(kProperties, id)) return entry;
  return PathCurve::findProperty(id);
}

// The control points are made at the first read.
ArcPath::ArcPath() { requestRebuild(); }

ArcPath::~ArcPath() = default;

bool ArcPath::IsKindOf(ClassCode code) const { return code == kClassArcPath || PathCurve::IsKindOf(code); }

void ArcPath::CopyFrom(const ObjectBase& other) {
  // The base copy comes first and marks the samples stale. The numbers are then assigned directly,
  // so the frozen check in the setters does not apply to copying.
  PathCurve::CopyFrom(other);
  if (!other.IsKindOf(kClassArcPath)) return;
  const auto& arc = static_cast<const ArcPath&>(other);
  mSegments = arc.mSegments;
  mRadius = arc.mRadius;
  mSweep = arc.mSweep;
}

bool ArcPath::IsPropertyWritable(PropertyId id) const {
  // The test covers a range of ids, so an id placed between these two falls under the same rule:
  // not writable while frozen.
  if (id >= kPropertyArcSegments && id <= kPropertyArcSweep) return !isFrozen();
  return PathCurve::IsPropertyWritable(id);
}

void ArcPath::SetSegments(int segments) {
  // A frozen arc ignores the call without reporting it; the same holds for the other parameter
  // setters.
  if (isFrozen()) return;
  BeginChange(pathchange::kParameter);
  mSegments = std::clamp(segments, kMinSegments, kMaxSegments);
  EndChange();
}

void ArcPath::SetRadius(float radius) {
  if (isFrozen()) return;
  BeginChange(pathchange::kParameter);
  mRadius = radius;
  EndChange();
}

void ArcPath::SetSweep(float sweep) {
  if (isFrozen()) return;
  BeginChange(pathchange::kParameter);
  // Limits the arc to one full turn in either direction; a sweep of 7 is stored as 2 pi, about
  // 6.283.
  mSweep = clampedFloat(sweep, -kTwoPi, kTwoPi);
  EndChange();
}

ResultCode ArcPath::WriteBody(BinaryStreamWriter& writer) {
  ResultCode result = PathCurve::WriteBody(writer);
  if (!Failed(result)) result = writer.WriteInt32(mSegments);
  const float values[2] = {mRadius, mSweep};
  if (!Failed(result)) result = writeFloats(writer, values, 2);
  return result;
}

ResultCode ArcPath::ReadBody(BinaryStreamReader& reader) {
  ResultCode result = PathCurve::ReadBody(reader);
  if (Failed(result)) return result;
  std::int32_t segments = 0;
  float values[2] = {0.0f, 0.0f};
  result = reader.ReadInt32(&segments);
  if (!Failed(result)) result = readFloats(reader, values, 2);
  if (Failed(result)) return result;
  // Infinite or undefined numbers fail the read before the arc's own fields change, though the
  // base part has already been replaced. The segment count and sweep are merely clamped.
  if (!std::isfinite(values[0]) || !std::isfinite(values[1])) {
    reader.markFailed();
    return kReadFailed;
  }
  mSegments = std::clamp<std::int32_t>(segments, kMinSegments, kMaxSegments);
  mRadius = values[0];
  mSweep = clampedFloat(values[1], -kTwoPi, kTwoPi);
  return kOk;
}

// --- RectanglePath --------------------------------------------------------------------------------

const PropertyDescriptor RectanglePath::kProperties[] = {
    rectangleFloat<&RectanglePath::width, &RectanglePath::SetWidth>(kPropertyRectangleWidth),
    rectangleFloat<&RectanglePath::height, &RectanglePath::SetHeight>(kPropertyRectangleHeight),
};

const PropertyDescriptor* RectanglePath::findProperty(PropertyId id) const {
  if (const PropertyDescriptor* entry = findPropertyIn(kProperties, id)) return entry;
  return PathCurve::findProperty(id);
}

// Requests the first build, as the arc does, so a new rectangle gets its control points without a
// setter being called.
RectanglePath::RectanglePath() { requestRebuild(); }

RectanglePath::~RectanglePath() = default;

bool RectanglePath::IsKindOf(ClassCode code) const {
  return code == kClassRectanglePath || PathCurve::IsKindOf(code);
}

void RectanglePath::CopyFrom(const ObjectBase& other) {
  PathCurve::CopyFrom(other);
  if (!other.IsKindOf(kClassRectanglePath)) return;
  const auto& rectangle = static_cast<const RectanglePath&>(other);
  mWidth = rectangle.mWidth;
  mHeight = rectangle.mHeight;
}

bool RectanglePath::IsPropertyWritable(PropertyId id) const {
  if (id == kPropertyRectangleWidth || id == kPropertyRectangleHeight) return !isFrozen();
  return PathCurve::IsPropertyWritable(id);
}

void RectanglePath::SetWidth(float width) {
  if (isFrozen()) return;
  BeginChange(pathchange::kParameter);
  // Stored without a range check, so zero and negative widths are kept as given.
  mWidth = width;
  EndChange();
}

void RectanglePath::SetHeight(float height) {
  if (isFrozen()) return;
  BeginChange(pathchange::kParameter);
  mHeight = height;
  EndChange();
}

ResultCode RectanglePath::WriteBody(BinaryStreamWriter& writer) {
  const ResultCode result = PathCurve::WriteBody(writer);
  if (Failed(result)) return result;
  const float values[2] = {mWidth, mHeight};
  return writeFloats(writer, values, 2);
}

ResultCode RectanglePath::ReadBody(BinaryStreamReader& reader) {
  ResultCode result = PathCurve::ReadBody(reader);
  if (Failed(result)) return result;
  float values[2] = {0.0f, 0.0f};
  result = readFloats(reader, values, 2);
  if (Failed(result)) return result;
  // Both numbers must be finite; sign and size are not restricted, in line with the setters.
  if (!std::isfinite(values[0]) || !std::isfinite(values[1])) {
    reader.markFailed();
    return kReadFailed;
  }
  mWidth = values[0];
  mHeight = values[1];
  return kOk;
}

}  // namespace kestrane
