/*
 * Supplies objects, a section and universe members whose answers a test can fix, and logs how a
 * universe creates, uses and destroys its members. A member's log line ends with a snapshot of
 * which of the universe's own parts exist at that moment, so the log shows the order of setup and
 * teardown. The factory logs a creation once the member is built, and the member logs its deletion
 * from its destructor. Members borrow the universe and the log, and the object table also borrows
 * the factory's lists, so these must stay usable until the last member is gone.
 */
#include "tests/world/WorldTestObjects.h"

#include "core/ValueVariant.h"

#include <algorithm>

namespace kestrane::test {

// --- objects -----------------------------------------------------------------------------

WorldObject::WorldObject(ClassCode code, std::initializer_list<ClassCode> kinds, int* destroyed)
    : mCode(code), mKinds(kinds), mDestroyed(destroyed) {}

// Counting here lets a test check that the object was deleted, and just once. One counter may
// serve several objects; null means no counting.
WorldObject::~WorldObject() {
  if (mDestroyed != nullptr) ++*mDestroyed;
}

// The object's own code, the listed kinds and the base are tried in that order, so a test can add
// kinds but not take away those of the base.
bool WorldObject::IsKindOf(ClassCode code) const {
  return code == mCode || std::find(mKinds.begin(), mKinds.end(), code) != mKinds.end() ||
         LinkedObject::IsKindOf(code);
}

// The sub index plays no part for the property the test controls; other ids go to the base. This
// is the property AppendVisualItem asks spatial items for.
bool WorldObject::GetBool(PropertyId id, int sub) {
  if (id == kPropertyMovableObject) return anchored;
  return LinkedObject::GetBool(id, sub);
}

// Both ids share one field, so setting value changes the answer to either.
float WorldObject::GetFloat(PropertyId id, int sub) {
  if (id == kPropertySectionValue || id == kPropertyCameraValue) return value;
  return LinkedObject::GetFloat(id, sub);
}

WorldNode::WorldNode(ClassCode code, std::initializer_list<ClassCode> kinds, int* destroyed)
    : mCode(code), mKinds(kinds), mDestroyed(destroyed) {
  sceneNode = true;
}

WorldNode::~WorldNode() {
  if (mDestroyed != nullptr) ++*mDestroyed;
}

// Works like WorldObject::IsKindOf but falls back on SceneNode, so the node also passes as
// whatever that base accepts.
bool WorldNode::IsKindOf(ClassCode code) const {
  return code == mCode || std::find(mKinds.begin(), mKinds.end(), code) != mKinds.end() ||
         SceneNode::IsKindOf(code);
}

// There is at most one input, at index 0, and it is reported with kAnyProperty rather than a
// specific id. In other cases the results stay untouched.
void WorldNode::GetInput(int index, ObjectBase** outObject, PropertyId* outId) const {
  if (index != 0 || input == nullptr) return;
  *outObject = input;
  *outId = kAnyProperty;
}

// --- section -----------------------------------------------------------------------------

bool WorldSection::append(PointerArray& list, ObjectBase* object) {
  // A refused object keeps its old table index; only one that got into the list takes the
  // section's.
  if (!list.append(object)) return false;
  object->SetTableIndex(tableIndex());
  return true;
}

bool WorldSection::AppendVisualItem(ObjectBase* item) {
  // The spatial test comes first, so an item that fails it is never asked for the property. An
  // anchored item is handed to AddAnchoredObject as well as to the visual list.
  if (item->IsSpatialNode() && item->GetBool(kPropertyMovableObject, 0)) AddAnchoredObject(item);
  return append(mVisuals, item);
}

// Walks from the end, so the most recently appended match wins: with type codes 5, 7, 5 a search
// for 5 returns the third node. It compares the exact type code, not IsKindOf, so a node that
// merely lists the code among its kinds is passed over.
ObjectBase* WorldSection::FindLastNodeOfClass(ClassCode code) {
  for (int i = mNodes.count() - 1; i >= 0; --i) {
    ObjectBase* node = mNodes.getAs<ObjectBase>(i);
    if (node->TypeCode() == code) return node;
  }
  return nullptr;
}

// The result points into the section itself, so it must not be deleted or kept longer than the
// section.
PointerArray* WorldSection::sectionList(ObjectCategory category) {
  switch (category) {
    case kCategoryVisualItems:
      return &mVisuals;
    case kCategoryAttributes:
      return &mAttributes;
    case kCategoryNodes:
      return &mNodes;
    case kCategoryResources:
      return &mResources;
    case kCategoryTriggerActionGroups:
      return &mGroups;
    case kCategoryActions:
      return &mActions;
    case kCategoryTriggers:
      return &mTriggers;
    // The root category has no list, so callers have to expect null, as reserveList and find do.
    case kCategoryRoot:
      return nullptr;
  }
  // Reached only by a value outside the cases above. Without a default label, compilers can warn
  // when an enumerator has no case.
  return nullptr;
}

void WorldSection::reserveList(ObjectCategory category, int n) {
  // A zero or negative count is ignored, as is a category without a list.
  if (n <= 0) return;
  if (PointerArray* list = sectionList(category)) list->Reserve(n);
}

int WorldSection::find(ObjectCategory category, const ObjectBase* object) {
  PointerArray* list = sectionList(category);
  // A category without a list answers -1 instead of failing; otherwise the answer is the list's
  // own.
  return list != nullptr ? list->Find(object) : -1;
}

// --- logging members ---------------------------------------------------------------------

std::string ownMembers(const Universe& universe) {
  std::string text;
  // Puts a space before each name except the first. If only the deleter and the registry exist,
  // the text is "deleter registry"; with nothing present it stays empty.
  const auto add = [&text](bool present, const char* name) {
    if (!present) return;
    if (!text.empty()) text += ' ';
    text += name;
  };
  // The names follow this fixed order, not the order of creation, so equal sets of parts give
  // equal text.
  add(universe.objectDeleter() != nullptr, "deleter");
  add(universe.GetRootClock() != nullptr, "clock");
  add(universe.GetModifierKeys() != nullptr, "keys");
  add(universe.registry() != nullptr, "registry");
  add(universe.geometryRegistry() != nullptr, "geometry");
  add(universe.animationLists() != nullptr, "animation");
  add(universe.mediaLists() != nullptr, "media");
  return text;
}

namespace {

// Shared base of the logging members. The universe is held by reference and queried afresh for
// each line, even from a member's destructor.
class Logger {
 public:
  Logger(const char* member, Universe& universe, std::vector<std::string>* log)
      : mMember(member), mUniverse(universe), mLog(log) {}

  // Stop on the render manager, while just the deleter and the clock exist, writes "render.Stop
  // [deleter clock]". It is public so that the factory can log the creation.
  void note(const std::string& call) const {
    mLog->push_back(std::string(mMember) + "." + call + " [" + ownMembers(mUniverse) + "]");
  }

 private:
  const char* mMember;
  Universe& mUniverse;
  std::vector<std::string>* mLog;
};

class LoggingCursor : public CursorObjectInterface, public Logger {
 public:
  using Logger::Logger;
  // Runs before the Logger base is destroyed, so the prefix, universe and log can still be used.
  ~LoggingCursor() override { note("delete"); }
  void releaseCursor() override { note("releaseCursor"); }
};

// Remembers the camera it is given but does not own it. Picking, refreshing and geometry changes
// get neutral answers and no log line.
class LoggingRenderManager : public RenderManagerInterface, public Logger {
 public:
  using Logger::Logger;
  ~LoggingRenderManager() override { note("delete"); }
  void Stop() override { note("Stop"); }
  void RegisterView(TypedObject*) override { note("RegisterView"); }
  void UnregisterView(TypedObject*) override { note("UnregisterView"); }
  void AddMaterial(ObjectBase*) override { note("AddMaterial"); }
  void RemoveMaterial(ObjectBase*) override { note("RemoveMaterial"); }
  void AddImageTexture(ObjectBase*) override { note("AddImageTexture"); }
  void RemoveImageTexture(ObjectBase*) override { note("RemoveImageTexture"); }
  void AddTextTexture(ObjectBase*) override { note("AddTextTexture"); }
  void RemoveTextTexture(ObjectBase*) override { note("RemoveTextTexture"); }
  // Texture 7 with the software flag is logged as "queueTextureDeletion 7 software"; without the
  // flag the suffix is left out.
  void queueTextureDeletion(int texture, bool software) override {
    note("queueTextureDeletion " + std::to_string(texture) + (software ? " software" : ""));
  }
  void queueDisplayListDeletion(int list, bool software) override {
    note("queueDisplayListDeletion " + std::to_string(list) + (software ? " software" : ""));
  }
  ObjectBase* activeCamera() override { return camera; }
  TypedObject* activeViewDevice() override { return nullptr; }
  float activeViewFrameRate() override { return 0.0f; }
  void activeViewportSize(int* outWidth, int* outHeight) override {
    *outWidth = 320;
    *outHeight = 200;
  }
  ObjectBase* pickingCamera() override { return nullptr; }
  bool isCameraShown(ObjectBase*) override { return false; }
  // Takes any camera, null included, and activeCamera then returns that same pointer.
  bool setActiveViewCamera(ObjectBase* newCamera) override {
    note("setActiveViewCamera");
    camera = newCamera;
    return true;
  }
  ObjectBase* defaultMaterial() override { return nullptr; }
  int RefreshNode(ObjectBase*, bool) override { return 0; }
  void OnGeometryChanged(ObjectBase*, ObjectBase*) override {}
  int RefreshMaterialUsers(ObjectBase*) override { return 0; }
  int RefreshCameraIfRegistered(ObjectBase*) override { return 0; }
  int RefreshRayTracedCameras() override { return 0; }

  ObjectBase* camera = nullptr;
};

class LoggingTriggerManager : public TriggerManagerInterface, public Logger {
 public:
  using Logger::Logger;
  ~LoggingTriggerManager() override { note("delete"); }
  void Stop() override { note("Stop"); }
  // The object is asked for its type code, so it must not be null.
  void registerObject(ObjectBase* object) override {
    note("register " + std::to_string(object->TypeCode()));
  }
  void unregisterObject(ObjectBase* object) override {
    note("unregister " + std::to_string(object->TypeCode()));
  }
  ObjectBase* selectionTrigger() override { return nullptr; }
  ObjectBase* screenSwitchNode() override { return nullptr; }
  ObjectBase* mainTriggerActionGroup() override { return nullptr; }
  bool isManipulated(ObjectBase*) override { return false; }
  // std::to_string writes a float with six decimals, so time 1.5 and value 3 appear as
  // "addTimedLink 1.500000 3". A test has to expect that form. The binding itself is not logged.
  void addTimedLink(ActionBinding*, float time, const ValueVariant& value) override {
    note("addTimedLink " + std::to_string(time) + " " + std::to_string(value.asInt()));
  }
};

// Script, address, copy and download requests answer kOk with no log line and no effect: buffers
// are not filled and listeners are not called.
class LoggingPageLayer : public PageScriptingLayerInterface, public Logger {
 public:
  using Logger::Logger;
  ~LoggingPageLayer() override { note("delete"); }
  void ReserveResultBuffer(int bytes) override {
    note("ReserveResultBuffer " + std::to_string(bytes));
  }
  void Shutdown() override { note("Shutdown"); }
  int EvaluateScript(const char*, bool) override { return kOk; }
  int OpenUrl(const char*, bool, ObjectBase*) override { return kOk; }
  int CopyText(const char*, char*, int) override { return kOk; }
  int QueueStreamDownload(const char*, int, bool, DownloadListener*, Universe*) override {
    return kOk;
  }
  int QueueFileDownload(const char*, bool, DownloadListener*, Universe*) override { return kOk; }
  int CancelDownloadsForListener(DownloadListener*) override { return kOk; }
  int RemoveDownloadListener(DownloadListener*) override { return kOk; }
  void ClearParameters() override { note("ClearParameters"); }
  void ReloadUniverse() override { note("ReloadUniverse"); }
};

// Update listeners and notices are accepted without being stored or logged.
class LoggingInputDispatcher : public InputDispatcherInterface, public Logger {
 public:
  using Logger::Logger;
  ~LoggingInputDispatcher() override { note("delete"); }
  void Stop() override { note("Stop"); }
  bool routesInputToTriggers() const override { return true; }
  bool externalHandlerOn() const override { return false; }
  void setCameraChanged() override { note("setCameraChanged"); }
  void AddUpdateListener(ObjectBase*) override {}
  int RemoveUpdateListener(ObjectBase*) override { return kOk; }
  int queueUpdateNotice(ObjectBase*) override { return 0; }
};

class LoggingEngineClock : public EngineClockInterface, public Logger {
 public:
  using Logger::Logger;
  ~LoggingEngineClock() override { note("delete"); }
  void SuspendTimer() override { note("SuspendTimer"); }
  void ResumeTimer() override { note("ResumeTimer"); }
  void SuspendViews() override { note("SuspendViews"); }
  void ResumeViews() override { note("ResumeViews"); }
  void ReleasePendingObjects() override { note("ReleasePendingObjects"); }
  void Shutdown() override { note("Shutdown"); }
  void RegisterView(TypedObject*) override { note("RegisterView"); }
  void UnregisterView(TypedObject*) override { note("UnregisterView"); }
  // Sets the node's flag as well as logging, so code that checks the flag afterwards sees the
  // change. The node must not be null.
  void ActivateObject(SceneNode* node) override {
    note("ActivateObject");
    node->setActive(true);
  }
  void DeactivateObject(SceneNode* node) override {
    note("DeactivateObject");
    node->setActive(false);
  }
  // Only logs: even with activate set, the node's own flag stays as it was.
  void AddObject(SceneNode*, bool activate) override {
    note(std::string("AddObject") + (activate ? " active" : ""));
  }
  void RemoveObject(SceneNode*) override { note("RemoveObject"); }
  bool isGraphFrozen() const override { return false; }
  // The sign is kept, so a decrease by one ends in "-1".
  void changeRunningAnimations(int delta) override {
    note("changeRunningAnimations " + std::to_string(delta));
  }
};

class LoggingObjectTable : public ObjectTableInterface, public Logger {
 public:
  // Fixes its prefix to "table" itself and takes pointers to the lists rather than copies, so
  // entries a test adds later are found too.
  LoggingObjectTable(Universe& universe, std::vector<std::string>* log,
                     const std::vector<std::uint32_t>* refs,
                     const std::vector<ObjectBase*>* objects)
      : Logger("table", universe, log), mRefs(refs), mObjects(objects) {}
  ~LoggingObjectTable() override { note("delete"); }
  // Pairs the lists by index, so objects must be at least as long as refs. The first match wins
  // and an unknown ref gives null. Lookups are not logged.
  ObjectBase* ResolveRef(std::uint32_t ref) override {
    for (std::size_t i = 0; i < mRefs->size(); ++i) {
      if ((*mRefs)[i] == ref) return (*mObjects)[i];
    }
    return nullptr;
  }
  void clearUniverse() override { note("clearUniverse"); }

 private:
  const std::vector<std::uint32_t>* mRefs;
  const std::vector<ObjectBase*>* mObjects;
};

}  // namespace

std::unique_ptr<CursorObjectInterface> LoggingMemberFactory::createCursorObject(
    Universe& universe) {
  auto member = std::make_unique<LoggingCursor>("cursor", universe, mLog);
  // Logged from here after construction, so the snapshot shows what the universe owned when it
  // asked for this member. The pointer keeps its concrete type until the return, because the
  // interface has no note.
  member->note("create");
  return member;
}

std::unique_ptr<RenderManagerInterface> LoggingMemberFactory::createRenderManager(
    Universe& universe, OverlayHandler*) {
  // The overlay handler is not passed on, so this member never calls it.
  auto member = std::make_unique<LoggingRenderManager>("render", universe, mLog);
  member->note("create");
  return member;
}

std::unique_ptr<TriggerManagerInterface> LoggingMemberFactory::createTriggerManager(
    Universe& universe) {
  auto member = std::make_unique<LoggingTriggerManager>("trigger", universe, mLog);
  member->note("create");
  return member;
}

std::unique_ptr<PageScriptingLayerInterface> LoggingMemberFactory::createPageScriptingLayer(
    Universe& universe) {
  auto member = std::make_unique<LoggingPageLayer>("page", universe, mLog);
  member->note("create");
  return member;
}

std::unique_ptr<InputDispatcherInterface> LoggingMemberFactory::createInputDispatcher(
    Universe& universe, ExternalInputHandler*) {
  // The external handler is dropped here; the dispatcher reports that none is on.
  auto member = std::make_unique<LoggingInputDispatcher>("input", universe, mLog);
  member->note("create");
  return member;
}

std::unique_ptr<EngineClockInterface> LoggingMemberFactory::createEngineClock(
    Universe& universe, bool adaptiveFrameRate) {
  auto member = std::make_unique<LoggingEngineClock>("engine", universe, mLog);
  // This log text is the flag's only effect; the clock behaves the same either way.
  member->note(adaptiveFrameRate ? "create adaptive" : "create");
  return member;
}

std::unique_ptr<ObjectTableInterface> LoggingMemberFactory::createObjectTable(Universe& universe) {
  // Hands over the addresses of the factory's own lists, so the factory must neither move nor die
  // before the table.
  auto member = std::make_unique<LoggingObjectTable>(universe, mLog, &refs, &objects);
  member->note("create");
  return member;
}

}  // namespace kestrane::test
