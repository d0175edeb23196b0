// UniverseMembers: the members of a universe that live in other parts of the
// player, as the universe reaches them (render manager, trigger manager,
// page-command layer, input dispatcher, engine clock, object table, cursor
// object), and UniverseMemberFactory, which makes them when the universe
// initialises. Each interface holds only what the universe calls; the
// member classes implement them and the default factory makes them.
#pragma once

#include "core/ResultCode.h"

#include <cstdint>
#include <memory>

namespace kestrane {

class ActionBinding;
class BinaryStreamReader;
class DownloadListener;
class ExternalInputHandler;
class ObjectBase;
class OverlayHandler;
class SceneNode;
class TypedObject;
class Universe;
class ValueVariant;

class RenderManagerInterface {
 public:
  virtual ~RenderManagerInterface() = default;

  // The universe's teardown.
  virtual void Stop() = 0;
  virtual void RegisterView(TypedObject* view) = 0;
  virtual void UnregisterView(TypedObject* view) = 0;
  virtual void AddMaterial(ObjectBase* material) = 0;
  virtual void RemoveMaterial(ObjectBase* material) = 0;
  virtual void AddImageTexture(ObjectBase* texture) = 0;
  virtual void RemoveImageTexture(ObjectBase* texture) = 0;
  virtual void AddTextTexture(ObjectBase* texture) = 0;
  virtual void RemoveTextTexture(ObjectBase* texture) = 0;
  // GL names to delete in the accelerated or the software device contexts,
  // each queued once.
  virtual void queueTextureDeletion(int texture, bool software) = 0;
  virtual void queueDisplayListDeletion(int list, bool software) = 0;
  // The camera and render target of the active view, null without one; its
  // measured frame rate and viewport (0 without a view).
  [[nodiscard]] virtual ObjectBase* activeCamera() = 0;
  [[nodiscard]] virtual TypedObject* activeViewDevice() = 0;
  [[nodiscard]] virtual float activeViewFrameRate() = 0;
  virtual void activeViewportSize(int* outWidth, int* outHeight) = 0;
  // The camera of the view that is drawing or picking at the moment.
  [[nodiscard]] virtual ObjectBase* pickingCamera() = 0;
  // True when a registered view bound to a device shows the camera.
  [[nodiscard]] virtual bool isCameraShown(ObjectBase* camera) = 0;
  // Binds the camera to the active view; false when there is none.
  virtual bool setActiveViewCamera(ObjectBase* camera) = 0;
  // The material marked as the loaded content's default, or null.
  [[nodiscard]] virtual ObjectBase* defaultMaterial() = 0;
  // The draw-mode registry's refreshes.
  virtual int RefreshNode(ObjectBase* node, bool flag) = 0;
  virtual void OnGeometryChanged(ObjectBase* node, ObjectBase* geometry) = 0;
  virtual int RefreshMaterialUsers(ObjectBase* material) = 0;
  virtual int RefreshCameraIfRegistered(ObjectBase* camera) = 0;
  virtual int RefreshRayTracedCameras() = 0;
};

class TriggerManagerInterface {
 public:
  virtual ~TriggerManagerInterface() = default;

  // The universe's teardown.
  virtual void Stop() = 0;
  // The world's objects as they join and leave.
  virtual void registerObject(ObjectBase* object) = 0;
  virtual void unregisterObject(ObjectBase* object) = 0;
  // The built-in selection trigger, the screen switch node and the main
  // trigger-action group, or null.
  [[nodiscard]] virtual ObjectBase* selectionTrigger() = 0;
  [[nodiscard]] virtual ObjectBase* screenSwitchNode() = 0;
  [[nodiscard]] virtual ObjectBase* mainTriggerActionGroup() = 0;
  // True when a registered manipulator drives the object's transform and
  // that transform changed since.
  [[nodiscard]] virtual bool isManipulated(ObjectBase* object) = 0;
  // A timed link: the binding fires with the value at the root clock time.
  virtual void addTimedLink(ActionBinding* binding, float time, const ValueVariant& value) = 0;
};

class PageScriptingLayerInterface {
 public:
  virtual ~PageScriptingLayerInterface() = default;

  // Room for at least that many bytes of command results.
  virtual void ReserveResultBuffer(int bytes) = 0;
  virtual void Shutdown() = 0;
  virtual int EvaluateScript(const char* script, bool flag) = 0;
  virtual int OpenUrl(const char* url, const char* target, bool flag) = 0;
  virtual int CopyText(const char* source, char* destination, int capacity) = 0;
  virtual int QueueStreamDownload(const char* url, int mode, int priority,
                                  DownloadListener* listener, Universe* universe) = 0;
  virtual int QueueFileDownload(const char* url, int priority, DownloadListener* listener) = 0;
  virtual int CancelDownloadsForListener(DownloadListener* listener) = 0;
  virtual int RemoveDownloadListener(DownloadListener* listener) = 0;
  virtual void ClearParameters() = 0;
  virtual void ReloadUniverse() = 0;
};

class InputDispatcherInterface {
 public:
  virtual ~InputDispatcherInterface() = default;

  // The universe's teardown.
  virtual void Stop() = 0;
  // Input goes to the trigger manager (from initialisation on).
  [[nodiscard]] virtual bool routesInputToTriggers() const = 0;
  // Input goes to an outside handler first; never set by this player.
  [[nodiscard]] virtual bool externalHandlerOn() const = 0;
  virtual void setCameraChanged() = 0;
  virtual void AddUpdateListener(ObjectBase* listener) = 0;
  virtual int RemoveUpdateListener(ObjectBase* listener) = 0;
  // Answers the queue length.
  virtual int queueUpdateNotice(ObjectBase* object) = 0;
};

class EngineClockInterface {
 public:
  virtual ~EngineClockInterface() = default;

  virtual void SuspendTimer() = 0;
  virtual void ResumeTimer() = 0;
  virtual void SuspendViews() = 0;
  virtual void ResumeViews() = 0;
  virtual void ReleasePendingObjects() = 0;
  // Before destruction, in the universe's teardown.
  virtual void Shutdown() = 0;
  virtual void RegisterView(TypedObject* view) = 0;
  virtual void UnregisterView(TypedObject* view) = 0;
  // Each sets the node's Active byte.
  virtual void ActivateObject(SceneNode* node) = 0;
  virtual void DeactivateObject(SceneNode* node) = 0;
  virtual void AddObject(SceneNode* node, bool activate) = 0;
  virtual void RemoveObject(SceneNode* node) = 0;
  // A stream is being merged or replaced: activation rules wait for its end.
  [[nodiscard]] virtual bool isGraphFrozen() const = 0;
  // The update graph's count of running animations, by +1 or -1.
  virtual void changeRunningAnimations(int delta) = 0;
};

class ObjectTableInterface {
 public:
  virtual ~ObjectTableInterface() = default;

  // The object of a stored reference, or null.
  [[nodiscard]] virtual ObjectBase* ResolveRef(std::uint32_t ref) = 0;
  // Called before the table is deleted.
  virtual void clearUniverse() = 0;
};

class CursorObjectInterface {
 public:
  virtual ~CursorObjectInterface() = default;

  // Gives back the cursor shape it holds (the universe's teardown).
  virtual void releaseCursor() = 0;
};

// Makes the members of a universe, in the universe's order. Each answers
// null for a member that is not built; the universe then does without it.
// Tests install factories of their own.
class UniverseMemberFactory {
 public:
  virtual ~UniverseMemberFactory() = default;

  virtual std::unique_ptr<CursorObjectInterface> createCursorObject(Universe& universe);
  virtual std::unique_ptr<RenderManagerInterface> createRenderManager(
      Universe& universe, OverlayHandler* overlayHandler);
  virtual std::unique_ptr<TriggerManagerInterface> createTriggerManager(Universe& universe);
  virtual std::unique_ptr<PageScriptingLayerInterface> createPageScriptingLayer(Universe& universe);
  virtual std::unique_ptr<InputDispatcherInterface> createInputDispatcher(
      Universe& universe, ExternalInputHandler* externalHandler);
  virtual std::unique_ptr<EngineClockInterface> createEngineClock(Universe& universe,
                                                                  bool adaptiveFrameRate);
  virtual std::unique_ptr<ObjectTableInterface> createObjectTable(Universe& universe);

  // The factory that universes use unless given another.
  static UniverseMemberFactory& defaultFactory();
};

}  // namespace kestrane
