// UniverseMembers: the members of a universe that live in other parts of the
// player, as the universe reaches them (render manager, trigger manager,
// page-command layer, input dispatcher, engine clock, object table, cursor
// object), and UniverseMemberFactory, which makes them when the universe
// initialises. Each interface holds only what the universe calls; the
// member classes implement them and the default factory makes them.
#pragma once

#include "core/ResultCode.h"
#include "core/TypedObject.h"

#include <cstdint>
#include <memory>

namespace kestrane {

class ActionBinding;
class BinaryStreamReader;
class BinaryStreamWriter;
class CursorObject;
class DownloadListener;
class DownloadRequest;
class FilePath;
class InputDispatcher;
class MediaObjectLists;
class ObjectTable;
class ExternalInputHandler;
class ObjectBase;
class OverlayHandler;
class PlayerHost;
class RenderManager;
class Renderer;
class SceneNode;
class TriggerManager;
class TypedObject;
class Universe;
class ValueVariant;

// The kind of every view (ViewBase).
inline constexpr ClassCode kClassViewBase = 218;

// A window's client rectangle in client coordinates.
struct ClientRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

// A view as the engine clock paces and redraws it. Every view is of kind 218
// and implements it; the engine clock takes only such views.
class FrameViewInterface : public TypedObject {
 public:
  // Enabled, activated and not suspended.
  [[nodiscard]] virtual bool IsActive() = 0;
  virtual void Suspend() = 0;
  // Answers the suspend count left.
  virtual int Resume() = 0;
  // One redraw with the two frame flags.
  virtual ResultCode Render(bool frameFlag1, bool frameFlag2, bool erase) = 0;
  // Seconds between redraws, and the seconds since the last one (kept by the
  // engine clock).
  [[nodiscard]] virtual float framePeriod() const = 0;
  [[nodiscard]] virtual float redrawAccumulator() const = 0;
  virtual void setRedrawAccumulator(float seconds) = 0;
  // Frame statistics: started, and one more frame counted.
  [[nodiscard]] virtual bool statisticsStarted() const = 0;
  virtual void CountFrame() = 0;
  // A View (219): the render manager's active-view flag, and whether its
  // picture is still being refined.
  [[nodiscard]] virtual bool isActiveView() const { return false; }
  [[nodiscard]] virtual bool IsRefining() { return false; }
  // Something in the world moved: a still picture's refinement starts over.
  virtual void ResetRefinement() {}
  // The window services of the view's window: the cursor position and the
  // client rectangle; false without a window.
  virtual bool cursorPosition(int* /*outX*/, int* /*outY*/) { return false; }
  virtual bool clientRect(ClientRect* /*out*/) { return false; }
};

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

  // The operations below do nothing until the render manager gives them.
  [[nodiscard]] virtual RenderManager* asRenderManager() { return nullptr; }
  // The active view, or null.
  [[nodiscard]] virtual FrameViewInterface* activeView() { return nullptr; }
  // The render target of the active view (bound to a device), or null.
  [[nodiscard]] virtual Renderer* activeViewRenderer() { return nullptr; }
  // The frame step: the cameras and lights are compared with the last check
  // and the drawing caches that depend on them marked stale; then the GL
  // names queued for deletion are deleted.
  virtual void updateDrawModes() {}
  virtual void ProcessDeferredDeletions() {}
  // Visual items as they join and leave the world: cameras, lights, and the
  // other drawable items of the draw-mode base.
  virtual void AddCamera(ObjectBase* /*camera*/) {}
  virtual void RemoveCamera(ObjectBase* /*camera*/) {}
  virtual void AddLight(ObjectBase* /*light*/) {}
  virtual void RemoveLight(ObjectBase* /*light*/) {}
  virtual void addDrawable(ObjectBase* /*item*/) {}
  virtual void removeDrawable(ObjectBase* /*item*/) {}
  // The pan, zoom and orbit animators.
  virtual void addNavigationAnimator(ObjectBase* /*animator*/) {}
  virtual void removeNavigationAnimator(ObjectBase* /*animator*/) {}
  // The ray-tracing data of a universe block: a 32-bit present flag and,
  // when it is 1, a 32-bit length and the tracer's data. Until the render
  // manager gives them, the writer writes an absent section and the reader
  // passes a present one over by its length; the static forms do the same
  // for a universe without a render manager.
  virtual ResultCode WriteRayTracingData(BinaryStreamWriter& writer);
  [[nodiscard]] virtual ResultCode ReadRayTracingData(BinaryStreamReader& reader);
  static ResultCode writeAbsentRayTracingData(BinaryStreamWriter& writer);
  [[nodiscard]] static ResultCode passOverRayTracingData(BinaryStreamReader& reader);

 protected:
  // The section's present flag and, when it is 1, its length, checked
  // against the bytes left; kReadFailed when either can't be read or the
  // length does not fit.
  [[nodiscard]] static ResultCode readRayTracingHeader(BinaryStreamReader& reader, bool* outPresent,
                                                       std::int32_t* outLength);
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

  // The operations below do nothing until the trigger manager gives them.
  [[nodiscard]] virtual TriggerManager* asTriggerManager() { return nullptr; }
  // The host's switches: running and user interaction on (at the stream's
  // interaction block), and interaction alone.
  virtual void Start() {}
  virtual void EnableUserInteractions() {}
  virtual void DisableUserInteractions() {}
  [[nodiscard]] virtual bool IsInteractionOn() const { return false; }
  // Fires output n of the world's notify trigger (0 after a finished
  // download, 1 when the host resumes interaction).
  virtual void FireNotifyOutput(int /*n*/) {}
  [[nodiscard]] virtual bool IsRunning() const { return false; }
  [[nodiscard]] virtual bool hasTimedLinks() const { return false; }
  // The frame step: due timed links fire, then the time-driven triggers
  // run their per-frame check.
  virtual void FireDueTimedLinks() {}
  virtual void PollTriggers() {}
  // A registered node's inputs, outputs or order changed.
  virtual void NodeChanged(ObjectBase* /*node*/) {}
};

class PageScriptingLayerInterface {
 public:
  virtual ~PageScriptingLayerInterface() = default;

  // Room for at least that many bytes of command results.
  virtual void ReserveResultBuffer(int bytes) = 0;
  virtual void Shutdown() = 0;
  virtual int EvaluateScript(const char* script, bool flag) = 0;
  // The requester is the object that asks (a page-link action), or null.
  virtual int OpenUrl(const char* url, bool newWindow, ObjectBase* requester) = 0;
  // A script text that the requester's stream carries; refused here.
  virtual int EvaluateStreamScript(const char* /*script*/, ObjectBase* /*requester*/) {
    return kFailed;
  }
  virtual int CopyText(const char* source, char* destination, int capacity) = 0;
  // The queue takes the priority from the page's setting; immediate
  // requests load at once (a universe without real time makes them so).
  virtual int QueueStreamDownload(const char* url, int mode, bool immediate,
                                  DownloadListener* listener, Universe* universe) = 0;
  virtual int QueueFileDownload(const char* url, bool immediate, DownloadListener* listener,
                                Universe* universe) = 0;
  virtual int CancelDownloadsForListener(DownloadListener* listener) = 0;
  virtual int RemoveDownloadListener(DownloadListener* listener) = 0;
  virtual void ClearParameters() = 0;
  virtual void ReloadUniverse() = 0;

  // The operations below do nothing until the page layer gives them.
  // Starts the waiting downloads; true while a request started or waits.
  virtual bool StartWaitingDownloads() { return false; }
  // True while the host loads a stream or a queued request waits; window
  // input is then ignored.
  [[nodiscard]] virtual bool IsDownloadInProgress() { return false; }
  // True gives the plug-in window the keyboard focus, false hands it back
  // to the browser (every mouse press asks for it).
  virtual void SetKeyboardFocus(bool /*take*/) {}
  // The player host through which the layer reaches the page (bound when
  // the host creates the universe, forgotten when it stops the player).
  virtual void SetHost(PlayerHost* /*host*/) {}
  virtual void ClearHost() {}
  // Page script's SetWebParam and GetWebParam (the scriptable object's
  // calls, through the host): the command's code per the last-error
  // convention. GetWebParam points *outText into the layer's result buffer
  // (null when there is no text) and sets *outLength to its byte count.
  virtual int SetWebParam(const char* /*name*/, const char* /*value*/, Universe* /*universe*/) {
    return kFailed;
  }
  virtual int GetWebParam(const char* /*name*/, char** outText, int* outLength,
                          Universe* /*universe*/) {
    if (outText != nullptr) *outText = nullptr;
    if (outLength != nullptr) *outLength = 0;
    return kFailed;
  }
  // The host's reports on a request of the download queue: progress, its
  // local file, and its end (reason 3 done, 4 error, 5 cancelled); requests
  // that are not queued are left alone.
  virtual void OnRequestProgress(DownloadRequest* /*request*/, float /*fraction*/) {}
  virtual void OnRequestLocalFile(DownloadRequest* /*request*/, const FilePath& /*path*/) {}
  virtual void OnRequestFinished(DownloadRequest* /*request*/, int /*reason*/) {}
  // Every queued request leaves the queue without callbacks; started ones
  // are cancelled at the host.
  virtual void CancelQueue() {}
  // Drops the parameter handles whose object is gone.
  virtual void PruneParameterHandles() {}
  // The published parameters of a universe block: a handle count, the
  // handles' records and (streams newer than 3.0.4) the group section with
  // its length. Until the page layer gives them, the writer writes no handle
  // and no group, and the reader reads the handles and drops them and passes
  // the group section over by its length; the static forms do the same for
  // a universe without a page layer.
  virtual ResultCode WriteParameters(BinaryStreamWriter& writer, Universe& universe);
  [[nodiscard]] virtual ResultCode ReadParameters(BinaryStreamReader& reader, Universe& universe,
                                                  int downloadMode);
  static ResultCode writeEmptyParameters(BinaryStreamWriter& writer);
  [[nodiscard]] static ResultCode passOverParameters(BinaryStreamReader& reader,
                                                     Universe& universe);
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

  // The operations below do nothing until the input dispatcher gives them.
  [[nodiscard]] virtual InputDispatcher* asInputDispatcher() { return nullptr; }
  // A window message of the plug-in window (windowless: the browser's event
  // translated into one), in the Win32 numbering of host/WindowServices.h;
  // answers whether it was handled (false: the browser gets it).
  virtual bool HandleMessage(std::uintptr_t /*window*/, std::uint32_t /*message*/,
                             std::uintptr_t /*wParam*/, std::intptr_t /*lParam*/) {
    return false;
  }
  // Button releases whose message was lost are performed.
  virtual void CheckMissedReleases() {}
  // What lies under the cursor is evaluated again.
  virtual void RefreshHover() {}
  // The queued update notices go to the update listeners.
  virtual void DeliverUpdateNotices() {}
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

  // The operations below do nothing in a member that does not give them.
  // After the loader reached the clock block.
  virtual void ResetFrameStatistics() {}
  virtual void RestartTimer() {}
  // The shortest frame period of the views again (the active view changed).
  virtual void UpdateTimerPeriod() {}
  // The next frame evaluates the update graph, or redraws every view.
  virtual void RequestUpdate() {}
  virtual void RequestRedraw() {}
  // Evaluates the world at once.
  virtual void UpdateNow(bool /*force*/) {}
  // The object's inputs, outputs or order changed.
  virtual void NotifyObjectChanged(SceneNode* /*node*/) {}
  // The objects around the object are evaluated in the next step.
  virtual void MarkReferrersChanged(ObjectBase* /*object*/) {}
  // The stored update graph of a stream (the format word 2 carries it).
  virtual void SetGraphFrozen(bool /*frozen*/) {}
  [[nodiscard]] virtual bool IsGraphPass(int /*format*/) const { return false; }
  [[nodiscard]] virtual bool IsEmptyGraphPass(int /*format*/) const { return false; }
  [[nodiscard]] virtual bool IsPublishing() const { return false; }
  virtual void SetPublishing(bool /*publishing*/) {}
  virtual ResultCode WriteGraph(BinaryStreamWriter& /*writer*/) { return kFailed; }
  [[nodiscard]] virtual ResultCode ReadGraph(BinaryStreamReader& /*reader*/) { return kFailed; }
  // The run-time interaction behaviour that the user drives, or null, and
  // the interaction flag that the interaction behaviours set and clear.
  [[nodiscard]] virtual SceneNode* interactionTarget() const { return nullptr; }
  [[nodiscard]] virtual bool isInteractionInProgress() const { return false; }
  virtual void setInteractionInProgress(bool /*on*/) {}
  // The trigger manager's selection trigger drags a rubber band.
  virtual void setSelectionDragActive(bool /*on*/) {}
  // The frame rate follows the measured rate (the views then skip their
  // progressive anti-aliasing while the root clock runs).
  [[nodiscard]] virtual bool adaptiveFrameRate() const { return false; }
};

// The per-frame update of the media players: the player of every movie
// texture and the audio player of every embedded data object in the lists;
// objects without a player are skipped. The media classes give it.
class MediaPlayerTasksInterface {
 public:
  virtual ~MediaPlayerTasksInterface() = default;

  virtual void UpdatePlayers(const MediaObjectLists& lists) = 0;
};

class ObjectTableInterface {
 public:
  virtual ~ObjectTableInterface() = default;

  // The object of a stored reference, or null.
  [[nodiscard]] virtual ObjectBase* ResolveRef(std::uint32_t ref) = 0;
  // Called before the table is deleted.
  virtual void clearUniverse() = 0;
  // The loader's table behind the interface; null for stand-ins.
  [[nodiscard]] virtual ObjectTable* asObjectTable() { return nullptr; }
};

class CursorObjectInterface {
 public:
  virtual ~CursorObjectInterface() = default;

  // Gives back the cursor shape it holds (the universe's teardown).
  virtual void releaseCursor() = 0;

  // The operations below do nothing until the cursor object gives them.
  [[nodiscard]] virtual CursorObject* asCursorObject() { return nullptr; }
  // The cursor position and, when known, the client rectangle it is held to.
  virtual void SetPosition(int /*x*/, int /*y*/, const ClientRect* /*clientRect*/) {}
  // The current cursor shape is shown when it changed (or with force).
  virtual void ApplyCursor(bool /*force*/) {}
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
