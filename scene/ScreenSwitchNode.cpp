/*
 * Holds a list of entries, each a transform with a depth factor and a mark, and reports the
 * cursor's place in the viewport; it draws nothing itself. The three lists are parallel by index
 * but may differ in length while loading: ReadBody appends the factors and ReadLinks then supplies
 * their transforms. Each transform held has this node among its users, and takeEntry is the common
 * way out that undoes this. Detach and RemoveEntry then hand the transform to the world for
 * deletion, while transformGone only forgets one that is already going.
 */
#include "scene/ScreenSwitchNode.h"

#include "core/BinaryStream.h"
#include "core/Vector3.h"
#include "render/Renderer.h"
#include "scene/Transform.h"
#include "world/CursorObject.h"
#include "world/Universe.h"

#include <cstddef>

namespace kestrane {

namespace {

// Unchecked cast: the table using it is reached through this class's findProperty, so the object
// must be a ScreenSwitchNode.
ScreenSwitchNode& asSwitch(ObjectBase& object) { return static_cast<ScreenSwitchNode&>(object); }

// The cursor pixel, y from the top; false without a cursor object.
bool cursorPixel(Universe* universe, int* outX, int* outY) {
  // The outputs are written only on success, so callers set their own starting values.
  if (universe == nullptr || universe->GetCursor() == nullptr) return false;
  CursorObject* cursor = universe->GetCursor()->asCursorObject();
  if (cursor == nullptr) return false;
  *outX = cursor->x();
  *outY = cursor->y();
  return true;
}

}  // namespace

// DepthFactor is a list property, so its accessors pass the entry index on. An index outside the
// list reads as 0 and is ignored on writing, and both still answer kOk.
const PropertyDescriptor ScreenSwitchNode::kProperties[] = {
    {kPropertyDepthFactor, ValueType::kFloat, kPropertyList,
     [](ObjectBase& o, int entry, ValueVariant* out) {
       out->setFloat(asSwitch(o).depthFactor(entry));
       return kOk;
     },
     [](ObjectBase& o, int entry, const ValueVariant& v) {
       asSwitch(o).setDepthFactor(entry, v.asFloat());
       return kOk;
     }},
    {kPropertyCursorPosition, ValueType::kVector2, kPropertyComputed,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->SetVector2(asSwitch(o).CursorPosition());
       return kOk;
     },
     nullptr},
};

// Ids missing from the own table are looked up among the shape node's properties.
const PropertyDescriptor* ScreenSwitchNode::findProperty(PropertyId id) const {
  if (const PropertyDescriptor* entry = findPropertyIn(kProperties, id)) return entry;
  return ShapeNode::findProperty(id);
}

ScreenSwitchNode::ScreenSwitchNode() = default;

// Entries are released here, while the lists still exist; the qualified call names this class's
// version.
ScreenSwitchNode::~ScreenSwitchNode() { ScreenSwitchNode::Detach(); }

bool ScreenSwitchNode::IsKindOf(ClassCode code) const {
  return code == kClassScreenSwitchNode || ShapeNode::IsKindOf(code);
}

void ScreenSwitchNode::Detach() {
  // The transforms go through the world's deletion queue: a section that is
  // unloaded detaches all its objects before it deletes any, and an entry's
  // transform is one of them (one the world deletes first drops out of the
  // queue).
  Universe* world = universe();
  // The lists can differ in length when links were not read, so the loop runs until both are empty
  // and takes the last index of the longer one. With 3 factors and 1 transform it takes indices 2,
  // 1 and 0, and only the last yields a transform.
  while (!mDepthFactors.empty() || !mTransforms.empty()) {
    const int last = static_cast<int>(mDepthFactors.size() > mTransforms.size() ? mDepthFactors.size()
                                                                               : mTransforms.size()) - 1;
    // The user entry is gone before the transform is queued, so its later deletion has no entry of
    // this node left to notify.
    Transform* gone = takeEntry(last);
    if (gone != nullptr && world != nullptr) world->QueueDeletion(gone);
  }
  ShapeNode::Detach();
}

void ScreenSwitchNode::Draw(RenderContext&, Renderer&) {}

// The same transform may stand in several entries, and each is dropped with its own notice. The
// pointers returned by takeEntry are ignored because the transform is already being deleted.
void ScreenSwitchNode::transformGone(Transform* gone) {
  if (gone == nullptr) return;
  // Going backwards keeps the lower indices valid after an erase. For a transform in entries 1 and
  // 3, entry 3 goes first and entry 1 is still at its place.
  for (int i = static_cast<int>(mTransforms.size()) - 1; i >= 0; --i) {
    if (mTransforms[static_cast<std::size_t>(i)] != gone) continue;
    takeEntry(i);
    NotifyPropertyChangedAt(kPropertyDepthFactor, i);
  }
  // A user entry of the transform that the own transform does not hold.
  if (transform() != gone) {
    const int index = gone->findUser(this);
    if (index >= 0) gone->RemoveUserAt(index);
    return;
  }
  // Reached only when the node's own transform is the one going; the shape node then handles that
  // link.
  ShapeNode::transformGone(gone);
}

// --- entries -----------------------------------------------------------------------------------

Transform* ScreenSwitchNode::entryTransform(int index) const {
  // Null covers an index out of range as well as an entry whose transform has not been supplied.
  if (index < 0 || index >= static_cast<int>(mTransforms.size())) return nullptr;
  return mTransforms[static_cast<std::size_t>(index)];
}

float ScreenSwitchNode::depthFactor(int index) const {
  if (index < 0 || index >= static_cast<int>(mDepthFactors.size())) return 0.0f;
  return mDepthFactors[static_cast<std::size_t>(index)];
}

// An existing factor is replaced without a change notice; the list does not grow.
void ScreenSwitchNode::setDepthFactor(int index, float value) {
  if (index < 0 || index >= static_cast<int>(mDepthFactors.size())) return;
  mDepthFactors[static_cast<std::size_t>(index)] = value;
}

// Erases the index from each list long enough to have it, and removes one user entry, matching the
// one added when the entry joined. The transform is not deleted: the caller decides its fate. An
// index out of range changes nothing and gives null.
Transform* ScreenSwitchNode::takeEntry(int index) {
  Transform* taken = nullptr;
  const auto at = static_cast<std::size_t>(index);
  if (index >= 0 && at < mTransforms.size()) {
    taken = mTransforms[at];
    mTransforms.erase(mTransforms.begin() + index);
  }
  if (index >= 0 && at < mDepthFactors.size()) mDepthFactors.erase(mDepthFactors.begin() + index);
  if (index >= 0 && at < mMarks.size()) mMarks.erase(mMarks.begin() + index);
  if (taken != nullptr) {
    const int user = taken->findUser(this);
    if (user >= 0) taken->RemoveUserAt(user);
  }
  return taken;
}

void ScreenSwitchNode::deleteTransform(Transform* gone) {
  if (gone == nullptr) return;
  // Without a universe nothing can delete it: the node only lets go.
  if (Universe* world = universe()) world->DeleteAttribute(gone);
}

// The entry is taken out first and its transform deleted afterwards, so the lists never hold a
// deleted pointer. Detach differs in that it queues the deletion. The notice comes last and names
// the index the entry had.
void ScreenSwitchNode::RemoveEntry(int index) {
  const int longer = static_cast<int>(mDepthFactors.size() > mTransforms.size() ? mDepthFactors.size()
                                                                                : mTransforms.size());
  if (index < 0 || index >= longer) return;
  deleteTransform(takeEntry(index));
  NotifyPropertyChangedAt(kPropertyDepthFactor, index);
}

// The factor list sets the common length. With 2 factors and no transforms yet, two nulls are
// added first, so the new entry is index 2 in all three lists. A null transform is accepted and
// joins no users.
bool ScreenSwitchNode::AddEntry(Transform* entry, float factor) {
  // The arrays are brought to one length first.
  mTransforms.resize(mDepthFactors.size(), nullptr);
  mMarks.resize(mDepthFactors.size(), 0);
  mTransforms.push_back(entry);
  mDepthFactors.push_back(factor);
  mMarks.push_back(0);
  if (entry != nullptr) entry->AddUser(this, nullptr);
  return true;
}

// --- properties --------------------------------------------------------------------------------

int ScreenSwitchNode::PropertyElementCountOf(PropertyId id) const {
  return id == kPropertyDepthFactor ? entryCount() : 1;
}

// Marks of DepthFactor are kept per entry; other properties use the shape node's marks, where the
// entry index plays no part. An index outside the list is ignored.
void ScreenSwitchNode::MarkProperty(PropertyId id, int entry) {
  if (id != kPropertyDepthFactor) {
    ShapeNode::MarkProperty(id);
    return;
  }
  if (entry >= 0 && entry < static_cast<int>(mMarks.size())) mMarks[static_cast<std::size_t>(entry)] = 1;
}

void ScreenSwitchNode::UnmarkProperty(PropertyId id, int entry) {
  if (id != kPropertyDepthFactor) {
    ShapeNode::UnmarkProperty(id);
    return;
  }
  if (entry >= 0 && entry < static_cast<int>(mMarks.size())) mMarks[static_cast<std::size_t>(entry)] = 0;
}

// An entry outside the list counts as unmarked.
bool ScreenSwitchNode::IsPropertyMarked(PropertyId id, int entry) const {
  if (id != kPropertyDepthFactor) return ShapeNode::IsPropertyMarked(id);
  return entry >= 0 && entry < static_cast<int>(mMarks.size()) && mMarks[static_cast<std::size_t>(entry)] != 0;
}

// Gives fractions of the viewport with y turned to run upwards. In a viewport of 800 by 600, the
// cursor pixel (200, 150) gives (0.25, 0.75). Without a cursor or a viewport size the default
// vector is returned.
Vector2 ScreenSwitchNode::CursorPosition() const {
  Universe* world = universe();
  int x = 0;
  int y = 0;
  if (!cursorPixel(world, &x, &y)) return Vector2();
  int width = 0;
  int height = 0;
  world->GetViewportSize(&width, &height);
  if (width <= 0 || height <= 0) return Vector2();
  return Vector2(static_cast<float>(x) / static_cast<float>(width),
                 static_cast<float>(height - y) / static_cast<float>(height));
}

// The outputs stay untouched when this answers false, which happens without a cursor object or
// with an empty viewport.
bool ScreenSwitchNode::labelAnchor(RenderContext&, Renderer& renderer, float* outX, float* outY) {
  int x = 0;
  int y = 0;
  if (!cursorPixel(universe(), &x, &y)) return false;
  PixelRect viewport;
  renderer.GetViewport(&viewport);
  const float width = static_cast<float>(viewport.width());
  const float height = static_cast<float>(viewport.height());
  // The anchor lies 5 pixels right of and 5 above the cursor, mapped to -1..1 with y upwards. For
  // 800 by 600 and the cursor at (395, 305) it is pixel (400, 300), which gives (0, 0).
  if (!(width > 0.0f) || !(height > 0.0f)) return false;
  *outX = (static_cast<float>(x) + 5.0f) * 2.0f / width - 1.0f;
  *outY = -((static_cast<float>(y) - 5.0f) * 2.0f / height - 1.0f);
  return true;
}

// --- record ------------------------------------------------------------------------------------

ResultCode ScreenSwitchNode::WriteBody(BinaryStreamWriter& writer) {
  ResultCode result = ShapeNode::WriteBody(writer);
  if (Failed(result)) return result;
  // The count comes before the factors; WriteLinks repeats it so that ReadLinks can compare the
  // two.
  result = writer.WriteInt32(entryCount());
  for (int i = 0; i < entryCount() && !Failed(result); ++i) result = writeFloat(writer, depthFactor(i));
  return Failed(result) ? result : kOk;
}

ResultCode ScreenSwitchNode::ReadBody(BinaryStreamReader& reader) {
  ResultCode result = ShapeNode::ReadBody(reader);
  // Set after the shape node's body and before the error test, so the flag is on whatever that
  // body held or however it ended.
  SetVisibleFlag(true);
  if (Failed(result)) return result;
  std::int32_t n = 0;
  result = reader.ReadInt32(&n);
  if (Failed(result)) return result;
  // Each factor takes 4 bytes, so the count is checked against the bytes left before any list
  // grows. With 10 bytes left, at most 2 entries are accepted.
  if (n < 0 || n > reader.Remaining() / 4) return kReadFailed;
  mBodyCount = n;
  if (n > 0) {
    // New factors go behind existing ones. The transform list is brought only to the old length,
    // so the new entries have no transform until ReadLinks.
    const std::size_t start = mDepthFactors.size();
    mTransforms.resize(start, nullptr);
    mDepthFactors.resize(start + static_cast<std::size_t>(n), 0.0f);
    mMarks.resize(start + static_cast<std::size_t>(n), 0);
    for (int i = 0; i < n; ++i) {
      result = readFloat(reader, &mDepthFactors[start + static_cast<std::size_t>(i)]);
      if (Failed(result)) return result;
    }
  }
  return kOk;
}

ResultCode ScreenSwitchNode::WriteLinks(BinaryStreamWriter& writer) {
  ResultCode result = ShapeNode::WriteLinks(writer);
  if (Failed(result)) return result;
  UniverseServices* table = owner();
  if (table == nullptr) return kWriteFailed;
  result = writer.WriteInt32(entryCount());
  // Transforms go out in entry order, since ReadLinks pairs them with the factors by position
  // alone.
  for (int i = 0; i < entryCount() && !Failed(result); ++i) result = table->WriteObjectRef(writer, entryTransform(i));
  return Failed(result) ? result : kOk;
}

ResultCode ScreenSwitchNode::ReadLinks(BinaryStreamReader& reader) {
  ResultCode result = ShapeNode::ReadLinks(reader);
  if (Failed(result)) return result;
  UniverseServices* table = owner();
  if (table == nullptr) return kReadFailed;
  std::int32_t n = 0;
  result = reader.ReadInt32(&n);
  if (Failed(result)) return result;
  // The body gave the entries; the links must name as many transforms.
  if (n != mBodyCount || n > reader.Remaining() / 4 || static_cast<std::size_t>(n) > mDepthFactors.size()) {
    return kReadFailed;
  }
  // The entries from the last body are at the end of the list: with 5 factors and n = 3 they start
  // at index 2, and earlier entries keep their transforms.
  const std::size_t start = mDepthFactors.size() - static_cast<std::size_t>(n);
  mTransforms.resize(mDepthFactors.size(), nullptr);
  for (int i = 0; i < n; ++i) {
    ObjectBase* object = nullptr;
    result = table->ReadObjectRef(reader, kClassTransform, &object);
    if (Failed(result) || object == nullptr || !object->IsKindOf(kClassTransform)) {
      // A failure here leaves the transforms read so far in place with their user entries, so
      // Detach can still release them.
      return Failed(result) ? result : kReadFailed;
    }
    auto* entry = static_cast<Transform*>(object);
    mTransforms[start + static_cast<std::size_t>(i)] = entry;
    entry->AddUser(this, nullptr);
  }
  // The count is used up, so another links record with entries needs a new body before it.
  mBodyCount = 0;
  return kOk;
}

}  // namespace kestrane
