/*
 * Implements the base node of the scene: it holds one transform, an optional anchor-point set,
 * flag bits, transparency and a text label, and a group class adds just its own class code. Links
 * run through user lists: a node registers as a user of its transform and its set, while its own
 * users include the nodes that hold it, which the ancestor queries walk upward. SetMovableObject
 * changes the movable flag, the set and the world's anchored list together. Loading takes two
 * passes, because ReadLinks needs the flags from ReadBody to know whether a set reference follows.
 * Detach undoes these links before the base class detaches.
 */
#include "scene/SpatialNode.h"

#include "behaviours/AnchorPointSet.h"
#include "behaviours/BoxOperations.h"
#include "core/BinaryStream.h"
#include "render/HelperGeometry.h"
#include "render/Renderer.h"
#include "render/TextRasterizer.h"
#include "scene/AttributeBase.h"
#include "scene/Camera.h"
#include "scene/Transform.h"
#include "world/Universe.h"

#include <cmath>
#include <cstring>

namespace kestrane {

namespace {

constexpr DisplayUnitCode kUnitLength = 1;
constexpr DisplayUnitCode kUnitScale = 8;

// The font of label rasters (text kind 1).
constexpr int kLabelFont = 1;

SpatialNode& asNode(ObjectBase& object) { return static_cast<SpatialNode&>(object); }

ResultCode getFlag(ObjectBase& object, std::uint8_t bit, ValueVariant* out) {
  out->setBool((asNode(object).nodeFlags() & bit) != 0);
  return kOk;
}

ResultCode getVector(Vector3 value, ValueVariant* out) {
  out->SetVector3(value);
  return kOk;
}

// Travel limits as a pair of properties.
ResultCode getTravel(ObjectBase& object, bool plus, ValueVariant* out) {
  Vector3 first;
  Vector3 second;
  // The result is not checked: when no limits are found both vectors hold -1 in each component, so
  // the property then reads (-1, -1, -1).
  asNode(object).GetTravelLimits(&first, &second);
  out->SetVector3(plus ? second : first);
  return kOk;
}

}  // namespace

// Each row pairs a property id with its type, attributes, getter and setter; a null setter marks a
// value that is derived and cannot be assigned. The lambdas capture nothing, so they work on
// whichever object is passed in, and asNode casts it unchecked: a row must be used with a
// SpatialNode.
const PropertyDescriptor SpatialNode::kProperties[] = {
    {kPropertyVisible, ValueType::kBool, 0,
     [](ObjectBase& object, int, ValueVariant* out) { return getFlag(object, kFlagVisible, out); },
     [](ObjectBase& object, int, const ValueVariant& value) {
       asNode(object).SetVisibleFlag(value.asBool());
       return kOk;
     }},
    {kPropertySmoothLines, ValueType::kBool, 0,
     [](ObjectBase& object, int, ValueVariant* out) { return getFlag(object, kFlagSmoothLines, out); },
     [](ObjectBase& object, int, const ValueVariant& value) {
       asNode(object).SetSmoothLinesFlag(value.asBool());
       return kOk;
     }},
    {kPropertyDrawnInFrame, ValueType::kBool, kPropertyComputed,
     [](ObjectBase& object, int, ValueVariant* out) {
       out->setBool((asNode(object).drawState() & kDrawnInFrame) != 0);
       return kOk;
     },
     nullptr},
    {kPropertyNodeFlagBit1, ValueType::kBool, 0,
     [](ObjectBase& object, int, ValueVariant* out) { return getFlag(object, kFlagBit1, out); },
     [](ObjectBase& object, int, const ValueVariant& value) {
       asNode(object).SetNodeFlagBit1(value.asBool());
       return kOk;
     }},
    {kPropertyScaledSize, ValueType::kVector3, kPropertyComputed,
     [](ObjectBase& object, int, ValueVariant* out) {
       return getVector(asNode(object).scaledSize(), out);
     },
     nullptr},
    {kPropertyNodeFlagBit4, ValueType::kBool, 0,
     [](ObjectBase& object, int, ValueVariant* out) { return getFlag(object, kFlagBit4, out); },
     [](ObjectBase& object, int, const ValueVariant& value) {
       asNode(object).SetNodeFlagBit4(value.asBool());
       return kOk;
     }},
    {kPropertyNodeFlagBit5, ValueType::kBool, 0,
     [](ObjectBase& object, int, ValueVariant* out) { return getFlag(object, kFlagBit5, out); },
     [](ObjectBase& object, int, const ValueVariant& value) {
       asNode(object).SetNodeFlagBit5(value.asBool());
       return kOk;
     }},
    {kPropertyCentreOffset, ValueType::kVector3, kPropertyComputed,
     [](ObjectBase& object, int, ValueVariant* out) {
       return getVector(asNode(object).centreOffset(), out);
     },
     nullptr},
    {kPropertyCentre, ValueType::kVector3, kPropertyComputed,
     [](ObjectBase& object, int, ValueVariant* out) {
       return getVector(asNode(object).centre(), out);
     },
     nullptr},
    {kPropertyFreeTravelPlus, ValueType::kVector3, kPropertyComputed,
     [](ObjectBase& object, int, ValueVariant* out) { return getTravel(object, true, out); }, nullptr},
    {kPropertyFreeTravelMinus, ValueType::kVector3, kPropertyComputed,
     [](ObjectBase& object, int, ValueVariant* out) { return getTravel(object, false, out); }, nullptr},
    {kPropertyMovableObjectFlag, ValueType::kBool, kPropertyComputed,
     [](ObjectBase& object, int, ValueVariant* out) { return getFlag(object, kFlagMovableObject, out); },
     [](ObjectBase& object, int, const ValueVariant& value) {
       // Goes through setMovableFromProperty and not SetMovableObject, because switching the flag
       // off by property depends on the state of the world.
       asNode(object).setMovableFromProperty(value.asBool());
       return kOk;
     }},
    {kPropertyTransparency, ValueType::kFloat, 0,
     [](ObjectBase& object, int, ValueVariant* out) {
       out->setFloat(asNode(object).transparency());
       return kOk;
     },
     [](ObjectBase& object, int, const ValueVariant& value) {
       asNode(object).SetTransparency(value.asFloat());
       return kOk;
     }},
    {kPropertyEffectiveTransparency, ValueType::kFloat, kPropertyComputed,
     [](ObjectBase& object, int, ValueVariant* out) {
       out->setFloat(asNode(object).GetEffectiveTransparency());
       return kOk;
     },
     nullptr},
};

SpatialNode::SpatialNode() = default;

// The qualified call runs this class's Detach and no override, so a derived class has to release
// what it adds in its own destructor.
SpatialNode::~SpatialNode() { SpatialNode::Detach(); }

bool SpatialNode::IsKindOf(ClassCode code) const {
  return code == kClassSpatialNode || LinkedObject::IsKindOf(code);
}

const PropertyDescriptor* SpatialNode::findProperty(PropertyId id) const {
  // The node's own table is searched first, so an entry here hides one with the same id in the
  // base class.
  if (const PropertyDescriptor* entry = findPropertyIn(kProperties, id)) return entry;
  return LinkedObject::findProperty(id);
}

DisplayUnitCode SpatialNode::GetDisplayUnit(PropertyId id) const {
  if (id == kPropertyScaledSize) return kUnitScale;
  if (id == kPropertyCentreOffset || id == kPropertyCentre) return kUnitLength;
  // The node's other properties stop here with no unit; without this test their ids would be
  // passed on to the base class as if they were unknown here.
  if (findPropertyIn(kProperties, id) != nullptr) return kDisplayUnitNone;
  return LinkedObject::GetDisplayUnit(id);
}

// Null both for a node without an owner and for an owner that is no universe, so callers test the
// result before using it.
Universe* SpatialNode::universe() const {
  UniverseServices* services = owner();
  return services != nullptr ? services->asUniverse() : nullptr;
}

// --- object operations ------------------------------------------------------------------------

void SpatialNode::releaseChild(SpatialNode*) {}

// Walks the holders from the last to the first, then drops the transform, the movable state, the
// set and the label. The base class detaches last, since the steps before it still use the user
// list and the owner.
void SpatialNode::Detach() {
  // Each holder takes the node out of its children, and so off the holder
  // list; an entry that a holder leaves is dropped here, so the walk ends.
  while (userCount() > 0) {
    // The count is taken before releaseChild, which may already shorten the list. If the list is
    // no shorter afterwards, the entry is removed here, so each round takes off at least one user
    // and the loop cannot spin on a holder that does nothing.
    const int count = userCount();
    ObjectBase* holder = userAt(count - 1);
    if (holder != nullptr && holder->IsSpatialNode()) static_cast<SpatialNode*>(holder)->releaseChild(this);
    if (userCount() >= count) {
      // The holder is looked up again because its position may have changed during releaseChild;
      // if it is no longer found, the last entry goes instead, which still makes progress.
      const int index = findUser(holder);
      RemoveUserAt(index >= 0 ? index : userCount() - 1);
    }
  }
  SetTransform(nullptr);
  SetMovableObject(false);
  // SetMovableObject returns at once when the flag is already clear, so a set that is still
  // attached is released separately. After a normal switch-off the pointer is null and this does
  // nothing.
  releaseAnchorPoints();
  freeLabel();
  LinkedObject::Detach();
}

void SpatialNode::DropDynamicProperties() {
  // Being movable counts as a dynamic property here, so the anchor set is given up along with the
  // flag.
  SetMovableObject(false);
  LinkedObject::DropDynamicProperties();
}

// --- family operations -----------------------------------------------------------------------

void SpatialNode::CopyFromWithTransform(const SpatialNode& source, Transform* transform) {
  // Calls ObjectBase directly, skipping LinkedObject, and leaves the current transform in place
  // when none is passed.
  ObjectBase::CopyFrom(source);
  CopyNodeState(source);
  if (transform != nullptr) SetTransform(transform);
}

void SpatialNode::GetBoundingBox(int, BoundingBox* out) {
  const BoundingBox* box = GetLocalBoundingBox();
  if (box != nullptr) {
    *out = *box;
  } else {
    out->SetEmpty();
  }
}

// The mark lives in mDrawState, not in mFlags, so WriteBody does not store it. HasMarkedHolder
// reads it from the nodes above.
void SpatialNode::SetMarked(bool marked) {
  mDrawState = marked ? static_cast<std::uint8_t>(mDrawState | kDrawStateMarked)
                      : static_cast<std::uint8_t>(mDrawState & ~kDrawStateMarked);
}

void SpatialNode::Draw(RenderContext&, Renderer&) {}

void SpatialNode::SetNodeFlagBit5(bool on) { setFlag(kFlagBit5, on); }

// The depth tells where the effective value comes from: above 0 it was handed down by a holder and
// SetTransparency must leave it alone, while 0 lets the node's own value apply.
void SpatialNode::SetInheritedTransparency(float value, int depth) {
  mEffectiveTransparency = value;
  mTransparencyDepth = depth;
}

void SpatialNode::ClearInheritedTransparency() {
  mEffectiveTransparency = 0.0f;
  mTransparencyDepth = 0;
}

// --- operations ------------------------------------------------------------------------------------

void SpatialNode::SetTransform(Transform* transform) {
  // The change is announced even when the same transform is set again.
  MarkChanged();
  if (transform != mTransform && mTransform != nullptr) {
    const int index = mTransform->findUser(this);
    if (index >= 0) mTransform->RemoveUserAt(index);
  }
  mTransform = transform;
  // The user entry is added only if it is missing, so setting the same transform twice does not
  // list the node twice, and one removal is enough later.
  if (transform != nullptr && transform->findUser(this) < 0) transform->AddUser(this, nullptr);
  // A negative distance marks the cache as empty. Change counters of two different transforms may
  // happen to be equal, so comparing them alone would not reveal the swap.
  mCameraDistance = -1.0f;
}

void SpatialNode::transformGone(Transform* transform) {
  if (transform == nullptr) return;
  if (transform == mTransform) {
    SetTransform(nullptr);
    return;
  }
  // For a transform the node no longer uses, just the leftover user entry is removed; the current
  // transform stays.
  const int index = transform->findUser(this);
  if (index >= 0) transform->RemoveUserAt(index);
}

// Returns the whole flag byte after the change, not the state of the one bit.
std::uint8_t SpatialNode::setFlag(std::uint8_t bit, bool on) {
  mFlags = on ? static_cast<std::uint8_t>(mFlags | bit) : static_cast<std::uint8_t>(mFlags & ~bit);
  return mFlags;
}

std::uint8_t SpatialNode::SetVisibleFlag(bool on) { return setFlag(kFlagVisible, on); }
std::uint8_t SpatialNode::SetNodeFlagBit1(bool on) { return setFlag(kFlagBit1, on); }
std::uint8_t SpatialNode::SetSmoothLinesFlag(bool on) { return setFlag(kFlagSmoothLines, on); }
std::uint8_t SpatialNode::SetNodeFlagBit4(bool on) { return setFlag(kFlagBit4, on); }

void SpatialNode::setDrawnInFrame(bool drawn) {
  mDrawState = drawn ? static_cast<std::uint8_t>(mDrawState | kDrawnInFrame)
                     : static_cast<std::uint8_t>(mDrawState & ~kDrawnInFrame);
}

// Does nothing if the flag already has the wanted value. An unregistered node, or one without a
// universe, has just its flag changed when switched on; no set is created for it then.
void SpatialNode::SetMovableObject(bool on) {
  if (isMovableObject() == on) return;
  Universe* world = tableIndex() != kNotRegistered ? universe() : nullptr;
  // The node leaves the anchored list while its old flag and set are still in place, and is
  // offered to the list again at the end, in both directions, so that the list sees the new state.
  if (world != nullptr) world->RemoveAnchoredObject(this);
  if (!on) releaseAnchorPoints();
  setFlag(kFlagMovableObject, on);
  if (on && mAnchorPoints == nullptr && world != nullptr) {
    // A node made movable at run time gets a selectable obstacle record.
    ObjectBase* object = world->CreateAttribute(kClassAnchorPointSet);
    if (auto* set = dynamic_cast<AnchorPointSet*>(object)) {
      set->SetSelectableAndObstacle();
      // The set is placed at the node's own table index. If the world does not take it, it is
      // deleted and the node stays movable without a set, which is why other methods test
      // mAnchorPoints as well as the flag.
      if (world->AddAttributeAt(set, tableIndex())) {
        mAnchorPoints = set;
        set->AddUser(this, nullptr);
        set->SetOwner(this);
      } else {
        world->DeleteObject(set);
      }
    } else if (object != nullptr) {
      // An object of another class than the one asked for cannot serve as the set, so it is handed
      // back to the world for deletion.
      world->DeleteObject(object);
    }
  }
  if (world != nullptr) world->AddAnchoredObject(this);
}

// Switching on is always passed through. Switching off is ignored unless the node has a universe
// with an external input handler.
void SpatialNode::setMovableFromProperty(bool on) {
  if (!on) {
    Universe* world = universe();
    if (world == nullptr || !world->HasExternalInputHandler()) return;
  }
  SetMovableObject(on);
}

void SpatialNode::releaseAnchorPoints() {
  AttributeBase* set = mAnchorPoints;
  if (set == nullptr) return;
  // The member is cleared first, so a nested call during the removal finds nothing left to
  // release.
  mAnchorPoints = nullptr;
  const int index = set->findUser(this);
  if (index >= 0) set->RemoveUserAt(index);
  // The set sits in the world's attribute list: it goes through the world's
  // deletion, which takes it off that list (a set the world deletes first
  // simply drops out of the queue).
  if (Universe* world = universe()) world->QueueDeletion(set);
}

// Clamps to 0..1 and keeps the node's own value apart from the effective one. For example 1.7 is
// stored as 1 and -0.2 as 0. The negated comparison catches NaN, which fails every ordered
// comparison and would otherwise pass both limits.
void SpatialNode::SetTransparency(float value) {
  if (!(value >= 0.0f)) value = 0.0f;  // NaN too
  if (value > 1.0f) value = 1.0f;
  if (FloatsEqual(value, mTransparency)) return;
  mTransparency = value;
  // A value handed down from a holder stays in force; the node's own value is already stored but
  // does not change the effective one.
  if (mTransparencyDepth > 0) return;
  if (value > 0.0f) {
    SetInheritedTransparency(value, 0);
  } else {
    ClearInheritedTransparency();
  }
}

void SpatialNode::freeLabel() {
  mLabelRaster.reset();
  mLabelText.reset();
}

// Replaces the label; null or empty text just removes the old one. The text is kept even if
// rasterizing fails, and DrawLabel then draws nothing because there is no raster.
void SpatialNode::SetLabelText(const char* text) {
  freeLabel();
  if (text == nullptr || text[0] == '\0') return;
  const std::size_t length = std::strlen(text);
  mLabelText = std::make_unique<char[]>(length + 1);
  std::memcpy(mLabelText.get(), text, length + 1);
  auto raster = std::make_unique<TextRasterizer>();
  if (raster->RasterizeWithFont(kLabelFont, mLabelText.get()) == kOk && raster->bits() != nullptr) {
    mLabelRaster = std::move(raster);
  }
}

// Gives the node's position on the view plane. It returns false without a camera or transform, or
// when the point cannot be mapped, and the outputs are then left untouched.
bool SpatialNode::labelAnchor(RenderContext& context, Renderer&, float* outX, float* outY) {
  if (context.camera == nullptr || mTransform == nullptr) return false;
  Vector3 mapped;
  if (!context.camera->MapToViewPlane(mTransform->GetPosition(), &mapped)) return false;
  *outX = mapped.x;
  *outY = mapped.y;
  return true;
}

void SpatialNode::DrawLabel(RenderContext& context, Renderer& renderer) {
  const TextRasterizer* raster = mLabelRaster.get();
  if (raster == nullptr || mLabelText == nullptr) return;
  float x = 0.0f;
  float y = 0.0f;
  if (!labelAnchor(context, renderer, &x, &y)) return;
  PixelRect viewport;
  renderer.GetViewport(&viewport);
  // Half the viewport is the pixel count per unit, as the view plane spans two units each way: at
  // 800 x 600 one pixel is 1/400 wide and 1/300 high.
  const float hw = static_cast<float>(viewport.width()) / 2.0f;
  const float hh = static_cast<float>(viewport.height()) / 2.0f;
  const float tw = static_cast<float>(raster->width());
  const float th = static_cast<float>(raster->height());
  if (tw <= 0.0f || th <= 0.0f || !(hw > 0.0f) || !(hh > 0.0f)) return;
  // Not zero, since SetLabelText keeps no empty text; the division below relies on this.
  const float n = static_cast<float>(std::strlen(mLabelText.get()));
  // Half the mean character width, used as the side margin. With 4 characters, a raster 40 pixels
  // wide and hw = 400, l = 20 / 1600 = 0.0125, or 5 pixels. The rectangle becomes 40 + 2 * 5 = 50
  // pixels wide.
  const float l = (tw / 2.0f) / (hw * n);
  const float p = 1.0f / hh;
  // Shifts the rectangle down by the raster's origin plus one pixel. With hh = 300, yOrigin 3 and
  // height 15, it runs from y - 5/300 to y + 12/300: 17 pixels, the text height and one pixel more
  // at each edge.
  const float m = p * (static_cast<float>(raster->yOrigin()) + 1.0f);
  DrawOverlayRectangle(renderer, x - l, y - p - m, x + l + tw / hw, y + p - m + p * th, 1, true, true,
                       mLabelTextColor, mLabelBackgroundColor);
  renderer.SetColor(mLabelTextColor);
  DrawTextBitmapOnLayer(renderer, raster, x, y, 2);
}

float SpatialNode::GetDistanceToCamera(Camera* camera) {
  if (camera == nullptr || mTransform == nullptr || camera->transform() == nullptr) return 0.0f;
  const Transform* eye = camera->transform();
  // The cached distance holds for one camera and one state of both transforms. A different camera,
  // or a changed counter on either side, forces a new calculation, so movement must raise the
  // counter to be noticed here.
  if (mCameraDistance < 0.0f || mDistanceCamera != camera || mCameraCounter != eye->changeCounter() ||
      mNodeCounter != mTransform->changeCounter()) {
    mCameraDistance = Distance(eye->GetPosition(), mTransform->GetPosition());
    mCameraCounter = eye->changeCounter();
    mNodeCounter = mTransform->changeCounter();
    mDistanceCamera = camera;
  }
  return mCameraDistance;
}

// Returns whether limits were found. On failure both outputs are -1 in each component, also when
// the clearance calculation has already written to them, which is why they are reset after it.
bool SpatialNode::GetTravelLimits(Vector3* first, Vector3* second) {
  *first = {-1.0f, -1.0f, -1.0f};
  *second = {-1.0f, -1.0f, -1.0f};
  // Path motions answer first once they are part of the build; a movable
  // obstacle answers the room its anchored neighbours leave it.
  if (!isVisible()) return false;
  Universe* world = universe();
  PointerArray* objects = world != nullptr ? world->GetAnchoredObjects() : nullptr;
  if (objects == nullptr) return false;
  if (ComputeObstacleClearance(this, *objects, world->GetSnapTolerance(), first, second)) return true;
  *first = {-1.0f, -1.0f, -1.0f};
  *second = {-1.0f, -1.0f, -1.0f};
  return false;
}

// Searches all holders upward, first the direct ones and then, through each node among them, the
// levels above. The depth limit ends the recursion even if nodes hold each other in a ring.
bool SpatialNode::isHeldBy(const ObjectBase* object, int depth) const {
  if (object == nullptr || depth > kMaxHolderDepth) return false;
  for (int i = 0; i < userCount(); ++i) {
    const ObjectBase* holder = userAt(i);
    if (holder == object) return true;
  }
  for (int i = 0; i < userCount(); ++i) {
    const ObjectBase* holder = userAt(i);
    if (holder != nullptr && holder->IsSpatialNode() &&
        static_cast<const SpatialNode*>(holder)->isHeldBy(object, depth + 1)) {
      return true;
    }
  }
  return false;
}

bool SpatialNode::IsHeldBy(const ObjectBase* object) const { return isHeldBy(object, 0); }

// Follows only the first holder at each level, unlike isHeldBy, which tries them all. The walk
// ends at a holder that is no spatial node, and the node's own mark is not tested.
bool SpatialNode::HasMarkedHolder() const {
  const ObjectBase* holder = firstHolder();
  for (int depth = 0; holder != nullptr && depth <= kMaxHolderDepth; ++depth) {
    if (!holder->IsSpatialNode()) return false;
    const SpatialNode* node = static_cast<const SpatialNode*>(holder);
    if ((node->mDrawState & kDrawStateMarked) != 0) return true;
    holder = node->firstHolder();
  }
  return false;
}

void SpatialNode::CopyNodeState(const SpatialNode& source) {
  if (&source == this) return;
  mStoredInteger = source.mStoredInteger;
  // The movable bit is left out of the mask because it must change together with the set and the
  // anchored list; bit 5 goes through its own setter.
  constexpr std::uint8_t kCopied = kFlagVisible | kFlagBit1 | kFlagSmoothLines | kFlagBit4;
  mFlags = static_cast<std::uint8_t>((mFlags & ~kCopied) | (source.mFlags & kCopied));
  SetNodeFlagBit5((source.mFlags & kFlagBit5) != 0);
  // Copying can switch movability on but not off: a source that is not movable leaves this node as
  // it is.
  if (source.isMovableObject()) {
    SetMovableObject(true);
    // SetMovableObject comes first because it may create the set that is filled here. An
    // unregistered node may still have none, and then just the flag is taken over.
    if (mAnchorPoints != nullptr && source.mAnchorPoints != nullptr) {
      mAnchorPoints->SubstituteFrom(*source.mAnchorPoints);
    }
  }
}

// Takes over the source's state but keeps this node's own transform.
void SpatialNode::SubstituteNodeFrom(const SpatialNode& source) {
  ObjectBase::CopyFrom(source);
  CopyNodeState(source);
}

// --- computed properties ---------------------------------------------------------------------

Vector3 SpatialNode::scaledSize() {
  const BoundingBox* box = GetLocalBoundingBox();
  if (box == nullptr || mTransform == nullptr) return {};
  Vector3 size;
  box->GetSize(&size);
  size.MultiplyComponents(mTransform->GetScale());
  // A negative scale mirrors the box, so the signs are removed: size (2, 4, 6) with scale (-1,
  // 0.5, 1) gives (2, 2, 6).
  return {std::fabs(size.x), std::fabs(size.y), std::fabs(size.z)};
}

Vector3 SpatialNode::centre() {
  const BoundingBox* box = GetLocalBoundingBox();
  if (box == nullptr || mTransform == nullptr) return {};
  Vector3 c;
  box->GetCenter(&c);
  mTransform->TransformPoint(&c);
  return c;
}

// The distance from the transform's position to the box centre, after transformation. With a local
// centre of (1, 0, 0), position (5, 0, 0), no rotation and unit scale, centre is (6, 0, 0) and the
// offset (1, 0, 0).
Vector3 SpatialNode::centreOffset() {
  if (GetLocalBoundingBox() == nullptr || mTransform == nullptr) return {};
  return centre().minus(mTransform->GetPosition());
}

// --- record ------------------------------------------------------------------------------------------

ResultCode SpatialNode::WriteBody(BinaryStreamWriter& writer) {
  ResultCode result = LinkedObject::WriteBody(writer);
  if (Failed(result)) return result;
  result = writer.WriteSizedInt(4, static_cast<std::uint32_t>(mStoredInteger));
  if (Failed(result)) return result;
  result = writer.WriteByte(mFlags);
  if (Failed(result)) return result;
  return writeFloat(writer, mTransparency);
}

ResultCode SpatialNode::ReadBody(BinaryStreamReader& reader) {
  ResultCode result = LinkedObject::ReadBody(reader);
  if (Failed(result)) return result;
  std::int32_t stored = 0;
  result = reader.ReadSizedInt(4, &stored);
  if (Failed(result)) return result;
  mStoredInteger = stored;
  // Older streams hold packed booleans in place of the flag byte: three up to version 3.0.14, five
  // up to 3.0.35. Reading the wrong number would shift everything that follows.
  if (reader.IsNotNewerThan(3, 0, 35)) {
    bool visible = false;
    bool smooth = false;
    bool notPickable = false;
    bool bit4 = false;
    bool bit5 = false;
    const bool three = reader.IsNotNewerThan(3, 0, 14);
    result = three ? reader.ReadPackedBools3(&visible, &smooth, &notPickable)
                   : reader.ReadPackedBools5(&visible, &smooth, &notPickable, &bit4, &bit5);
    if (Failed(result)) return result;
    setFlag(kFlagVisible, visible);
    setFlag(kFlagSmoothLines, smooth);
    // The old format stores the opposite sense, so a stored true clears bit 1.
    setFlag(kFlagBit1, !notPickable);
    if (!three) {
      setFlag(kFlagBit4, bit4);
      SetNodeFlagBit5(bit5);
    }
  } else {
    std::uint8_t flags = 0;
    result = reader.ReadByte(&flags);
    if (Failed(result)) return result;
    // Bit 3 comes with its set in the links pass.
    mFlags = flags;
  }
  // Versions 3.0.36 to 3.0.42 have the flag byte but no transparency; for all streams before
  // 3.0.43 the node keeps the value it has.
  if (reader.IsVersionAtLeast(3, 0, 43)) {
    float transparency = 0.0f;
    result = readFloat(reader, &transparency);
    if (Failed(result)) return result;
    SetTransparency(transparency);
  }
  return kOk;
}

ResultCode SpatialNode::WriteLinks(BinaryStreamWriter& writer) {
  UniverseServices* table = owner();
  if (table == nullptr) return kWriteFailed;
  ResultCode result = table->WriteObjectRef(writer, mTransform);
  if (Failed(result)) return result;
  // The set reference is written only for a movable node. ReadLinks makes the same test on the
  // flag restored by ReadBody, so both sides agree on the number of references.
  if (isMovableObject()) {
    result = table->WriteObjectRef(writer, mAnchorPoints);
    if (Failed(result)) return result;
  }
  return kOk;
}

ResultCode SpatialNode::ReadLinks(BinaryStreamReader& reader) {
  UniverseServices* table = owner();
  if (table == nullptr) return kReadFailed;
  ObjectBase* object = nullptr;
  ResultCode result = table->ReadObjectRef(reader, kClassTransform, &object);
  if (Failed(result)) return result;
  // The class is checked before the static_cast below, because the reference comes from the stream
  // and the cast itself checks nothing.
  if (object == nullptr || !object->IsKindOf(kClassTransform)) return kReadFailed;
  SetTransform(static_cast<Transform*>(object));
  if (isMovableObject()) {
    object = nullptr;
    result = table->ReadObjectRef(reader, kClassAnchorPointSet, &object);
    if (Failed(result)) return result;
    if (object == nullptr || !object->IsKindOf(kClassAnchorPointSet) ||
        !object->IsKindOf(kClassAttributeBase)) {
      return kReadFailed;
    }
    AttributeBase* set = static_cast<AttributeBase*>(object);
    if (set != mAnchorPoints) {
      // A set read from a stream belongs to the world's attribute list:
      // the node only forgets a previous one.
      if (mAnchorPoints != nullptr) {
        const int index = mAnchorPoints->findUser(this);
        if (index >= 0) mAnchorPoints->RemoveUserAt(index);
      }
      mAnchorPoints = set;
      if (set->findUser(this) < 0) set->AddUser(this, nullptr);
    }
    // Done even when the set was already attached, so that its owner is this node in either case.
    if (auto* anchors = dynamic_cast<AnchorPointSet*>(set)) anchors->SetOwner(this);
    // Listing the node again stores its anchor slot on the set it now has.
    if (Universe* world = tableIndex() != kNotRegistered ? universe() : nullptr) world->AddAnchoredObject(this);
  }
  return kOk;
}

// --- GroupNode -----------------------------------------------------------------------------------------

GroupNode::GroupNode() = default;

GroupNode::~GroupNode() = default;

// The test goes up the class chain, so a group also answers to the SpatialNode code and to
// whatever LinkedObject accepts.
bool GroupNode::IsKindOf(ClassCode code) const {
  return code == kClassGroupNode || SpatialNode::IsKindOf(code);
}

}  // namespace kestrane
