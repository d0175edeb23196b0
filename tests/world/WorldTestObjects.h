// Small classes for the world tests: an object and a scene node of any class
// code and kinds, a root group that carries the section lists, and a member
// factory whose members write every call into a log together with the
// universe's own members that exist at that moment.
#pragma once

#include "world/Universe.h"
#include "world/UniverseMembers.h"
#include "world/UniverseRegistry.h"
#include "core/LinkedObject.h"
#include "core/SceneNode.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace kestrane::test {

// The family queries answered from fields, for test classes.
template <class Base>
class ConfigurableFamily : public Base {
 public:
  bool IsTrigger() const override { return false; }
  bool IsAction() const override { return false; }
  bool IsSceneNode() const override { return sceneNode; }
  bool IsSpatialNode() const override { return spatial; }
  bool IsAttribute() const override { return false; }
  bool IsResource() const override { return false; }
  bool IsTriggerActionGroup() const override { return false; }
  bool IsFamilyReserved() const override { return false; }

  bool sceneNode = false;
  bool spatial = false;
};

// A linked object of a chosen class code that also answers IsKindOf for the
// extra kinds. Counts its destruction when given a counter.
class WorldObject : public ConfigurableFamily<LinkedObject> {
 public:
  explicit WorldObject(ClassCode code = 900, std::initializer_list<ClassCode> kinds = {},
                       int* destroyed = nullptr);
  ~WorldObject() override;

  bool IsKindOf(ClassCode code) const override;
  ClassCode TypeCode() const override { return mCode; }
  TypedObject* Self() override { return this; }
  // 30000015 (carries an AnchorPointSet) answers `anchored`.
  bool GetBool(PropertyId id, int sub) override;
  // The section value 30003004 and the camera value 30200014 answer `value`.
  float GetFloat(PropertyId id, int sub) override;

  bool anchored = false;
  float value = 0.0f;

 private:
  ClassCode mCode;
  std::vector<ClassCode> mKinds;
  int* mDestroyed;
};

// A scene node of a chosen class code whose first input is `input`.
class WorldNode : public ConfigurableFamily<SceneNode> {
 public:
  explicit WorldNode(ClassCode code = 901, std::initializer_list<ClassCode> kinds = {},
                     int* destroyed = nullptr);
  ~WorldNode() override;

  bool IsKindOf(ClassCode code) const override;
  ClassCode TypeCode() const override { return mCode; }
  TypedObject* Self() override { return this; }
  int GetInputCount() const override { return input != nullptr ? 1 : 0; }
  void GetInput(int index, ObjectBase** outObject, PropertyId* outId) const override;
  ResultCode Evaluate() override { return kNothingDone; }

  ObjectBase* input = nullptr;

 private:
  ClassCode mCode;
  std::vector<ClassCode> mKinds;
  int* mDestroyed;
};

// A root group that is its own section: the group object and its lists.
class WorldSection : public WorldObject, public RegistrySection {
 public:
  explicit WorldSection(int* destroyed = nullptr) : WorldObject(10, {9, 6}, destroyed) {}

  ObjectBase* sectionGroup() override { return this; }
  bool AppendTriggerActionGroup(ObjectBase* group) override { return append(mGroups, group); }
  bool AppendTrigger(ObjectBase* trigger) override { return append(mTriggers, trigger); }
  bool AppendAction(ObjectBase* action) override { return append(mActions, action); }
  bool AppendNode(ObjectBase* node) override { return append(mNodes, node); }
  bool AppendVisualItem(ObjectBase* item) override;
  bool AppendAttribute(ObjectBase* attribute) override { return append(mAttributes, attribute); }
  bool AppendResource(ObjectBase* resource) override { return append(mResources, resource); }
  void AddAnchoredObject(ObjectBase* item) override { mAnchored.append(item); }
  void RemoveAnchoredObject(ObjectBase* item) override { mAnchored.removeValue(item); }
  ObjectBase* FindLastNodeOfClass(ClassCode code) override;
  PointerArray* sectionList(ObjectCategory category) override;
  PointerArray* anchoredObjects() override { return &mAnchored; }
  void reserveList(ObjectCategory category, int n) override;

  // The object's position in the category's list, -1 when absent.
  int find(ObjectCategory category, const ObjectBase* object);

 private:
  bool append(PointerArray& list, ObjectBase* object);

  PointerArray mGroups;
  PointerArray mTriggers;
  PointerArray mActions;
  PointerArray mNodes;
  PointerArray mVisuals;
  PointerArray mAttributes;
  PointerArray mResources;
  PointerArray mAnchored;
};

// The universe's own members that exist now, as "deleter clock keys
// registry geometry animation media" (absent ones left out).
std::string ownMembers(const Universe& universe);

// Members that log each call as "<member>.<call> [<ownMembers>]".
class LoggingMemberFactory : public UniverseMemberFactory {
 public:
  explicit LoggingMemberFactory(std::vector<std::string>* log) : mLog(log) {}

  std::unique_ptr<CursorObjectInterface> createCursorObject(Universe& universe) override;
  std::unique_ptr<RenderManagerInterface> createRenderManager(Universe& universe,
                                                              OverlayHandler*) override;
  std::unique_ptr<TriggerManagerInterface> createTriggerManager(Universe& universe) override;
  std::unique_ptr<PageScriptingLayerInterface> createPageScriptingLayer(
      Universe& universe) override;
  std::unique_ptr<InputDispatcherInterface> createInputDispatcher(Universe& universe,
                                                                  ExternalInputHandler*) override;
  std::unique_ptr<EngineClockInterface> createEngineClock(Universe& universe,
                                                          bool adaptiveFrameRate) override;
  std::unique_ptr<ObjectTableInterface> createObjectTable(Universe& universe) override;

  // What the object table resolves: refs[i] gives objects[i].
  std::vector<std::uint32_t> refs;
  std::vector<ObjectBase*> objects;

 private:
  std::vector<std::string>* mLog;
};

}  // namespace kestrane::test
