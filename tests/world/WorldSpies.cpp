/*
 * Lets a test fix the answers of scene nodes, views and universe members, and writes many of the
 * calls made on them to a log the test supplies. A GraphNode keeps lists of input and output ports
 * and mirrors them in the dependant lists of the linked objects they name, so ports have to be
 * added and removed through its methods. The member spies are built by SpyFactory and read their
 * answers from its settings at the moment of the call. A test can therefore flip a switch while
 * the universe is in use, but the factory and the log must outlive the members.
 */
#include "tests/world/WorldSpies.h"

#include "core/LinkedObject.h"

#include <algorithm>
#include <utility>

namespace kestrane::test {

// --- GraphNode ---------------------------------------------------------------------------

GraphNode::GraphNode(std::string nodeName, SpyLog* log, ClassCode code,
                     std::initializer_list<ClassCode> kinds, int* destroyed)
    : name(std::move(nodeName)), mLog(log), mCode(code), mKinds(kinds), mDestroyed(destroyed) {}

// Leaves the ports' objects while the node is still whole, since they were handed this node as a
// dependant. After an earlier Detach the port lists are empty and leavePorts has nothing to undo.
// The log line and the counter come last.
GraphNode::~GraphNode() {
  GraphNode::Detach();
  note("destroyed");
  if (mDestroyed != nullptr) ++*mDestroyed;
}

// Accepts the node's own code, then the extra kinds the test listed, then whatever the base
// accepts, so one node can pose as several classes.
bool GraphNode::IsKindOf(ClassCode code) const {
  return code == mCode || std::find(mKinds.begin(), mKinds.end(), code) != mKinds.end() ||
         SceneNode::IsKindOf(code);
}

// A null log is allowed and simply drops the line. A node named "door" that is evaluated writes
// "door.evaluate".
void GraphNode::note(const std::string& call) {
  if (mLog != nullptr) mLog->push_back(name + "." + call);
}

// The object must not be null, as it is asked for its kind. The cast is valid only for linked
// objects; another object gets a port but is told nothing. Adding the same pair twice makes two
// ports and two registrations, and leavePorts later makes one removal call per port.
void GraphNode::addInput(ObjectBase* object, PropertyId id, int order) {
  mInputs.push_back(Port{ObjectLink(object), id, order});
  if (object->IsKindOf(kClassLinkedObject)) static_cast<LinkedObject*>(object)->AddInputDependant(this);
}

void GraphNode::addOutput(ObjectBase* object, PropertyId id, int order) {
  mOutputs.push_back(Port{ObjectLink(object), id, order});
  if (object->IsKindOf(kClassLinkedObject)) static_cast<LinkedObject*>(object)->AddOutputDependant(this);
}

// A link's target can be null here, in which case the port is dropped without a removal call.
// Clearing both lists at the end makes a second call do nothing.
void GraphNode::leavePorts() {
  for (Port& port : mInputs) {
    if (ObjectBase* object = port.object.target(); object != nullptr && object->IsKindOf(kClassLinkedObject)) {
      static_cast<LinkedObject*>(object)->RemoveInputDependant(this);
    }
  }
  for (Port& port : mOutputs) {
    if (ObjectBase* object = port.object.target(); object != nullptr && object->IsKindOf(kClassLinkedObject)) {
      static_cast<LinkedObject*>(object)->RemoveOutputDependant(this);
    }
  }
  mInputs.clear();
  mOutputs.clear();
}

// Ports go first, so the base detaches a node that no longer reports inputs or outputs.
void GraphNode::Detach() {
  leavePorts();
  SceneNode::Detach();
}

// An index out of range leaves both results untouched, so a caller that reads them anyway must
// have set them beforehand.
void GraphNode::GetInput(int index, ObjectBase** outObject, PropertyId* outId) const {
  if (index < 0 || index >= GetInputCount()) return;
  *outObject = mInputs[static_cast<std::size_t>(index)].object.target();
  *outId = mInputs[static_cast<std::size_t>(index)].id;
}

void GraphNode::GetOutput(int index, ObjectBase** outObject, PropertyId* outId) const {
  if (index < 0 || index >= GetOutputCount()) return;
  *outObject = mOutputs[static_cast<std::size_t>(index)].object.target();
  *outId = mOutputs[static_cast<std::size_t>(index)].id;
}

// Out of range answers 1000000, the same order addInput gives by default.
int GraphNode::GetInputOrder(int index) const {
  return index >= 0 && index < GetInputCount() ? mInputs[static_cast<std::size_t>(index)].order
                                               : 1000000;
}

// Out of range falls back on the node's own EvaluationOrder, 2000, which is also addOutput's
// default.
int GraphNode::GetOutputOrder(int index) const {
  return index >= 0 && index < GetOutputCount() ? mOutputs[static_cast<std::size_t>(index)].order
                                                : EvaluationOrder();
}

// The switches are tried in a fixed order. An independent node denies everything, even
// kAnyProperty; otherwise kAnyProperty is granted even with no ports; a specific id needs both
// needsAll and a matching port. With needsAll set and one output for ordinary id 5 of a lamp,
// asking about the lamp's 5 gives true and its 6 gives false, while a port added with kAnyProperty
// would match both.
bool GraphNode::WritesProperty(ObjectBase* object, PropertyId id) const {
  if (independent) return false;
  if (id == kAnyProperty) return true;
  if (!needsAll) return false;
  return std::any_of(mOutputs.begin(), mOutputs.end(), [&](const Port& port) {
    return port.object.target() == object && (port.id == id || port.id == kAnyProperty);
  });
}

// Same ladder as WritesProperty, searched over the inputs.
bool GraphNode::ReadsProperty(ObjectBase* object, PropertyId id) const {
  if (independent) return false;
  if (id == kAnyProperty) return true;
  if (!needsAll) return false;
  return std::any_of(mInputs.begin(), mInputs.end(), [&](const Port& port) {
    return port.object.target() == object && (port.id == id || port.id == kAnyProperty);
  });
}

void GraphNode::ReleaseOutput(ObjectBase* object, PropertyId id) {
  // Logged before the search, so a request that matches no port still shows up.
  note("releaseOutput " + std::to_string(id));
  for (std::size_t i = 0; i < mOutputs.size(); ++i) {
    // With kAnyProperty as the request, the object's first port matches whatever its own id is.
    if (mOutputs[i].object.target() != object || (id != kAnyProperty && mOutputs[i].id != id)) continue;
    if (object->IsKindOf(kClassLinkedObject)) static_cast<LinkedObject*>(object)->RemoveOutputDependant(this);
    mOutputs.erase(mOutputs.begin() + static_cast<std::ptrdiff_t>(i));
    // At most one port goes per call. Leaving at once also matters because erase has shifted the
    // later ports down by one, so going on with the next index would skip one.
    return;
  }
}

// Mirrors ReleaseOutput on the inputs: one call drops one port and makes one removal call, so an
// object with two ports needs two calls.
void GraphNode::ReleaseInput(ObjectBase* object, PropertyId id) {
  note("releaseInput " + std::to_string(id));
  for (std::size_t i = 0; i < mInputs.size(); ++i) {
    if (mInputs[i].object.target() != object || (id != kAnyProperty && mInputs[i].id != id)) continue;
    if (object->IsKindOf(kClassLinkedObject)) static_cast<LinkedObject*>(object)->RemoveInputDependant(this);
    mInputs.erase(mInputs.begin() + static_cast<std::ptrdiff_t>(i));
    return;
  }
}

// The incoming property is ignored. Kind 1 gets the test's mappedProperty, any other kind the
// whole object.
PropertyId GraphNode::MapDependentProperty(int kind, PropertyId) const {
  return kind == 1 ? mappedProperty : kWholeObject;
}

// Answers false whatever canFollow and alwaysFollows say; the log line is the only effect.
bool GraphNode::FollowDrag(int flags, PropertyId id) {
  note("follow " + std::to_string(flags) + " " + std::to_string(id));
  return false;
}

// Count and log line come before the callback, so onEvaluate sees its own evaluation already
// counted and anything it logs follows this line. When set, its answer replaces `result`.
ResultCode GraphNode::Evaluate() {
  ++evaluations;
  note("evaluate");
  return onEvaluate ? onEvaluate() : result;
}

// --- SpyView -----------------------------------------------------------------------------

SpyView::SpyView(std::string viewName, SpyLog* log, float framePeriodSeconds, ClassCode code)
    : name(std::move(viewName)), period(framePeriodSeconds), mLog(log), mCode(code) {}

// The base class is not consulted, so the view admits to its own code and the two general ones
// only.
bool SpyView::IsKindOf(ClassCode code) const {
  return code == mCode || code == kClassViewBase || code == kClassTypedObject;
}

// Stops at zero, so a surplus Resume cannot cancel a later Suspend. After two Suspend calls the
// first Resume returns 1 and the view is still inactive.
int SpyView::Resume() {
  if (suspended > 0) --suspended;
  return suspended;
}

// Ignores the three flags and does not check whether the view is active or suspended, so a redraw
// is counted whenever it is asked for. The callback runs last and finds the count already raised.
ResultCode SpyView::Render(bool, bool, bool) {
  ++renders;
  if (mLog != nullptr) mLog->push_back(name + ".Render");
  if (onRender) onRender();
  return kOk;
}

// Without a window it answers false and leaves the results alone.
bool SpyView::cursorPosition(int* outX, int* outY) {
  if (!hasWindow) return false;
  *outX = 12;
  *outY = 34;
  return true;
}

// Follows the same hasWindow switch as cursorPosition, so both succeed or fail together.
bool SpyView::clientRect(ClientRect* out) {
  if (!hasWindow) return false;
  *out = ClientRect{0, 0, 640, 480};
  return true;
}

// --- the members -------------------------------------------------------------------------

namespace {

// Common half of the logging spies: a line prefix, the log and the settings. It holds plain
// pointers and owns none of them.
class SpyMember {
 public:
  SpyMember(const char* member, SpyLog* log, SpySettings* settings)
      : mMember(member), mLog(log), mSettings(settings) {}

 protected:
  // Unlike GraphNode::note this has no null check, so the factory must be given a real log.
  void note(const std::string& call) const { mLog->push_back(std::string(mMember) + "." + call); }
  SpySettings& settings() const { return *mSettings; }

 private:
  const char* mMember;
  SpyLog* mLog;
  SpySettings* mSettings;
};

class SpyCursor : public CursorObjectInterface, public SpyMember {
 public:
  using SpyMember::SpyMember;
  void releaseCursor() override {}
  // A position of 12, 34 with a rectangle is logged as "cursor.SetPosition 12,34 rect". The suffix
  // records that a rectangle was passed, not its values.
  void SetPosition(int x, int y, const ClientRect* rect) override {
    note("SetPosition " + std::to_string(x) + "," + std::to_string(y) + (rect != nullptr ? " rect" : ""));
  }
  void ApplyCursor(bool force) override { note(force ? "ApplyCursor force" : "ApplyCursor"); }
};

// Registering views or textures and queueing deletions leave no line here, so a test that compares
// whole logs will not find them.
class SpyRenderManager : public RenderManagerInterface, public SpyMember {
 public:
  using SpyMember::SpyMember;
  void Stop() override {}
  void RegisterView(TypedObject*) override {}
  void UnregisterView(TypedObject*) override {}
  void AddMaterial(ObjectBase*) override { note("AddMaterial"); }
  void RemoveMaterial(ObjectBase*) override { note("RemoveMaterial"); }
  void AddImageTexture(ObjectBase*) override {}
  void RemoveImageTexture(ObjectBase*) override {}
  void AddTextTexture(ObjectBase*) override {}
  void RemoveTextTexture(ObjectBase*) override {}
  void queueTextureDeletion(int, bool) override {}
  void queueDisplayListDeletion(int, bool) override {}
  ObjectBase* activeCamera() override { return nullptr; }
  TypedObject* activeViewDevice() override { return nullptr; }
  float activeViewFrameRate() override { return 0.0f; }
  void activeViewportSize(int* outWidth, int* outHeight) override {
    *outWidth = 0;
    *outHeight = 0;
  }
  ObjectBase* pickingCamera() override { return nullptr; }
  bool isCameraShown(ObjectBase*) override { return false; }
  bool setActiveViewCamera(ObjectBase*) override { return false; }
  ObjectBase* defaultMaterial() override { return nullptr; }
  int RefreshNode(ObjectBase*, bool) override { return 0; }
  void OnGeometryChanged(ObjectBase*, ObjectBase*) override {}
  int RefreshMaterialUsers(ObjectBase*) override { return 0; }
  int RefreshCameraIfRegistered(ObjectBase*) override { return 0; }
  int RefreshRayTracedCameras() override { return 0; }

  // Looked up on each call, so a test can change the active view between steps; the default is
  // null.
  FrameViewInterface* activeView() override { return settings().activeView; }
  void updateDrawModes() override { note("updateDrawModes"); }
  void ProcessDeferredDeletions() override { note("ProcessDeferredDeletions"); }
  void AddCamera(ObjectBase*) override { note("AddCamera"); }
  void RemoveCamera(ObjectBase*) override { note("RemoveCamera"); }
  void AddLight(ObjectBase*) override { note("AddLight"); }
  void RemoveLight(ObjectBase*) override { note("RemoveLight"); }
  void addDrawable(ObjectBase*) override { note("addDrawable"); }
  void removeDrawable(ObjectBase*) override { note("removeDrawable"); }
  void addNavigationAnimator(ObjectBase*) override { note("addNavigationAnimator"); }
  void removeNavigationAnimator(ObjectBase*) override { note("removeNavigationAnimator"); }
};

class SpyTriggerManager : public TriggerManagerInterface, public SpyMember {
 public:
  using SpyMember::SpyMember;
  void Stop() override {}
  // The type code identifies the object in the log: a GraphNode with the default code appears as
  // "trigger.register 902". The object must not be null.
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
  void addTimedLink(ActionBinding*, float, const ValueVariant&) override {}
  // This answer and hasTimedLinks come from the settings and are not logged, so polling them adds
  // no lines.
  bool IsRunning() const override { return settings().triggersRunning; }
  bool hasTimedLinks() const override { return settings().timedLinks; }
  void FireDueTimedLinks() override { note("FireDueTimedLinks"); }
  void PollTriggers() override { note("PollTriggers"); }
  void NodeChanged(ObjectBase* node) override { note("NodeChanged " + std::to_string(node->TypeCode())); }
};

class SpyPageLayer : public PageScriptingLayerInterface, public SpyMember {
 public:
  using SpyMember::SpyMember;
  void ReserveResultBuffer(int) override {}
  void Shutdown() override {}
  int EvaluateScript(const char*, bool) override { return kOk; }
  int OpenUrl(const char*, bool, ObjectBase*) override { return kOk; }
  int CopyText(const char*, char*, int) override { return kOk; }
  int QueueStreamDownload(const char*, int, bool, DownloadListener*, Universe*) override { return kOk; }
  int QueueFileDownload(const char*, bool, DownloadListener*, Universe*) override { return kOk; }
  int CancelDownloadsForListener(DownloadListener*) override { return kOk; }
  int RemoveDownloadListener(DownloadListener*) override { return kOk; }
  void ClearParameters() override { note("ClearParameters"); }
  void ReloadUniverse() override { note("ReloadUniverse"); }
  // The attempt is logged even when the setting makes it answer false.
  bool StartWaitingDownloads() override {
    note("StartWaitingDownloads");
    return settings().waitingDownloads;
  }
  void PruneParameterHandles() override { note("PruneParameterHandles"); }
};

class SpyInputDispatcher : public InputDispatcherInterface, public SpyMember {
 public:
  using SpyMember::SpyMember;
  void Stop() override {}
  // Tied to the interactive switch, which is on by default.
  bool routesInputToTriggers() const override { return settings().interactive; }
  bool externalHandlerOn() const override { return false; }
  void setCameraChanged() override {}
  void AddUpdateListener(ObjectBase*) override {}
  int RemoveUpdateListener(ObjectBase*) override { return kOk; }
  int queueUpdateNotice(ObjectBase*) override { return 0; }
  void CheckMissedReleases() override { note("CheckMissedReleases"); }
  void RefreshHover() override { note("RefreshHover"); }
  void DeliverUpdateNotices() override { note("DeliverUpdateNotices"); }
};

// Stands apart from SpyMember because it logs nothing; it needs the settings alone.
class SpyObjectTable : public ObjectTableInterface {
 public:
  explicit SpyObjectTable(SpySettings* settings) : mSettings(settings) {}
  // The two lists run in parallel, so objects must be at least as long as refs. The first match
  // wins: with refs {3, 8, 3}, ref 3 gives objects[0]. An unknown ref gives null.
  ObjectBase* ResolveRef(std::uint32_t ref) override {
    for (std::size_t i = 0; i < mSettings->refs.size(); ++i) {
      if (mSettings->refs[i] == ref) return mSettings->objects[i];
    }
    return nullptr;
  }
  void clearUniverse() override {}

 private:
  SpySettings* mSettings;
};

}  // namespace

// The tag becomes the prefix of the member's log lines. The member keeps the address of settings,
// which lies inside the factory, so the factory must stay in place while the member lives.
std::unique_ptr<CursorObjectInterface> SpyFactory::createCursorObject(Universe&) {
  return std::make_unique<SpyCursor>("cursor", mLog, &settings);
}

// The overlay handler is not passed on, so this spy never calls it.
std::unique_ptr<RenderManagerInterface> SpyFactory::createRenderManager(Universe&, OverlayHandler*) {
  return std::make_unique<SpyRenderManager>("render", mLog, &settings);
}

std::unique_ptr<TriggerManagerInterface> SpyFactory::createTriggerManager(Universe&) {
  return std::make_unique<SpyTriggerManager>("trigger", mLog, &settings);
}

std::unique_ptr<PageScriptingLayerInterface> SpyFactory::createPageScriptingLayer(Universe&) {
  return std::make_unique<SpyPageLayer>("page", mLog, &settings);
}

// The external handler is ignored, in line with externalHandlerOn answering false.
std::unique_ptr<InputDispatcherInterface> SpyFactory::createInputDispatcher(Universe&,
                                                                            ExternalInputHandler*) {
  return std::make_unique<SpyInputDispatcher>("input", mLog, &settings);
}

std::unique_ptr<ObjectTableInterface> SpyFactory::createObjectTable(Universe&) {
  return std::make_unique<SpyObjectTable>(&settings);
}

}  // namespace kestrane::test
