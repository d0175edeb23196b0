/*
 * Keeps the data of a selection as a scene node: owned links to the members, id texts, highlight
 * settings, an optional material and a box around the members. The property table exposes the
 * counts and texts read-only and the switches and colour read-write, through the accessors of the
 * class. The material is tied in two ways, by a link held here and by this group's entry in the
 * material's user list, and SetMaterial and leaveMaterial keep the two in step. The body record
 * carries the switches and the colour, the link record the material. Detach undoes links and
 * material before the base detaches.
 */
#include "scene/SelectableGroup.h"

#include "core/BinaryStream.h"
#include "scene/AttributeBase.h"
#include "scene/Material.h"
#include "scene/Transform.h"
#include "world/SelectionSet.h"

namespace kestrane {

namespace {

// The cast is unchecked: the table below must be used with SelectableGroup objects, which holds
// because findProperty is the way its entries are handed out.
SelectableGroup& asSelection(ObjectBase& object) { return static_cast<SelectableGroup&>(object); }

ResultCode getText(const OwnString& text, ValueVariant* out) {
  // An empty text reads as the empty string, not as no text.
  out->SetText(text.textOrEmpty());
  return kOk;
}

// Tests the kind before the cast, so a null target or an object of another kind gives null and
// callers need a single check.
AttributeBase* asAttribute(ObjectBase* object) {
  return object != nullptr && object->IsKindOf(kClassAttributeBase) ? static_cast<AttributeBase*>(object)
                                                                    : nullptr;
}

}  // namespace

// Each entry holds id, value type, flags, getter and setter. Computed entries have a null setter,
// and the unnamed int, the element index, is ignored because these properties have one value each.
const PropertyDescriptor SelectableGroup::kProperties[] = {
    {kPropertyMemberCount, ValueType::kInt, kPropertyComputed,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setInt(asSelection(o).memberCount());
       return kOk;
     },
     nullptr},
    {kPropertyMemberIds, ValueType::kString, kPropertyComputed,
     [](ObjectBase& o, int, ValueVariant* out) { return getText(asSelection(o).memberIds(), out); }, nullptr},
    {kPropertyAddedIds, ValueType::kString, kPropertyComputed,
     [](ObjectBase& o, int, ValueVariant* out) { return getText(asSelection(o).addedIds(), out); }, nullptr},
    {kPropertyRemovedIds, ValueType::kString, kPropertyComputed,
     [](ObjectBase& o, int, ValueVariant* out) { return getText(asSelection(o).removedIds(), out); }, nullptr},
    {kPropertyShowGroupBox, ValueType::kBool, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setBool(asSelection(o).showGroupBox());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asSelection(o).setShowGroupBox(v.asBool());
       return kOk;
     }},
    {kPropertyShowMemberBoxes, ValueType::kBool, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setBool(asSelection(o).showMemberBoxes());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asSelection(o).setShowMemberBoxes(v.asBool());
       return kOk;
     }},
    {kPropertyIdText4200, ValueType::kString, kPropertyComputed,
     [](ObjectBase& o, int, ValueVariant* out) { return getText(asSelection(o).idText4200(), out); }, nullptr},
    {kPropertyIdText4201, ValueType::kString, kPropertyComputed,
     [](ObjectBase& o, int, ValueVariant* out) { return getText(asSelection(o).idText4201(), out); }, nullptr},
    {kPropertySelectionColor, ValueType::kColor, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setColor(asSelection(o).selectionColor());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asSelection(o).setSelectionColor(v.asColor());
       return kOk;
     }},
};

// The own table is searched first, so an id listed here hides the same id in the base class.
const PropertyDescriptor* SelectableGroup::findProperty(PropertyId id) const {
  if (const PropertyDescriptor* entry = findPropertyIn(kProperties, id)) return entry;
  return GroupNode::findProperty(id);
}

SelectableGroup::SelectableGroup() = default;

// The qualified call fixes which Detach runs during destruction. It may follow an explicit Detach,
// so the steps must stand repetition: by then the member list is empty and the material link has
// no target.
SelectableGroup::~SelectableGroup() { SelectableGroup::Detach(); }

bool SelectableGroup::IsKindOf(ClassCode code) const {
  return code == kClassSelectableGroup || GroupNode::IsKindOf(code);
}

// The material is left while this object is still whole, so that its user list keeps no pointer to
// a group that is gone.
void SelectableGroup::Detach() {
  releaseMembers();
  leaveMaterial();
  GroupNode::Detach();
}

void SelectableGroup::releaseMembers() {
  // Deletes the links, not the objects they point to. The array holds bare pointers, so Clear must
  // follow or it would keep pointers to deleted links.
  for (int i = mMembers.count() - 1; i >= 0; --i) delete mMembers.getAs<ObjectLink>(i);
  mMembers.Clear();
}

void SelectableGroup::leaveMaterial() {
  // A material that has already gone gives null here, and then just the link is released.
  if (AttributeBase* old = asAttribute(mMaterial.target())) {
    const int index = old->findUser(this);
    // findUser answers a negative index when the group is not listed, which must not reach
    // RemoveUserAt.
    if (index >= 0) old->RemoveUserAt(index);
  }
  mMaterial.Release();
}

Material* SelectableGroup::GetMaterial() const {
  ObjectBase* target = mMaterial.target();
  // Stricter than material(), which returns the link's target whatever its kind.
  return target != nullptr && target->IsKindOf(kClassMaterial) ? static_cast<Material*>(target) : nullptr;
}

void SelectableGroup::CopyFromWithTransform(const SpatialNode&, Transform*) {}

void SelectableGroup::Draw(RenderContext& context, Renderer& renderer) {
  // The SelectionSet is a temporary working on this group's data, so nothing of it outlives the
  // call.
  SelectionSet(*this).DrawSelectionHighlight(context, renderer);
}

void SelectableGroup::setSelectionColor(const RgbaColor& color) {
  mSelectionColor = color;
  // Clamping here covers both the property setter and ReadBody, which store their colour through
  // this method.
  mSelectionColor.Clamp();
}

// --- operations -------------------------------------------------------------------------------

void SelectableGroup::AttachTransform(Transform* transform) {
  SetTransform(transform);
  SetNodeFlagBit1(false);
}

void SelectableGroup::SetMaterial(ObjectBase* material, bool goingAway) {
  ObjectBase* old = mMaterial.target();
  // Returning early avoids leaving and rejoining the same user list.
  if (old == material) return;
  if (goingAway) {
    // With goingAway the old material's user list is not touched; the link alone is dropped.
    mMaterial.Release();
  } else {
    leaveMaterial();
  }
  AttributeBase* next = asAttribute(material);
  // Null, or an object that is no attribute, ends here with the old material already left, so the
  // call then acts as a clear.
  if (next == nullptr) return;
  mMaterial.SetTarget(next);
  // The search keeps the group from being entered twice, since leaveMaterial removes a single
  // entry.
  if (next->findUser(this) < 0) next->AddUser(this, nullptr);
}

void SelectableGroup::ClearChangeTexts() {
  mAddedIds.Assign("");
  mRemovedIds.Assign("");
}

void SelectableGroup::UpdateBoundingBox() {
  mBox.SetEmpty();
  for (int i = 0; i < mMembers.count(); ++i) {
    ObjectBase* member = memberAt(i);
    // Members whose object has gone, and those that are no spatial nodes, add nothing. With no
    // usable member the box stays empty.
    if (member == nullptr || !member->IsSpatialNode()) continue;
    auto* node = static_cast<SpatialNode*>(member);
    const BoundingBox* own = node->GetLocalBoundingBox();
    if (own == nullptr || own->IsEmpty()) continue;
    Vector3 corners[8];
    own->GetCorners(corners);
    // All eight corners are mapped because a rotation can make inner corners the extremes. A unit
    // square turned by 45 degrees spans x from -0.707 to 0.707, yet its corners (0,0) and (1,1)
    // both land on x = 0.
    for (Vector3& corner : corners) {
      // Changes the corner in place. A node without a transform adds its box as it stands.
      if (node->transform() != nullptr) node->transform()->TransformPoint(&corner);
      mBox.AddPoint(corner);
    }
  }
}

// --- member links -----------------------------------------------------------------------------

bool SelectableGroup::appendMemberLink(ObjectBase* object) {
  if (object == nullptr) return false;
  // The list owns the link from a successful append on; until then it belongs to this method,
  // which deletes it on failure. Duplicates are not looked for, so the same object can be linked
  // twice.
  auto* link = new ObjectLink(object);
  if (mMembers.append(link)) return true;
  delete link;
  return false;
}

void SelectableGroup::removeMemberLinkAt(int index) {
  if (index < 0 || index >= mMembers.count()) return;
  // The link is deleted while its index still leads to it; the member object itself is left alone.
  delete mMembers.getAs<ObjectLink>(index);
  mMembers.RemoveAt(index);
}

ObjectBase* SelectableGroup::memberAt(int index) const {
  if (index < 0 || index >= mMembers.count()) return nullptr;
  const ObjectLink* link = mMembers.getAs<ObjectLink>(index);
  return link != nullptr ? link->target() : nullptr;
}

// --- record -----------------------------------------------------------------------------------

ResultCode SelectableGroup::WriteBody(BinaryStreamWriter& writer) {
  ResultCode result = GroupNode::WriteBody(writer);
  if (Failed(result)) return result;
  // The order of switches and colour here must match ReadBody.
  result = writer.WritePackedBools2(mShowGroupBox, mShowMemberBoxes);
  if (Failed(result)) return result;
  return mSelectionColor.Write(writer);
}

ResultCode SelectableGroup::ReadBody(BinaryStreamReader& reader) {
  ResultCode result = GroupNode::ReadBody(reader);
  if (Failed(result)) return result;
  // Read into locals first, so a failed read leaves the stored switches unchanged.
  bool groupBox = false;
  bool memberBoxes = false;
  result = reader.ReadPackedBools2(&groupBox, &memberBoxes);
  if (Failed(result)) return result;
  mShowGroupBox = groupBox;
  mShowMemberBoxes = memberBoxes;
  // Records before 3.0.46 hold no colour, so the group keeps the one it has, opaque red for a new
  // group.
  if (reader.IsVersionAtLeast(3, 0, 46)) {
    RgbaColor color;
    result = color.Read(reader);
    if (Failed(result)) return result;
    setSelectionColor(color);
  }
  return kOk;
}

ResultCode SelectableGroup::WriteLinks(BinaryStreamWriter& writer) {
  ResultCode result = GroupNode::WriteLinks(writer);
  if (Failed(result)) return result;
  ObjectBase* material = mMaterial.target();
  result = writer.WriteBool(material != nullptr);
  if (Failed(result)) return result;
  // Written with or without a material, because ReadLinks consumes this number before it looks at
  // the flag.
  result = writer.WriteInt32(0);
  if (Failed(result)) return result;
  if (material == nullptr) return kOk;
  return owner()->WriteObjectRef(writer, material);
}

ResultCode SelectableGroup::ReadLinks(BinaryStreamReader& reader) {
  ResultCode result = GroupNode::ReadLinks(reader);
  if (Failed(result)) return result;
  bool hasMaterial = false;
  result = reader.ReadBool(&hasMaterial);
  if (Failed(result)) return result;
  std::int32_t ignored = 0;
  result = reader.ReadInt32(&ignored);
  if (Failed(result)) return result;
  if (!hasMaterial) return kOk;
  ObjectBase* object = nullptr;
  result = owner()->ReadObjectRef(reader, kClassMaterial, &object);
  if (Failed(result)) return result;
  // A missing or wrong object is an error here, because SetMaterial would quietly treat it as no
  // material.
  if (object == nullptr || !object->IsKindOf(kClassMaterial) || asAttribute(object) == nullptr) {
    return kReadFailed;
  }
  // Goes through SetMaterial rather than the bare link, so that the group also joins the
  // material's user list.
  SetMaterial(object, false);
  return kOk;
}

}  // namespace kestrane
