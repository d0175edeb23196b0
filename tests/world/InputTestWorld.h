// A small world for the input tests: a universe with the real cursor
// object, trigger manager and input dispatcher, a page layer whose download
// state the test sets, a fake active view (window services, camera, what
// its picker finds), visual items that hold one another, and touch and key
// triggers whose events run logging actions, so that the log shows which
// trigger fired with which value.
#pragma once

#include "animation/ActionBase.h"
#include "animation/ActionBinding.h"
#include "animation/KeyTrigger.h"
#include "animation/TouchTrigger.h"
#include "host/WindowServices.h"
#include "scene/AttributeBase.h"
#include "scene/SpatialNode.h"
#include "scene/Transform.h"
#include "scene/TriggerActionGroup.h"
#include "tests/support/StreamBuilder.h"
#include "core/BinaryStream.h"
#include "world/SelectionSet.h"
#include "world/CursorObject.h"
#include "world/InputDispatcher.h"
#include "world/TriggerManager.h"
#include "world/Universe.h"
#include "world/UniverseMembers.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kestrane::test {

using InputLog = std::vector<std::string>;

// An action that logs "<name>+" when started and "<name>-" when stopped,
// and keeps the overshoot of its last start.
class LogAction : public ActionBase {
 public:
  LogAction(std::string name, InputLog* log) : mName(std::move(name)), mLog(log) {}

  bool IsKindOf(ClassCode code) const override { return code == 950 || ActionBase::IsKindOf(code); }
  ClassCode TypeCode() const override { return 950; }
  TypedObject* Self() override { return this; }
  bool AcceptsEndBehaviour(int value) const override { return value == 2; }
  int DefaultEndBehaviour() const override { return 2; }
  void Start(float overshoot) override {
    lastOvershoot = overshoot;
    mLog->push_back(mName + "+");
  }
  void Stop() override { mLog->push_back(mName + "-"); }

  float lastOvershoot = -1.0f;

 private:
  std::string mName;
  InputLog* mLog;
};

// A visual item whose holders are other test items: each side forgets the
// other when it goes, in whatever order the test destroys them.
class HeldItem : public GroupNode {
 public:
  ~HeldItem() override {
    for (HeldItem* child : mChildren) child->forgetHolder(this);
    while (userCount() > 0) {
      auto* holder = static_cast<HeldItem*>(userAt(userCount() - 1));
      holder->mChildren.erase(std::remove(holder->mChildren.begin(), holder->mChildren.end(), this),
                              holder->mChildren.end());
      RemoveUserAt(userCount() - 1);
    }
  }
  // The item is drawn under the holder.
  void holdIn(HeldItem& holder) {
    AddUser(&holder, nullptr);
    holder.mChildren.push_back(this);
  }

 private:
  void forgetHolder(HeldItem* holder) {
    for (int i = userCount() - 1; i >= 0; --i) {
      if (userAt(i) == holder) RemoveUserAt(i);
    }
  }

  std::vector<HeldItem*> mChildren;
};

class InputItem : public HeldItem {
 public:
  ClassCode TypeCode() const override { return 906; }
  TypedObject* Self() override { return this; }
  const BoundingBox* GetLocalBoundingBox() override { return nullptr; }
};

// A movable-object record with the fields the selection reads.
class TestRecord : public AttributeBase, public MovableRecord {
 public:
  explicit TestRecord(int id = 0, std::uint8_t flags = MovableRecord::kSelectable) : id(id), flags(flags) {}
  bool IsKindOf(ClassCode code) const override {
    return code == kClassAnchorPointSet || AttributeBase::IsKindOf(code);
  }
  ClassCode TypeCode() const override { return kClassAnchorPointSet; }
  TypedObject* Self() override { return this; }
  MovableRecord* movableRecord() override { return this; }

  int movableId() const override { return id; }
  std::uint8_t movableFlags() const override { return flags; }
  void setMovableFlags(std::uint8_t value) override { flags = value; }
  int moveModeCount() const override { return static_cast<int>(moveModes.size()); }
  int moveModeAt(int index) const override { return moveModes[static_cast<std::size_t>(index)]; }
  int rotationModeCount() const override { return static_cast<int>(rotationModes.size()); }
  int rotationModeAt(int index) const override { return rotationModes[static_cast<std::size_t>(index)]; }
  [[nodiscard]] bool selected() const { return (flags & MovableRecord::kSelected) != 0; }

  int id;
  std::uint8_t flags;
  std::vector<int> moveModes;
  std::vector<int> rotationModes;
};

// Resolves the two references of a movable node's links: its transform
// (0) and its record (1).
class RecordRefs : public UniverseServices {
 public:
  RecordRefs(ObjectBase* transform, ObjectBase* record) : mObjects{transform, record} {}
  ResultCode WriteObjectRef(BinaryStreamWriter& writer, const ObjectBase*) override {
    return writer.WriteInt32(-1);
  }
  ResultCode ReadObjectRef(BinaryStreamReader& reader, int expectedClass, ObjectBase** outObject) override {
    *outObject = nullptr;
    std::int32_t ref = -1;
    const ResultCode result = reader.ReadInt32(&ref);
    if (Failed(result)) return result;
    if (ref < 0 || ref > 1 || !mObjects[ref]->IsKindOf(expectedClass)) return kReadFailed;
    *outObject = mObjects[ref];
    return kOk;
  }
  void ActivateNode(SceneNode*) override {}
  void DeactivateNode(SceneNode*) override {}

 private:
  ObjectBase* mObjects[2];
};

// A visual item with a box that a selection can hold: a leaf, or a group
// when `group` is set. Movable items carry their own transform and record,
// attached the way a stream attaches them.
class SelectItem : public HeldItem {
 public:
  explicit SelectItem(bool isGroup = false) : group(isGroup) {}
  ~SelectItem() override {
    SetMovableObject(false);
    SetTransform(nullptr);
  }
  ClassCode TypeCode() const override { return 907; }
  TypedObject* Self() override { return this; }
  const BoundingBox* GetLocalBoundingBox() override { return &box; }
  bool IsShapeGroup() const override { return group; }

  // Node flag bit 3 read from a body, then the links with the transform
  // and the record.
  void makeMovable(int id, std::uint8_t flags = MovableRecord::kSelectable) {
    record = std::make_unique<TestRecord>(id, flags);
    RecordRefs refs(&ownTransform, record.get());
    SetOwner(&refs);
    const Bytes body = RecordBuilder().U8(0x00).U8(0).U8(0x3B).F32(0.0f).Build();
    const Bytes links = RecordBuilder().I32(0).I32(1).Build();
    MemoryStreamReader bodyReader(body.data(), body.size());
    MemoryStreamReader linksReader(links.data(), links.size());
    for (BinaryStreamReader* reader : {static_cast<BinaryStreamReader*>(&bodyReader),
                                       static_cast<BinaryStreamReader*>(&linksReader)}) {
      reader->setVersion(4, 5, 0, 0);
      reader->setFormat(2);
      reader->setPass(kPassBodies | kPassLinks);
    }
    (void)ReadBody(bodyReader);
    (void)ReadLinks(linksReader);
    SetOwner(nullptr);
  }

  bool group;
  BoundingBox box;
  Transform ownTransform;
  std::unique_ptr<TestRecord> record;
};

class FakeWindow : public WindowServices {
 public:
  int CaptureMouse(bool on) override {
    captures.push_back(on);
    return kOk;
  }
  void InvalidateRect(const WindowRect*, bool) override {}
  void GetClientRect(WindowRect* outRect) override { *outRect = rect; }
  ResultCode GetCursorPos(int* outX, int* outY) override {
    *outX = cursorX;
    *outY = cursorY;
    return kOk;
  }
  bool IsCursorInside() override { return inside; }
  std::uintptr_t GetWindowHandle() override { return handle; }
  bool MapPointFromWindow(std::uintptr_t, int* x, int* y) override {
    *x += mapOffset;
    *y += mapOffset;
    return true;
  }
  const CursorImage* SetCursorShape(const CursorImage* shape) override {
    const CursorImage* before = shown;
    shown = shape;
    return before;
  }

  WindowRect rect{0, 0, 200, 100};
  int cursorX = 0;
  int cursorY = 0;
  bool inside = true;
  std::uintptr_t handle = 1;
  int mapOffset = 0;
  const CursorImage* shown = nullptr;
  std::vector<bool> captures;
};

class FakeViewAccess : public InputViewAccess {
 public:
  bool hasView() override { return present; }
  bool isViewActive() override { return active; }
  WindowServices* windowServices() override { return window; }
  ObjectBase* camera() override { return cameraObject; }
  int captureMouse(bool on) override { return window != nullptr ? window->CaptureMouse(on) : 0; }
  ObjectBase* pickNearest(int, int, int width, int height) override {
    ++picks;
    lastPickSize = width * 1000 + height;
    return nearest;
  }
  void pickAll(int x, int y, int width, int height, PointerArray* outHits) override {
    lastBand = {x, y, width, height};
    for (ObjectBase* object : band) outHits->append(object);
  }

  bool present = true;
  bool active = true;
  FakeWindow* window = nullptr;
  ObjectBase* cameraObject = nullptr;
  ObjectBase* nearest = nullptr;
  std::vector<ObjectBase*> band;
  std::vector<int> lastBand;
  int picks = 0;
  int lastPickSize = 0;
};

// A page layer that answers the download state the test sets and counts
// the focus requests.
class InputPageLayer : public PageScriptingLayerInterface {
 public:
  void ReserveResultBuffer(int) override {}
  void Shutdown() override {}
  int EvaluateScript(const char*, bool) override { return kOk; }
  int OpenUrl(const char* url, bool newWindow, ObjectBase*) override {
    opens.push_back(std::string(url) + (newWindow ? " _blank" : " _self"));
    return kOk;
  }
  int CopyText(const char*, char*, int) override { return kOk; }
  int QueueStreamDownload(const char*, int, bool, DownloadListener*, Universe*) override { return kOk; }
  int QueueFileDownload(const char*, bool, DownloadListener*, Universe*) override { return kOk; }
  int CancelDownloadsForListener(DownloadListener*) override { return kOk; }
  int RemoveDownloadListener(DownloadListener*) override { return kOk; }
  void ClearParameters() override {}
  void ReloadUniverse() override {}
  bool IsDownloadInProgress() override { return downloading; }
  void SetKeyboardFocus(bool take) override {
    if (take) ++focusRequests;
  }

  bool downloading = false;
  int focusRequests = 0;
  std::vector<std::string> opens;
};

class InputFactory : public UniverseMemberFactory {
 public:
  std::unique_ptr<RenderManagerInterface> createRenderManager(Universe&, OverlayHandler*) override {
    return nullptr;
  }
  std::unique_ptr<PageScriptingLayerInterface> createPageScriptingLayer(Universe&) override {
    auto page = std::make_unique<InputPageLayer>();
    lastPage = page.get();
    return page;
  }

  InputPageLayer* lastPage = nullptr;
};

// The universe, its members, a fake view with a window and a camera, the
// group that holds the test actions, and the triggers made by the test.
class InputWorld {
 public:
  explicit InputWorld(bool noRealTime = false) : universe(false, noRealTime) {
    universe.setMemberFactory(&factory);
    universe.Initialize();
    page = factory.lastPage;
    triggers = universe.triggerManager()->asTriggerManager();
    dispatcher = universe.inputDispatcher()->asInputDispatcher();
    cursor = universe.GetCursor()->asCursorObject();
    camera.SetOwner(&universe);
    access.window = &window;
    access.cameraObject = &camera;
    triggers->setViewAccess(&access);
    group.SetOwner(&universe);
    triggers->Start();
  }
  // The test's triggers and actions go before the world they watch.
  ~InputWorld() {
    for (auto& trigger : mTriggers) triggers->UnregisterTrigger(trigger.get());
    mTriggers.clear();
    mActions.clear();
    triggers->setViewAccess(nullptr);
    universe.Teardown();
  }

  // A touch trigger whose four events each run an action named "<name>";
  // registered with the trigger manager.
  TouchTrigger* touch(const std::string& name, int attachMode, LinkedObject* watched = nullptr,
                      int cursorId = 7, bool early = false) {
    auto trigger = std::make_unique<TouchTrigger>();
    trigger->SetOwner(&universe);
    trigger->setAttachMode(attachMode);
    trigger->setCursor(cursorId);
    trigger->setEarly(early);
    if (watched != nullptr) trigger->setWatchedObject(watched);
    bind(*trigger, name, 4);
    TouchTrigger* raw = trigger.get();
    mTriggers.push_back(std::move(trigger));
    triggers->RegisterTrigger(raw);
    return raw;
  }

  // A key trigger of the key group with its events bound to "<name>".
  KeyTrigger* key(const std::string& name, int keyGroup, int events) {
    auto trigger = std::make_unique<KeyTrigger>();
    trigger->SetOwner(&universe);
    trigger->setKeyGroup(keyGroup);
    bind(*trigger, name, events);
    KeyTrigger* raw = trigger.get();
    mTriggers.push_back(std::move(trigger));
    triggers->RegisterTrigger(raw);
    return raw;
  }

  // Adds `events` events to the trigger, each bound to a new action "<name>".
  LogAction* bind(TriggerBase& trigger, const std::string& name, int events) {
    auto action = std::make_unique<LogAction>(name, &log);
    action->SetOwner(&universe);
    group.AddTrigger(&trigger);
    group.AddAction(action.get());
    for (int i = 0; i < events; ++i) {
      trigger.AddEvent(("event" + std::to_string(i)).c_str());
      trigger.AddBinding(action.get(), i);
    }
    LogAction* raw = action.get();
    mActions.push_back(std::move(action));
    lastAction = raw;
    return raw;
  }

  InputFactory factory;
  Universe universe;
  InputPageLayer* page = nullptr;
  TriggerManager* triggers = nullptr;
  InputDispatcher* dispatcher = nullptr;
  CursorObject* cursor = nullptr;
  FakeWindow window;
  FakeViewAccess access;
  InputItem camera;
  TriggerActionGroup group;
  InputLog log;
  // The action of the trigger made last.
  LogAction* lastAction = nullptr;

 private:
  std::vector<std::unique_ptr<TriggerBase>> mTriggers;
  std::vector<std::unique_ptr<LogAction>> mActions;
};

}  // namespace kestrane::test
