// The page-command layer's names of properties: published parameters, group
// members and dotted object paths from the current root, with the bracket
// index of repeated names and the property names of the visual nodes.
#include "host/PageScriptingLayer.h"

#include "behaviours/MovableObjectRelations.h"
#include "core/LinkedObject.h"
#include "core/ObjectBase.h"
#include "core/PropertyId.h"
#include "core/PropertyReference.h"
#include "core/SceneNode.h"
#include "media/Texture.h"
#include "scene/GroupComponent.h"
#include "scene/Material.h"
#include "scene/MeshNode.h"
#include "scene/ScreenNode.h"
#include "scene/ShapeGroup.h"
#include "scene/SpatialNode.h"
#include "scene/Transform.h"
#include "scene/VertexGeometry.h"
#include "world/Universe.h"
#include "world/UniverseRegistry.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace kestrane {

namespace {

constexpr const char* kGroupPrefix = "ZWPG";
constexpr const char* kPropertyIdPrefix = "ZPID_";
constexpr const char* kMaterialIdPrefix = "Material_ZPID_";
constexpr const char* kTextureIdPrefix = "Texture_ZPID_";
constexpr const char* kGeometryIdPrefix = "Geometry_ZPID_";

// A text shorter than the prefix answers false, because strncmp stops at its terminator. Neither
// argument may be null.
bool startsWith(const char* text, const char* prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// Only the first argument may be null, so an unnamed handle simply matches nothing.
bool equals(const char* a, const char* b) { return a != nullptr && std::strcmp(a, b) == 0; }

// A property id after a prefix: decimal digits to the end of the text, in
// the id range; false for anything else.
bool parsePropertyId(const char* text, std::int32_t* outId) {
  // This test refuses what strtol would let through: an empty text, leading spaces and a sign.
  // "-5" and " 5" both fail here, so the value below cannot be negative.
  if (text[0] < '0' || text[0] > '9') return false;
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  // "12x" fails on the character left at end. The comparison with INT32_MAX matters where long has
  // 64 bits, since strtol then reports no overflow for 3000000000.
  if (errno != 0 || *end != '\0' || value > INT32_MAX) return false;
  *outId = static_cast<std::int32_t>(value);
  return true;
}

// The object when it has the property.
bool objectWithProperty(ObjectBase* object, const char* idText, ObjectBase** outTarget,
                        std::int32_t* outId) {
  std::int32_t id = 0;
  if (object == nullptr || !parsePropertyId(idText, &id)) return false;
  // The type kNone stands for an id the object does not have. The outputs are written only after
  // this test, so a failed call leaves them as they were.
  if (object->PropertyType(id) == ValueType::kNone) return false;
  *outTarget = object;
  *outId = id;
  return true;
}

// Where long is wider than int, a bare cast could turn the index 4294967296 into 0 and pick the
// first match. Clamped, it becomes INT_MAX.
int clampToInt(long value) {
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

}  // namespace

// The cut is the length of the name before '[', so "Door[2]" gives 2 with cut 4, and "Door" gives
// 0 with cut 4. A missing ']' or a text without digits in the brackets also gives 0, the first
// match.
long PageScriptingLayer::ParseBracketIndex(const char* text, int* outCut) {
  const char* open = std::strchr(text, '[');
  if (outCut != nullptr) {
    *outCut = static_cast<int>(open != nullptr ? open - text : std::strlen(text));
  }
  if (open == nullptr) return 0;
  const char* close = std::strchr(open + 1, ']');
  if (close == nullptr) return 0;
  const std::string number(open + 1, close);
  return std::strtol(number.c_str(), nullptr, 10);
}

// The number of dots and the prefix choose among three lookups. The first two append handles that
// the layer already holds; an object path appends a new one and reports it through outCreated, so
// the caller can tell them apart. Pass an empty outHandles: the parameter branch judges success by
// whether the array holds anything.
bool PageScriptingLayer::ResolvePath(const char* name, PointerArray* outHandles, bool* outCreated,
                                     Universe* universe) {
  *outCreated = false;
  if (name == nullptr || name[0] == '\0') return false;
  const char* dot = std::strchr(name, '.');

  // A published parameter: "Speed", "Speed[n]", or "Speed[-1]" for all.
  if (dot == nullptr) {
    int cut = 0;
    const long index = ParseBracketIndex(name, &cut);
    const std::string wanted(name, static_cast<std::size_t>(cut));
    long seen = 0;
    for (int i = 0; i < mHandles.count(); ++i) {
      PropertyReference* handle = mHandles.getAs<PropertyReference>(i);
      if (!equals(handle->name(), wanted.c_str())) continue;
      // Here seen counts the earlier handles of the same name. With handles Speed, Level, Speed,
      // the name "Speed[1]" skips the first, passes over Level and takes the third. A negative
      // index takes every match and runs to the end.
      if (index < 0 || seen == index) {
        if (!outHandles->append(handle)) return false;
        if (index >= 0) break;
      }
      ++seen;
    }
    return !outHandles->empty();
  }

  const std::string head(name, static_cast<std::size_t>(dot - name));
  const char* rest = dot + 1;

  // A member of a parameter group: "ZWPG[n].Speed".
  if (startsWith(name, kGroupPrefix)) {
    const long index = ParseBracketIndex(head.c_str(), nullptr);
    // The range is checked on the long, before the cast to int can lose digits.
    if (index < 0 || index >= mGroups.count()) return false;
    const PointerArray* group = mGroups.getAs<PointerArray>(static_cast<int>(index));
    for (int i = 0; i < group->count(); ++i) {
      PropertyReference* handle = group->getAs<PropertyReference>(i);
      if (equals(handle->name(), rest)) return outHandles->append(handle);
    }
    return false;
  }

  // An object path from the current root: "Group.Door[1].Visible".
  UniverseRegistry* registry = universe != nullptr ? universe->registry() : nullptr;
  RegistrySection* section = registry != nullptr ? registry->GetCurrentRoot() : nullptr;
  ObjectBase* object = section != nullptr ? section->sectionGroup() : nullptr;
  if (object == nullptr) return false;
  std::string segment = head;
  const char* cursor = rest;
  // For "Group.Door[1].Visible" the first pass finds Group and leaves segment "Door[1]" and cursor
  // "Visible". The second finds the second Door, sees no further dot and stops, so the cursor
  // always ends on the property text.
  for (;;) {
    int cut = 0;
    const int k = clampToInt(ParseBracketIndex(segment.c_str(), &cut));
    segment.resize(static_cast<std::size_t>(cut));
    object = FindChild(object, segment.c_str(), k);
    if (object == nullptr) return false;
    const char* next = std::strchr(cursor, '.');
    if (next == nullptr) break;
    segment.assign(cursor, static_cast<std::size_t>(next - cursor));
    cursor = next + 1;
  }

  ObjectBase* target = nullptr;
  std::int32_t id = 0;
  if (!ResolveProperty(object, cursor, &target, &id)) return false;
  auto* handle = new (std::nothrow) PropertyReference;
  if (handle == nullptr) return false;
  const DisplayUnitCode unit =
      target->PropertyType(id) == ValueType::kRotation ? kDisplayUnitDegrees : kDisplayUnitNone;
  // Until the append succeeds nobody else holds the new handle, so both failures must delete it
  // here.
  if (Failed(handle->Bind(target, id, 0, unit)) || !outHandles->append(handle)) {
    delete handle;
    return false;
  }
  *outCreated = true;
  return true;
}

// Null means either no match or a match that was skipped. The caller's k goes down by one for each
// skipped match and must be carried on to the next candidate.
ObjectBase* PageScriptingLayer::visitCandidate(ObjectBase* candidate, const char* name, int* k) {
  if (candidate == nullptr || !candidate->HasStoredName()) return nullptr;
  if (!equals(candidate->name(), name)) return nullptr;
  if (*k == 0) return candidate;
  --*k;
  return nullptr;
}

// One k runs through all the passes, so their order defines what a bracket index means. If a
// mesh's material and geometry are both named "Body", "Body[0]" is the material and "Body[1]" the
// geometry; reordering the passes would redirect existing page paths. A negative k finds nothing.
ObjectBase* PageScriptingLayer::FindChild(ObjectBase* parent, const char* name, int k) {
  if (parent == nullptr || name == nullptr || k < 0) return nullptr;
  ObjectBase* found = nullptr;

  // 1. The members of a group, a mesh node's material and geometry, a
  // screen node's texture.
  if (parent->IsSpatialNode()) {
    if (const ShapeGroup* group = ShapeGroup::asShapeGroup(parent)) {
      for (int i = 0; i < group->childCount(); ++i) {
        if ((found = visitCandidate(group->childAt(i), name, &k)) != nullptr) return found;
      }
    }
    auto* node = static_cast<SpatialNode*>(parent);
    if (node->IsMeshNode()) {
      auto* mesh = static_cast<MeshNode*>(node);
      if ((found = visitCandidate(mesh->material(), name, &k)) != nullptr) return found;
      if ((found = visitCandidate(mesh->geometry(), name, &k)) != nullptr) return found;
    }
    if (node->IsKindOf(kClassScreenNode)) {
      if ((found = visitCandidate(static_cast<ScreenNode*>(node)->texture(), name, &k)) != nullptr) return found;
    }
  }

  // 2. A material's texture.
  if (parent->IsKindOf(kClassMaterial)) {
    if ((found = visitCandidate(static_cast<Material*>(parent)->texture(), name, &k)) != nullptr) {
      return found;
    }
  }

  // 3. The parts of a linked object with the behaviours that drive them and
  // the actions that change them.
  if (parent->IsKindOf(kClassLinkedObject)) {
    // The list is a member that each search refills, so nothing called inside the two loops below
    // may start another search.
    mObjectParts.clear();
    CollectObjectParts(parent, &mObjectParts);
    for (ObjectBase* object : mObjectParts) {
      if (!object->IsKindOf(kClassLinkedObject)) continue;
      const auto* part = static_cast<const LinkedObject*>(object);
      for (int j = 0; j < part->outputDependantCount(); ++j) {
        if ((found = visitCandidate(part->outputDependantAt(j), name, &k)) != nullptr) return found;
      }
    }
    // Actions come in a second loop so that the behaviours of all parts are numbered before the
    // first action. A candidate listed under two parts is counted twice.
    for (ObjectBase* object : mObjectParts) {
      if (!object->IsKindOf(kClassLinkedObject)) continue;
      const auto* part = static_cast<const LinkedObject*>(object);
      for (int j = 0; j < part->writingActionCount(); ++j) {
        if ((found = visitCandidate(part->writingActionAt(j), name, &k)) != nullptr) return found;
      }
    }

    // 4. The triggers that watch the object.
    const auto* linked = static_cast<const LinkedObject*>(parent);
    for (int i = 0; i < linked->watchingTriggerCount(); ++i) {
      if ((found = visitCandidate(linked->watchingTriggerAt(i), name, &k)) != nullptr) return found;
    }
  }
  return nullptr;
}

// An id text such as "ZPID_12" works on any kind of object, while the remaining forms need a
// spatial node. The target may be another object than the one passed in, so callers must bind to
// outTarget.
bool PageScriptingLayer::ResolveProperty(ObjectBase* object, const char* text,
                                         ObjectBase** outTarget, std::int32_t* outId) {
  if (object == nullptr || text == nullptr) return false;
  if (startsWith(text, kPropertyIdPrefix)) {
    return objectWithProperty(object, text + std::strlen(kPropertyIdPrefix), outTarget, outId);
  }
  if (!object->IsSpatialNode()) return false;
  auto* node = static_cast<SpatialNode*>(object);
  // Position, orientation and scale belong to the node's transform, which therefore becomes the
  // target. A node without one has none of these properties.
  const auto onTransform = [&](std::int32_t id) {
    Transform* transform = node->transform();
    if (transform == nullptr) return false;
    *outTarget = transform;
    *outId = id;
    return true;
  };
  if (equals(text, "Position") || equals(text, "Pos")) {
    return onTransform(kPropertyTransformPosition);
  }
  if (equals(text, "Orientation") || equals(text, "Ori")) {
    return onTransform(kPropertyTransformOrientation);
  }
  if (equals(text, "Scale") || equals(text, "Scaling") || equals(text, "Scl")) {
    return onTransform(kPropertyTransformScale);
  }
  if (equals(text, "Visible")) {
    *outTarget = node;
    *outId = kPropertyVisible;
    return true;
  }
  MeshNode* mesh = node->IsMeshNode() ? static_cast<MeshNode*>(node) : nullptr;
  if (startsWith(text, kMaterialIdPrefix)) {
    return objectWithProperty(mesh != nullptr ? mesh->material() : nullptr,
                              text + std::strlen(kMaterialIdPrefix), outTarget, outId);
  }
  if (startsWith(text, kTextureIdPrefix)) {
    Material* material = mesh != nullptr ? mesh->material() : nullptr;
    ObjectBase* picture = material != nullptr ? material->texture() : nullptr;
    // A screen node's own texture takes precedence over one found through a mesh material, even
    // when it is null.
    if (node->IsKindOf(kClassScreenNode)) picture = static_cast<ScreenNode*>(node)->texture();
    return objectWithProperty(picture, text + std::strlen(kTextureIdPrefix), outTarget, outId);
  }
  if (startsWith(text, kGeometryIdPrefix)) {
    ObjectBase* owner = nullptr;
    if (mesh != nullptr) {
      owner = mesh->geometry();
    } else if (ShapeGroup* group = ShapeGroup::asShapeGroup(node)) {
      owner = group->component();
    }
    return objectWithProperty(owner, text + std::strlen(kGeometryIdPrefix), outTarget, outId);
  }
  return false;
}

}  // namespace kestrane
