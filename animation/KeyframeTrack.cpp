/*
 * Keeps an animation track's keys as owned pointers in strictly rising time order, and reads and
 * writes them. Lookup by binary search, the start and end times and the moving of keys all rest on
 * that order, so AppendKey, SetKeyTime and ReadBody refuse a time that would break it. Each change
 * of the key list is followed by an update of the tangents near it, and of the loop tangents when
 * it lies near either end. The key classes at the end share one record layout: time and
 * sourceIndex first, and the value only when sourceIndex is negative.
 */
#include "animation/KeyframeTrack.h"

#include "core/BinaryStream.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <new>

namespace kestrane {

namespace {

KeyframeTrack& asTrack(ObjectBase& object) { return static_cast<KeyframeTrack&>(object); }

// One decimal, half away from zero.
float roundToTenth(float t) {
  // Half a unit is added away from zero and the rest cut off: 1.26 gives 12.6, then 13.1, then 13
  // and so 1.3; -0.25 gives -2.5, then -3 and so -0.3.
  const double scaled = static_cast<double>(t) * 10.0;
  return static_cast<float>(std::trunc(scaled + (scaled < 0.0 ? -0.5 : 0.5)) * 0.1);
}

// A key record holds at least its time and sourceIndex.
constexpr std::uint64_t kSmallestKeyRecord = 8;

}  // namespace

// --- TrackBase ---------------------------------------------------------------------------

bool TrackBase::IsKindOf(ClassCode code) const { return code == 131 || ResourceBase::IsKindOf(code); }

// --- Keyframe ----------------------------------------------------------------------------

bool Keyframe::IsKindOf(ClassCode code) const { return code == kClassKeyframe || TypedObject::IsKindOf(code); }

// The derived keys call this first and add their own fields after it, so the order here is the
// start of every key record.
ResultCode Keyframe::Write(BinaryStreamWriter& writer) {
  const ResultCode result = writeFloat(writer, time);
  if (Failed(result)) return result;
  return writer.WriteInt32(sourceIndex);
}

ResultCode Keyframe::Read(BinaryStreamReader& reader) {
  const ResultCode result = readFloat(reader, &time);
  if (Failed(result)) return result;
  return reader.ReadInt32(&sourceIndex);
}

// Decides for the derived Read whether a value follows in the stream. Any negative index becomes
// -1 and the value is the key's own. With an index of 0 or more no value was written, so the key's
// value is set to its default and the caller must stop reading.
bool Keyframe::ownsValueAfterRead() {
  if (sourceIndex < 0) {
    sourceIndex = -1;
    return true;
  }
  InitValue(false);
  return false;
}

// --- KeyframeTrack -----------------------------------------------------------------------

const PropertyDescriptor KeyframeTrack::kProperties[] = {
    {kPropertyKeyTime, ValueType::kFloat, kPropertyList,
     [](ObjectBase& o, int index, ValueVariant* out) {
       out->setFloat(asTrack(o).KeyTime(index));
       return kOk;
     },
     [](ObjectBase& o, int index, const ValueVariant& v) {
       // Times set through the property are rounded to a tenth: 1.26 is stored as 1.3. A time that
       // another key already has gives kNothingDone.
       return asTrack(o).SetKeyTime(index, v.asFloat(), true) ? kOk : kNothingDone;
     }},
    {kPropertyTrackTension, ValueType::kFloat, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setFloat(asTrack(o).tension());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asTrack(o).SetTension(v.asFloat());
       return kOk;
     }},
};

KeyframeTrack::KeyframeTrack() = default;

KeyframeTrack::~KeyframeTrack() { KeyframeTrack::Detach(); }

bool KeyframeTrack::IsKindOf(ClassCode code) const {
  return code == kClassKeyframeTrack || TrackBase::IsKindOf(code);
}

const PropertyDescriptor* KeyframeTrack::findProperty(PropertyId id) const {
  if (const PropertyDescriptor* entry = findPropertyIn(kProperties, id)) return entry;
  return TrackBase::findProperty(id);
}

void KeyframeTrack::Detach() {
  ClearKeys();
  TrackBase::Detach();
}

float KeyframeTrack::GetStartTime() const { return mKeys.empty() ? 0.0f : mKeys.front()->time; }

float KeyframeTrack::GetEndTime() const { return mKeys.empty() ? 0.0f : mKeys.back()->time; }

// The span between the first and last key, not the last key's time: keys at 2 and 5 give 3, and a
// single key gives 0.
float KeyframeTrack::GetDuration() const {
  return mKeys.empty() ? 0.0f : mKeys.back()->time - mKeys.front()->time;
}

int KeyframeTrack::PropertyElementCountOf(PropertyId id) const {
  // The range test needs the key time and key value ids to stay consecutive. Any other id counts
  // as one element.
  if (id >= kPropertyKeyTimeValue && id <= kPropertyKeyValue) return keyCount();
  return 1;
}

void KeyframeTrack::MarkKey(int index, bool on) {
  if (index >= 0 && index < keyCount()) keyAt(index)->flagged = on ? 1 : 0;
}

bool KeyframeTrack::IsKeyMarked(int index) const {
  return index >= 0 && index < keyCount() && keyAt(index)->flagged != 0;
}

bool KeyframeTrack::IsKeyIndexValid(PropertyId id, int index) const {
  return id >= kPropertyKeyTimeValue && id <= kPropertyKeyValue && index >= 0 && index < keyCount();
}

// Gives the last key at or before t, or -1 when t lies before the first key or there are no keys.
// With keys at 0, 1 and 2, 1.5 gives 1 and 9 gives 2. The negated comparison sends NaN to -1 as
// well.
int KeyframeTrack::FindKey(float t) {
  const int count = keyCount();
  if (count == 0 || !(t >= mKeys.front()->time)) return -1;
  // The cached index may be left over from a longer or differently ordered list. It is brought
  // into range and then checked against the key times, so an outdated one costs a search but never
  // gives a wrong key.
  int i = mSearchCache;
  if (i < 0 || i >= count) i = 0;
  // Sequential play: the cached key or the next one.
  for (int probe = i; probe <= i + 1 && probe < count; ++probe) {
    if (t >= mKeys[probe]->time && (probe == count - 1 || t < mKeys[probe + 1]->time)) {
      mSearchCache = probe;
      return probe;
    }
  }
  // Finds the first key later than t, so the wanted key is the one before it. The test at the top
  // has made sure that the first key is not later than t, so the result is at least 0.
  const auto after = std::upper_bound(mKeys.begin(), mKeys.end(), t,
                                      [](float value, const Keyframe* key) { return value < key->time; });
  mSearchCache = static_cast<int>(after - mKeys.begin()) - 1;
  return mSearchCache;
}

bool KeyframeTrack::SetKeyTime(int index, float t, bool snap) {
  const int count = keyCount();
  if (index < 0 || index >= count || !std::isfinite(t)) return false;
  // Clamping and rounding come before the comparisons, so the order is checked with the time that
  // will really be stored.
  if (t < 0.0f) t = 0.0f;
  if (snap) t = roundToTenth(t);
  const float prev = index > 0 ? KeyTime(index - 1) : -FLT_MAX;
  const float next = index < count - 1 ? KeyTime(index + 1) : FLT_MAX;
  // Still strictly between its neighbours, so the key keeps its index and nothing has to be moved.
  if (prev < t && t < next) {
    keyAt(index)->time = t;
    return true;
  }
  // The key leaves its place. Its neighbours in the new place are looked up while it still stands
  // in the list with its old time; a time equal to another key's is refused before anything has
  // changed.
  const int j = FindKey(t);
  const float below = j >= 0 ? KeyTime(j) : -FLT_MAX;
  const float above = j + 1 < count ? KeyTime(j + 1) : FLT_MAX;
  if (!(below < t && t < above)) return false;
  Keyframe* key = keyAt(index);
  key->time = t;
  mKeys.erase(mKeys.begin() + index);
  // Erasing the key shifts those after it down by one. With keys at 0, 1, 2, 3, moving index 0 to
  // 2.5 finds j = 2 and inserts at 2, giving 1, 2, 2.5, 3. Moving index 3 to 0.5 finds j = 0 and
  // inserts at 1, giving 0, 0.5, 1, 2.
  const int final = j < index ? j + 1 : j;
  mKeys.insert(mKeys.begin() + final, key);
  if (final != index) KeyMoved(index, final);
  return true;
}

// Runs after the list is in its new order. References to the key's elements follow it under all
// three ids, then the tangents are renewed at the place it left and the place it reached.
void KeyframeTrack::KeyMoved(int from, int to) {
  for (PropertyId id : {kPropertyKeyTimeValue, kPropertyKeyTime, kPropertyKeyValue}) MoveReferrerIndex(id, from, to);
  // A key moved down pushes the gap it left up by one: from 3 to 1, the keys that became
  // neighbours are on either side of index 4, not 3.
  UpdateAfterRemove(to < from ? from + 1 : from);
  UpdateAfterInsert(to);
}

void KeyframeTrack::SetTension(float value) {
  if (!(value >= 0.0f)) value = 0.0f;  // NaN too
  if (value > 1.0f) value = 1.0f;
  // Compared after the clamping, so setting 5 on a track already at 1 does not recompute every
  // tangent.
  if (value == mTension) return;
  mTension = value;
  UpdateAll();
}

void KeyframeTrack::ClearKeys() {
  // An empty list that still has reserved storage goes on, so that the swap below frees it.
  if (mKeys.empty() && mKeys.capacity() == 0) return;
  std::vector<Keyframe*> keys;
  // mKeys is emptied before any key is released, so code reached by the releases or the
  // notifications sees a track without keys and not pointers to deleted ones.
  keys.swap(mKeys);
  for (Keyframe* key : keys) {
    key->ReleaseValue();
    DeleteKey(key);
  }
  mSearchCache = 0;
  NotifyPropertyChanged(kPropertyKeyTimeValue);
  NotifyPropertyChanged(kPropertyKeyTime);
  NotifyPropertyChanged(kPropertyKeyValue);
}

// In loop mode the first and last key count as the same point, so the step back from index 0 skips
// the last key: with 4 keys it gives 2. Modes 0, 1, 4 and 5 stop at the first key; any other mode
// gives the index itself.
int KeyframeTrack::PrevKeyIndex(int index, int mode) const {
  const int count = keyCount();
  switch (mode) {
    case kEndLoop:
      if (index > 0) return index - 1;
      return count > 1 ? count - 2 : 0;
    case 3:
      return index;
    case 0:
    case 1:
    case 4:
    case 5:
      return std::max(index - 1, 0);
    default:
      return index;
  }
}

// The mirror of PrevKeyIndex: in loop mode the last of 4 keys is followed by index 1, not 0. The
// modes that stop at the last key need a track with keys, since a count of 0 would give -1.
int KeyframeTrack::NextKeyIndex(int index, int mode) const {
  const int count = keyCount();
  switch (mode) {
    case kEndLoop:
      if (index < count - 1) return index + 1;
      return count > 1 ? 1 : 0;
    case 3:
      return index;
    case 0:
    case 1:
    case 4:
    case 5:
      return std::min(index + 1, count - 1);
    default:
      return index;
  }
}

// For a key changed in place. Its neighbours are renewed too, and the loop tangents only when the
// key is near an end: with 6 keys, index 0 renews the loop-out, 5 the loop-in, 1 and 4 both, and 2
// and 3 neither.
void KeyframeTrack::UpdateAround(int i) {
  const int count = keyCount();
  if (i < 0 || i >= count) return;
  UpdateTangent(i);
  if (i > 0) UpdateTangent(i - 1);
  if (i < count - 1) UpdateTangent(i + 1);
  if (i == 1 || i >= count - 2) UpdateLoopInTangent();
  if (i <= 1 || i == count - 2) UpdateLoopOutTangent();
}

// Here i is the new key's index, with the key already in the list. With 6 keys, an insert at 2 or
// 3 leaves the loop tangents alone; nearer either end both are renewed.
void KeyframeTrack::UpdateAfterInsert(int i) {
  const int count = keyCount();
  if (i >= 0 && i < count) UpdateTangent(i);
  if (i > 0 && i - 1 < count) UpdateTangent(i - 1);
  if (i >= 0 && i < count - 1) UpdateTangent(i + 1);
  if (!(1 < i && i < count - 2 && count > 3)) {
    UpdateLoopInTangent();
    UpdateLoopOutTangent();
  }
}

// Here i is the index the removed key had, so i - 1 and i are the keys that have become
// neighbours. The count is the one after the removal: with 5 keys left, only a gap at 2 or 3 skips
// the loop tangents.
void KeyframeTrack::UpdateAfterRemove(int i) {
  const int count = keyCount();
  if (i > 0 && i - 1 < count) UpdateTangent(i - 1);
  if (i >= 0 && i < count) UpdateTangent(i);
  if (!(1 < i && i < count - 1 && count > 2)) {
    UpdateLoopInTangent();
    UpdateLoopOutTangent();
  }
}

void KeyframeTrack::UpdateAll() {
  for (int i = 0; i < keyCount(); ++i) UpdateTangent(i);
  UpdateLoopInTangent();
  UpdateLoopOutTangent();
}

// Adds at the end only: null for a time that is not finite or not later than the last key's, or
// when no key can be created. The track owns the returned key, and ClearKeys deletes it. The
// tangents are computed while the key still has its default value, before the caller can fill in
// another.
Keyframe* KeyframeTrack::AppendKey(float t) {
  if (!std::isfinite(t) || (!mKeys.empty() && !(t > mKeys.back()->time))) return nullptr;
  Keyframe* key = CreateKey();
  if (key == nullptr) return nullptr;
  key->InitValue(false);
  key->time = t;
  mKeys.push_back(key);
  UpdateAfterInsert(keyCount() - 1);
  return key;
}

ResultCode KeyframeTrack::WriteBody(BinaryStreamWriter& writer) {
  // Goes straight to ObjectBase, past the resource base. ReadBody does the same, and the two must
  // stay alike.
  ResultCode result = ObjectBase::WriteBody(writer);
  if (Failed(result)) return result;
  // Clamped because the field is written with 10 as its largest value, the same limit that the
  // reader is given.
  result = writer.WriteSizedInt(10, static_cast<std::uint32_t>(std::clamp(mStoredKind, 0, 10)));
  if (Failed(result)) return result;
  result = writeFloat(writer, mTension);
  if (Failed(result)) return result;
  result = writer.WriteInt32(keyCount());
  if (Failed(result)) return result;
  for (Keyframe* key : mKeys) {
    result = key->Write(writer);
    if (Failed(result)) return result;
  }
  return kOk;
}

ResultCode KeyframeTrack::ReadBody(BinaryStreamReader& reader) {
  // Whatever fails below, the track holds no keys it did not read whole.
  ClearKeys();
  ResultCode result = ObjectBase::ReadBody(reader);
  if (Failed(result)) return result;
  // The header goes into locals, so a failure up to the count check leaves the stored kind and the
  // tension as they were.
  std::uint32_t kind = 0;
  float tension = 0.0f;
  std::int32_t count = 0;
  result = reader.ReadSizedInt(10, &kind);
  if (Failed(result)) return result;
  result = readFloat(reader, &tension);
  if (Failed(result)) return result;
  result = reader.ReadInt32(&count);
  if (Failed(result)) return result;
  // Checked before the reserve below, so a damaged count cannot ask for a huge block: 1000 keys
  // need at least 8000 bytes in the stream.
  if (count < 0 || !reader.canRead(static_cast<std::uint64_t>(count), kSmallestKeyRecord)) {
    reader.markFailed();
    return kReadFailed;
  }
  mStoredKind = static_cast<int>(std::min<std::uint32_t>(kind, 10));
  // The setter's limits hold for a stored tension too; one that is not a
  // number leaves the class's own.
  if (std::isfinite(tension)) mTension = std::clamp(tension, 0.0f, 1.0f);
  mKeys.reserve(static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i) {
    Keyframe* key = CreateKey();
    if (key == nullptr) {
      result = kReadFailed;
      break;
    }
    // Added before it is read, so that ClearKeys also frees a key whose reading fails half way.
    mKeys.push_back(key);
    result = key->Read(reader);
    if (Failed(result)) break;
    // Equal times are refused as well as falling ones, since FindKey and SetKeyTime expect
    // strictly rising times. The first key has nothing before it to compare with.
    const bool ordered = std::isfinite(key->time) && (i == 0 || key->time > mKeys[i - 1]->time);
    if (!ordered) {
      result = kReadFailed;
      break;
    }
  }
  if (Failed(result)) {
    reader.markFailed();
    ClearKeys();
    return result;
  }
  // Done only when all keys are in, as the tangents of a key depend on its neighbours.
  for (int i = 0; i < keyCount(); ++i) UpdateTangent(i);
  UpdateLoopInTangent();
  UpdateLoopOutTangent();
  return kOk;
}

// --- keys --------------------------------------------------------------------------------

bool FloatKey::IsKindOf(ClassCode code) const { return code == 143 || Keyframe::IsKindOf(code); }
// A shared key keeps whatever value it has; the tangents are not touched in either case.
void FloatKey::InitValue(bool shared) {
  Keyframe::InitValue(shared);
  if (!shared) value = 0.0f;
}
// The tangents belong to the key even when its value does not, so they come before the value and
// are always written: 16 bytes for a key with a source index, 20 for one with its own value.
ResultCode FloatKey::Write(BinaryStreamWriter& writer) {
  ResultCode result = Keyframe::Write(writer);
  if (Failed(result)) return result;
  result = writeFloat(writer, inTangent);
  if (Failed(result)) return result;
  result = writeFloat(writer, outTangent);
  if (Failed(result) || sourceIndex >= 0) return result;
  return writeFloat(writer, value);
}
ResultCode FloatKey::Read(BinaryStreamReader& reader) {
  ResultCode result = Keyframe::Read(reader);
  if (Failed(result)) return result;
  result = readFloat(reader, &inTangent);
  if (Failed(result)) return result;
  result = readFloat(reader, &outTangent);
  // The tangents have been read by now in both cases; only the value depends on the answer.
  if (Failed(result) || !ownsValueAfterRead()) return result;
  return readFloat(reader, &value);
}

bool BoolKey::IsKindOf(ClassCode code) const { return code == 144 || Keyframe::IsKindOf(code); }
void BoolKey::InitValue(bool shared) {
  Keyframe::InitValue(shared);
  if (!shared) value = false;
}
ResultCode BoolKey::Write(BinaryStreamWriter& writer) {
  const ResultCode result = Keyframe::Write(writer);
  // A bool key has no tangents, so with a source index its record ends after the base fields.
  if (Failed(result) || sourceIndex >= 0) return result;
  return writer.WriteBool(value);
}
ResultCode BoolKey::Read(BinaryStreamReader& reader) {
  const ResultCode result = Keyframe::Read(reader);
  if (Failed(result) || !ownsValueAfterRead()) return result;
  return reader.ReadBool(&value);
}

bool IntKey::IsKindOf(ClassCode code) const { return code == 145 || Keyframe::IsKindOf(code); }
void IntKey::InitValue(bool shared) {
  Keyframe::InitValue(shared);
  if (!shared) value = 0;
}
ResultCode IntKey::Write(BinaryStreamWriter& writer) {
  const ResultCode result = Keyframe::Write(writer);
  if (Failed(result) || sourceIndex >= 0) return result;
  return writer.WriteInt32(value);
}
ResultCode IntKey::Read(BinaryStreamReader& reader) {
  const ResultCode result = Keyframe::Read(reader);
  // The short circuit matters: ownsValueAfterRead changes the key, so it runs only after the base
  // fields were read whole.
  if (Failed(result) || !ownsValueAfterRead()) return result;
  return reader.ReadInt32(&value);
}

bool RotationKey::IsKindOf(ClassCode code) const { return code == 146 || Keyframe::IsKindOf(code); }
void RotationKey::InitValue(bool shared) {
  Keyframe::InitValue(shared);
  if (!shared) value = std::make_unique<Rotation>();
}
void RotationKey::ReleaseValue() {
  Keyframe::ReleaseValue();
  value.reset();
}
// A key without a rotation answers with one shared default, so callers need no null test and the
// reference stays valid.
const Rotation& RotationKey::rotation() const {
  static const Rotation kIdentity;
  return value ? *value : kIdentity;
}
ResultCode RotationKey::Write(BinaryStreamWriter& writer) {
  const ResultCode result = Keyframe::Write(writer);
  if (Failed(result) || sourceIndex >= 0) return result;
  // Written through rotation(), so an own value that was never set still fills its place in the
  // record and the fields after it stay aligned.
  return rotation().Write(writer);
}
ResultCode RotationKey::Read(BinaryStreamReader& reader) {
  const ResultCode result = Keyframe::Read(reader);
  if (Failed(result) || !ownsValueAfterRead()) return result;
  // The rotation may be missing after ReleaseValue or on a key never initialised. One that exists
  // is read over in place.
  if (!value) value = std::make_unique<Rotation>();
  return value->Read(reader);
}

bool Vector2Key::IsKindOf(ClassCode code) const { return code == 147 || Keyframe::IsKindOf(code); }
void Vector2Key::InitValue(bool shared) {
  Keyframe::InitValue(shared);
  if (!shared) value = Vector2();
}
ResultCode Vector2Key::Write(BinaryStreamWriter& writer) {
  const ResultCode result = Keyframe::Write(writer);
  if (Failed(result) || sourceIndex >= 0) return result;
  const float v[2] = {value.x, value.y};
  return writeFloats(writer, v, 2);
}
ResultCode Vector2Key::Read(BinaryStreamReader& reader) {
  ResultCode result = Keyframe::Read(reader);
  if (Failed(result) || !ownsValueAfterRead()) return result;
  float v[2] = {};
  result = readFloats(reader, v, 2);
  // Assigned even when the read failed, so the result, and not the value, tells the caller whether
  // the key can be used.
  value = Vector2(v[0], v[1]);
  return result;
}

bool Vector3Key::IsKindOf(ClassCode code) const { return code == 148 || Keyframe::IsKindOf(code); }
void Vector3Key::InitValue(bool shared) {
  Keyframe::InitValue(shared);
  if (!shared) value = Vector3();
}
ResultCode Vector3Key::Write(BinaryStreamWriter& writer) {
  const ResultCode result = Keyframe::Write(writer);
  // A source index of 0 counts as shared too; only a negative one has the vector written after it.
  if (Failed(result) || sourceIndex >= 0) return result;
  return value.Write(writer);
}
ResultCode Vector3Key::Read(BinaryStreamReader& reader) {
  const ResultCode result = Keyframe::Read(reader);
  if (Failed(result) || !ownsValueAfterRead()) return result;
  return value.Read(reader);
}

bool VertexDataKey::IsKindOf(ClassCode code) const { return code == 149 || Keyframe::IsKindOf(code); }
void VertexDataKey::InitValue(bool shared) {
  Keyframe::InitValue(shared);
  // Clearing keeps the storage for reuse, while ReleaseValue swaps with an empty vector to give
  // the memory back.
  if (!shared) points.clear();
}
void VertexDataKey::ReleaseValue() {
  Keyframe::ReleaseValue();
  std::vector<Vector3>().swap(points);
}
ResultCode VertexDataKey::Write(BinaryStreamWriter& writer) {
  ResultCode result = Keyframe::Write(writer);
  if (Failed(result) || sourceIndex >= 0) return result;
  // The result is tested at the top of the loop, so a failed count stops before the first point,
  // and with no points the count's own result is returned.
  result = writer.WriteInt32(pointCount());
  for (const Vector3& p : points) {
    if (Failed(result)) return result;
    result = p.Write(writer);
  }
  return result;
}
ResultCode VertexDataKey::Read(BinaryStreamReader& reader) {
  ResultCode result = Keyframe::Read(reader);
  if (Failed(result) || !ownsValueAfterRead()) return result;
  std::int32_t count = 0;
  result = reader.ReadInt32(&count);
  if (Failed(result)) return result;
  // A point takes 12 bytes, three floats, so 100 points need 1200 bytes left in the stream. Tested
  // before the resize, which would otherwise trust any count.
  if (count < 0 || !reader.canRead(static_cast<std::uint64_t>(count), 12)) {
    reader.markFailed();
    return kReadFailed;
  }
  points.resize(static_cast<std::size_t>(count));
  for (Vector3& p : points) {
    result = p.Read(reader);
    // The list keeps its full size here, with the points not reached left as they were. The
    // track's ReadBody then discards all its keys.
    if (Failed(result)) return result;
  }
  return kOk;
}

bool ColorKey::IsKindOf(ClassCode code) const { return code == 150 || Keyframe::IsKindOf(code); }
void ColorKey::InitValue(bool shared) {
  Keyframe::InitValue(shared);
  if (!shared) {
    // The default colour goes through Clamp as well, so a fresh key starts within the limits that
    // Clamp sets.
    value = RgbaColor();
    value.Clamp();
  }
}
ResultCode ColorKey::Write(BinaryStreamWriter& writer) {
  const ResultCode result = Keyframe::Write(writer);
  if (Failed(result) || sourceIndex >= 0) return result;
  // Red, green, blue, alpha is the stored order, and Read assigns the four floats back in the same
  // order.
  const float v[4] = {value.r, value.g, value.b, value.a};
  return writeFloats(writer, v, 4);
}
ResultCode ColorKey::Read(BinaryStreamReader& reader) {
  ResultCode result = Keyframe::Read(reader);
  if (Failed(result) || !ownsValueAfterRead()) return result;
  float v[4] = {};
  result = readFloats(reader, v, 4);
  value.r = v[0];
  value.g = v[1];
  value.b = v[2];
  value.a = v[3];
  return result;
}

}  // namespace kestrane
