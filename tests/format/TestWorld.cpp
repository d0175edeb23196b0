/*
 * Builds small worlds in a universe for the format tests and turns a world into text, so that two
 * worlds can be compared as strings. AddSection comes first, because the other builders file their
 * objects by the index of a section that is already registered. AddRichSection strings these
 * builders together, WriteUniverseBlock turns the result into bytes through the universe's table,
 * and DescribeWorld walks the registry section by section. PartResource stands beside the
 * factory-made classes and carries one value through part 2.
 */
#include "tests/format/TestWorld.h"

#include "format/ObjectTable.h"
#include "scene/BoxShape.h"
#include "scene/GroupComponent.h"
#include "scene/Light.h"
#include "scene/ShapeGroup.h"
#include "scene/Transform.h"
#include "world/RootClockNode.h"
#include "core/BinaryStream.h"
#include "core/SceneNode.h"

#include <sstream>

namespace kestrane::test {

// --- PartResource ------------------------------------------------------------------------

void PartResource::SubstituteFrom(ObjectBase& other) {
  // The name is noted before the class is looked at, so a source of another class is recorded too;
  // a null name is noted as an empty string.
  substitutedFrom.emplace_back(other.name() != nullptr ? other.name() : "");
  // IsKindOf(kCode) stays true when a test changes typeCode, so the value is copied between two
  // PartResources of different class codes as well.
  if (other.IsKindOf(kCode)) value = static_cast<PartResource&>(other).value;
}

ResultCode PartResource::WritePartData(BinaryStreamWriter& writer, int part, bool* outStoreRaw) {
  if (part != 2) return kNothingDone;
  if (outStoreRaw != nullptr) *outStoreRaw = storeRaw;
  return writer.WriteInt32(value);
}

ResultCode PartResource::ReadPartData(BinaryStreamReader& reader, int part) {
  if (part != 2) return kNothingDone;
  const ResultCode result = reader.ReadInt32(&value);
  if (result == kOk) ++partsRead;
  return result;
}

// --- TestWorld ---------------------------------------------------------------------------

TestWorld::TestWorld() { (void)universe.Initialize(); }

TestWorld::~TestWorld() { universe.Teardown(); }

SettingsGroup* TestWorld::AddSection() {
  auto* group = static_cast<SettingsGroup*>(universe.CreateVisual(kClassSettingsGroup));
  // The root is registered before anything else because AddRoot answers the section index under
  // which the transform and the component are filed.
  const int source = universe.registry()->AddRoot(group);
  ObjectBase* transform = AddAttribute(kClassTransform, nullptr, source);
  group->SetTransform(static_cast<Transform*>(transform));
  // This component becomes resource 0 of the section, so resources that a test adds afterwards
  // start at index 1.
  auto* component = static_cast<GroupComponent*>(AddResource(kClassGroupComponent, nullptr, source));
  group->attachComponent(component);
  return group;
}

// Answers null when the factory makes no object for the code, and then nothing is filed.
ObjectBase* TestWorld::AddResource(ClassCode code, const char* name, int source) {
  ObjectBase* object = universe.CreateResource(code);
  if (object == nullptr) return nullptr;
  object->SetName(name);
  universe.AddResourceAt(object, source);
  return object;
}

ObjectBase* TestWorld::AddAttribute(ClassCode code, const char* name, int source) {
  ObjectBase* object = universe.CreateAttribute(code);
  if (object == nullptr) return nullptr;
  object->SetName(name);
  universe.AddAttributeAt(object, source);
  return object;
}

// Files the node in its section but gives it no parent; a caller that wants it in the tree appends
// it to a group itself. The code must be that of a spatial node, since the cast is unchecked.
ObjectBase* TestWorld::AddVisual(ClassCode code, const char* name, int source,
                                 ObjectBase* transform) {
  ObjectBase* object = universe.CreateVisual(code);
  if (object == nullptr) return nullptr;
  object->SetName(name);
  static_cast<SpatialNode*>(object)->SetTransform(static_cast<Transform*>(transform));
  universe.AddVisualAt(object, source);
  return object;
}

ObjectBase* TestWorld::AddNode(ClassCode code, const char* name, int source, bool active) {
  ObjectBase* object = universe.CreateNode(code);
  if (object == nullptr) return nullptr;
  object->SetName(name);
  universe.AddNodeAt(object, source, active);
  return object;
}

PartResource* TestWorld::AddPartResource(const char* name, int source, std::int32_t value) {
  auto* resource = new PartResource;
  // Without a factory the owner is set by hand, and the object goes straight onto the section's
  // list. The source must be the index of a section that exists.
  resource->SetOwner(&universe);
  resource->SetName(name);
  resource->value = value;
  resource->setPartFlags(ObjectBase::kMainPart | PartResource::kPartTwo);
  universe.registry()->rootAt(source)->AppendResource(resource);
  return resource;
}

SettingsGroup* TestWorld::AddRichSection() {
  SettingsGroup* root = AddSection();
  const int source = root->tableIndex();
  AddResource(kClassBoxShape, "Box", source);
  ObjectBase* shape = AddResource(kClassShape, "Mesh", source);
  shape->setPartFlags(ObjectBase::kMainPart | ShapeGroup::kPartFlagSecond);
  shape->setLoadClass(1);
  auto* component = static_cast<GroupComponent*>(AddResource(kClassGroupComponent, nullptr, source));

  ObjectBase* groupPlace = AddAttribute(kClassTransform, "GroupPlace", source);
  ObjectBase* cameraPlace = AddAttribute(kClassTransform, "EyePlace", source);
  ObjectBase* lightPlace = AddAttribute(kClassTransform, "LampPlace", source);
  // The description prints no positions, so comparing two texts does not check this value.
  static_cast<Transform*>(cameraPlace)->SetPosition(Vector3{1.0f, 2.0f, 3.0f});

  auto* group = static_cast<ShapeGroup*>(universe.CreateVisual(kClassShapeGroup));
  group->SetName("Group");
  group->SetTransform(static_cast<Transform*>(groupPlace));
  group->attachComponent(component);
  ObjectBase* camera = AddVisual(kClassCamera, "Eye", source, cameraPlace);
  ObjectBase* light = AddVisual(kClassPointLight, "Lamp", source, lightPlace);
  group->AppendChild(static_cast<SpatialNode*>(camera), nullptr);
  group->AppendChild(static_cast<SpatialNode*>(light), nullptr);
  // The group is filed after its two children, so its index among the visuals follows theirs
  // although it is their parent.
  universe.AddVisualAt(group, source);
  root->AppendChild(group, nullptr);

  AddNode(kClassRootClockNode, "ClockA", source, true);
  AddNode(kClassRootClockNode, "ClockB", source, false);
  if (ObjectBase* actions = universe.CreateTriggerActionGroup()) {
    actions->SetName("Actions");
    universe.AddTriggerActionGroupAt(actions, source);
  }
  return root;
}

// A missing table and a failed write both give empty bytes, not a partial block. Whoever reads the
// block has to set the same version and format on the reader.
Bytes TestWorld::WriteUniverseBlock() {
  BinaryStreamWriter writer;
  writer.setVersion(4, 5, 0, 0);
  writer.setFormat(2);
  ObjectTable* table = universe.objectTable() != nullptr ? universe.objectTable()->asObjectTable()
                                                         : nullptr;
  if (table == nullptr || table->WriteUniverseBlock(writer) != kOk) return {};
  return writer.takeBytes();
}

std::string TestWorld::Describe() const { return DescribeWorld(universe); }

// --- the description ---------------------------------------------------------------------

namespace {

// Answers -1 for a null object or a missing list, so a node without a transform prints as a-1.
int indexIn(RegistrySection& section, ObjectCategory category, const ObjectBase* object) {
  const PointerArray* list = section.sectionList(category);
  return list != nullptr && object != nullptr ? list->Find(object) : -1;
}

// Links are printed as places in the section's lists, not as addresses, which lets the texts of
// two separate universes match. A null name and an empty one look the same.
void describeObject(std::ostringstream& out, RegistrySection& section, ObjectBase* object) {
  out << object->TypeCode() << " '" << (object->name() != nullptr ? object->name() : "") << "' t"
      << object->tableIndex();
  if (object->IsSpatialNode()) {
    auto* node = static_cast<SpatialNode*>(object);
    out << " transform=a" << indexIn(section, kCategoryAttributes, node->transform());
    if (const ShapeGroup* group = ShapeGroup::asShapeGroup(object)) {
      out << " component=r" << indexIn(section, kCategoryResources, group->component())
          << " children=[";
      for (int i = 0; i < group->childCount(); ++i) {
        out << (i > 0 ? " " : "") << "v"
            << indexIn(section, kCategoryVisualItems, group->childAt(i));
      }
      out << "]";
    }
    out << " holders=" << node->userCount();
  }
  if (object->IsSceneNode()) out << " active=" << static_cast<SceneNode*>(object)->isActive();
  out << " parts=" << static_cast<int>(object->partFlags());
  out << "\n";
}

}  // namespace

std::string DescribeWorld(const Universe& universe) {
  std::ostringstream out;
  UniverseRegistry* registry = universe.registry();
  out << "roots=" << registry->rootCount() << " current=" << registry->currentIndex() << "\n";
  // The order here is the order of the text. The labels r, a and v are the letters describeObject
  // puts before its links, so transform=a2 points to the line that starts with a2.
  constexpr struct {
    ObjectCategory category;
    const char* label;
  } kLists[] = {{kCategoryResources, "r"},   {kCategoryAttributes, "a"},
                {kCategoryVisualItems, "v"}, {kCategoryNodes, "n"},
                {kCategoryActions, "e"},     {kCategoryTriggers, "f"},
                {kCategoryTriggerActionGroups, "g"}};
  for (int s = 0; s < registry->rootCount(); ++s) {
    RegistrySection* section = registry->rootAt(s);
    // A null section is skipped but still counts in the roots= figure above.
    if (section == nullptr) continue;
    out << "section " << s << ": ";
    describeObject(out, *section, section->sectionGroup());
    for (const auto& entry : kLists) {
      const PointerArray* list = section->sectionList(entry.category);
      for (int i = 0; list != nullptr && i < list->count(); ++i) {
        out << "  " << entry.label << i << " ";
        describeObject(out, *section, list->getAs<ObjectBase>(i));
      }
    }
  }
  return out.str();
}

}  // namespace kestrane::test
