// Universe: the owner of one world. It creates its members in a fixed order
// and tears them down in another, creates objects by class code or stream
// type and files them into the registry's sections, resolves stored
// references, runs and stops the root clock, queues deletions and additions
// for the next frame step, and forwards to the managers that run, show and
// drive the world. Also here: ModifierKeys, ObjectDeleter, GeometryRegistry
// and AnimationLists, the small members that only the universe makes.
#pragma once

#include "world/UniverseMembers.h"
#include "world/UniverseRegistry.h"
#include "format/ObjectFactory.h"
#include "core/IntArray.h"
#include "core/ObjectBase.h"
#include "core/PointerArray.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kestrane {

class FilePath;
class RootClockNode;
class SoundDevice;
class Transform;
class TransformNode;
class TextureImage;

// Class codes that the universe routes by.
inline constexpr ClassCode kClassAnimator = 82;
inline constexpr ClassCode kClassParticleAnimator = 118;
inline constexpr ClassCode kClassImageTexture = 127;
inline constexpr ClassCode kClassMovieTexture = 128;
inline constexpr ClassCode kClassTextTexture = 129;
inline constexpr ClassCode kClassEmbeddedData = 130;
inline constexpr ClassCode kClassTrackBase = 131;
inline constexpr ClassCode kClassView = 219;

// Read through the typed-property protocol.
inline constexpr PropertyId kPropertySectionValue = 30003004;
inline constexpr PropertyId kPropertyCameraValue = 30200014;

// The word of modifier-key bits that the touch and key triggers match their
// bindings against. Input events report the keys held at that moment; the
// triggers read them into the word with Update.
class ModifierKeys {
 public:
  static constexpr std::uint32_t kCtrl = 1u << 0;
  static constexpr std::uint32_t kShift = 1u << 1;
  static constexpr std::uint32_t kAlt = 1u << 2;
  static constexpr std::uint32_t kAll = kCtrl | kShift | kAlt;

  // The keys held down as of the latest input event.
  void noteKeysDown(std::uint32_t keys) { mKeysDown = keys & kAll; }
  // Sets or clears each of the three bits by whether its key is down now and
  // answers the whole word.
  std::uint32_t Update();
  [[nodiscard]] std::uint32_t word() const { return mWord; }

 private:
  std::uint32_t mWord = 0;
  std::uint32_t mKeysDown = 0;
};

// Deletes the objects that the universe removes.
class ObjectDeleter {
 public:
  virtual ~ObjectDeleter() = default;

  // Deletes the object through its virtual destructor: 1, or 0 for null.
  int DestroyObject(TypedObject* object);
};

// The world's geometry resources (class 22 family).
class GeometryRegistry {
 public:
  explicit GeometryRegistry(Universe* universe) : mUniverse(universe) {}

  bool add(ObjectBase* geometry) { return mGeometries.appendPointer(geometry); }
  void remove(ObjectBase* geometry) {
    mGeometries.RemoveValue(reinterpret_cast<IntArray::Element>(geometry));
  }
  void clearUniverse() { mUniverse = nullptr; }
  [[nodiscard]] Universe* universe() const { return mUniverse; }
  [[nodiscard]] const IntArray& geometries() const { return mGeometries; }

 private:
  Universe* mUniverse;
  IntArray mGeometries;  // ObjectBase*, not owned
};

// The world's tracks (class 131 family) and animators (class 82 family).
class AnimationLists {
 public:
  bool addTrack(ObjectBase* track) { return mTracks.appendPointer(track); }
  bool addAnimator(ObjectBase* animator) { return mAnimators.appendPointer(animator); }
  void removeTrack(ObjectBase* track) {
    mTracks.RemoveValue(reinterpret_cast<IntArray::Element>(track));
  }
  void removeAnimator(ObjectBase* animator) {
    mAnimators.RemoveValue(reinterpret_cast<IntArray::Element>(animator));
  }
  void Clear() {
    mTracks.Clear();
    mAnimators.Clear();
  }
  [[nodiscard]] const IntArray& tracks() const { return mTracks; }
  [[nodiscard]] const IntArray& animators() const { return mAnimators; }

 private:
  IntArray mTracks;     // ObjectBase*, not owned
  IntArray mAnimators;  // ObjectBase*, not owned
};

// Some callers know operations of the universe by other names; each is built
// once, here: CreateNodeByCode, CreateAttributeByCode, CreateResourceByCode
// (CreateNode, CreateAttribute, CreateResource); FindNodeByCode
// (FindNodeOfClass); RegisterRunTimeNode, FindRunTimeNode,
// UnregisterRunTimeNode (RegisterGlobalObject, FindGlobalObject,
// UnregisterGlobalObject); AddFinishListener, RemoveFinishListener,
// QueueFinishedObject (AddUpdateListener, RemoveUpdateListener,
// QueueUpdateNotice); NotifyClockKeepingChanged (NotifyAnimating);
// IsExternalInputActive (HasExternalInputHandler); CallExternalHook
// (CallHostService); GetActiveRenderer (GetActiveViewDevice);
// GetActiveViewSize (GetViewportSize); GetFrameRate (GetActiveViewFrameRate);
// CancelDownloadsForListener (CancelDownloads).
class Universe : public UniverseServices {
 public:
  // The no-real-time flag is cleared whenever the shared-list flag is set.
  Universe(bool sharedList, bool noRealTime);
  // Tears the universe down when that has not been done, then frees the
  // pending lists.
  ~Universe() override;
  Universe(const Universe&) = delete;
  Universe& operator=(const Universe&) = delete;

  // --- life ------------------------------------------------------------------------------

  // The factory that Initialize makes the outside members with (the default
  // one unless set before Initialize).
  void setMemberFactory(UniverseMemberFactory* factory) { mMemberFactory = factory; }
  // Creates the members in their order: object deleter, root clock node,
  // cursor object, modifier keys, registry (given the root clock), geometry
  // registry, animation lists, render manager, media lists, trigger manager,
  // page layer (result buffer reserved), input dispatcher, engine clock,
  // object table. kFailed when it was initialised before or the root clock
  // node cannot be made.
  ResultCode Initialize(ExternalInputHandler* externalHandler = nullptr,
                        OverlayHandler* overlayHandler = nullptr);
  // Stops the members, unloads every section and deletes the members in
  // their teardown order; the universe can then only be destroyed.
  void Teardown();
  [[nodiscard]] bool isInitialized() const { return mObjectDeleter != nullptr; }

  // --- pending objects -------------------------------------------------------------------

  // While interactive: the object is queued for deletion at the start of the
  // next full frame step.
  void QueueDeletion(ObjectBase* object);
  // While interactive: the object is queued to join the world right after
  // the deletions of the next full frame step.
  void QueuePendingObject(ObjectBase* object);
  // Each releases its queue's links and leaves the objects alone.
  void ClearPendingDeletions();
  void ClearPendingObjects();
  // The queues, as heap ObjectLinks (a link whose object went is unbound).
  [[nodiscard]] const PointerArray& pendingDeletions() const { return mPendingDeletions; }
  [[nodiscard]] const PointerArray& pendingObjects() const { return mPendingObjects; }
  // The engine clock lets go of the objects it holds for the frame step.
  void ReleasePendingObjects();
  // The full frame step's start: every queued object that still exists is
  // deleted by its family; when any was, the page layer drops the parameter
  // handles of vanished objects.
  void ProcessDeferredDeletions();
  // Right after the deletions: every queued object that still exists and is
  // not registered yet joins the current section by its family (a node
  // active).
  void addPendingObjects();

  // --- creation --------------------------------------------------------------------------
  // The new object is owned by the universe (its owner is set) but not yet
  // registered; null for a code the family does not know.

  [[nodiscard]] ObjectBase* CreateVisual(ClassCode code);
  [[nodiscard]] ObjectBase* CreateAttribute(ClassCode code);
  [[nodiscard]] ObjectBase* CreateNode(ClassCode code);
  [[nodiscard]] ObjectBase* CreateResource(ClassCode code);
  [[nodiscard]] ObjectBase* CreateAction(ClassCode code);
  [[nodiscard]] ObjectBase* CreateTrigger(ClassCode code);
  [[nodiscard]] ObjectBase* CreateTriggerActionGroup();
  // The stream-type factories' answers, with the owner set on a new object.
  // *out is null unless an object was made. The types that answer kOk
  // without an object (the root clock record 100, 20202) have nothing to read
  // their record into: a section reader treats kOk with a null *out as
  // kReadFailed.
  [[nodiscard]] ResultCode CreateVisualByStreamType(int streamType, ObjectBase** out);
  [[nodiscard]] ResultCode CreateAttributeByStreamType(int streamType, ObjectBase** out);
  [[nodiscard]] ResultCode CreateNodeByStreamType(int streamType, ObjectBase** out);
  [[nodiscard]] ResultCode CreateResourceByStreamType(int streamType, ObjectBase** out);
  [[nodiscard]] ResultCode CreateActionByStreamType(int streamType, ObjectBase** out);
  [[nodiscard]] ResultCode CreateTriggerByStreamType(int streamType, ObjectBase** out);

  // --- registration ----------------------------------------------------------------------
  // The At forms take a source index, the others use the current source.
  // Each answers false when the source has no section.

  bool AddVisualAt(ObjectBase* item, int source);
  bool AddVisual(ObjectBase* item);
  bool AddAttributeAt(ObjectBase* attribute, int source);
  bool AddAttribute(ObjectBase* attribute);
  bool AddNodeAt(ObjectBase* node, int source, bool activate);
  bool AddNode(ObjectBase* node, bool activate);
  bool AddResourceAt(ObjectBase* resource, int source);
  bool AddActionAt(ObjectBase* action, int source);
  bool AddTriggerAt(ObjectBase* trigger, int source);
  bool AddTriggerActionGroupAt(ObjectBase* group, int source);
  bool AddTriggerActionGroup(ObjectBase* group);
  // Unregisters a node without deleting it.
  void RemoveNode(ObjectBase* node);
  // A registered node's inputs, outputs or evaluation order changed: the
  // engine clock and the trigger manager are told.
  void RefreshNode(ObjectBase* node);
  // The item registered as the selection group, or null.
  [[nodiscard]] ObjectBase* selectionGroup() const { return mSelectionGroup; }
  // For a world that has no selection group (streams up to 3.0.38): a
  // SelectableGroup with a transform of its own in the current section, its
  // built-in SelectionTrigger (handed to the main trigger-action group) and
  // the GroupContents node that keeps its box, active. Nothing without a
  // current section or when memory runs out.
  void CreateSelectionGroup();
  // Room for n more entries in a list of a source.
  void ReserveTriggerActionGroups(int source, int n);
  void ReserveTriggers(int source, int n);
  void ReserveActions(int source, int n);
  void ReserveNodes(int source, int n);
  void ReserveVisualItems(int source, int n);
  void ReserveAttributes(int source, int n);
  void ReserveResources(int source, int n);
  // Objects that belong to no section (table index 4094).
  int RegisterGlobalObject(ObjectBase* object);
  [[nodiscard]] ObjectBase* FindGlobalObject(ClassCode code) const;
  void UnregisterGlobalObject(ObjectBase* object);
  // A visual item that is registered and carries an AnchorPointSet joins or
  // leaves its section's anchored objects.
  void AddAnchoredObject(ObjectBase* object);
  void RemoveAnchoredObject(ObjectBase* object);
  // The current section's anchored objects, or null.
  [[nodiscard]] PointerArray* GetAnchoredObjects();
  // The last node of the current section with the class code, or null.
  [[nodiscard]] ObjectBase* FindNodeOfClass(ClassCode code);
  // Some callers know these two as GetTransformNode and PruneTransformNodes.
  // The transform's TransformNode of that evaluation order; when there is
  // none and create is set, a new one attached to the transform with the
  // order and added active (null when it cannot be added).
  TransformNode* FindOrCreateTransformNode(Transform* transform, int order, bool create);
  // Deletes every TransformNode of the transform that nothing drives any
  // more (it has no output dependants); true when any was deleted.
  bool RemoveUndrivenTransformNodes(Transform* transform);
  // A load put the new object in the old one's place: when the new one is a
  // movable object, every transform animator that drives the old object's
  // transform (through its nodes of orders 2000 and 5000) takes the new
  // object's transform as its reference.
  void RetargetTransformAnimators(ObjectBase* oldObject, ObjectBase* newObject);

  // --- deletion --------------------------------------------------------------------------

  // Through the object deleter; null is ignored.
  void DeleteObject(ObjectBase* object);
  // For each id from first to last (kAnyProperty: all properties): every
  // behaviour that writes or reads that property of the object is deleted,
  // and every other one that writes or reads the object is told to forget
  // it. Each walk goes over links to the dependants, so that those deleted
  // on the way are skipped.
  void ReleasePropertyDependants(ObjectBase* object, PropertyId first, PropertyId last);
  // Each first releases the object's property dependants, unregisters it
  // where it is registered, then detaches and deletes it. An object whose
  // deletion is already under way is left to it; deletions nested deeper
  // than kMaxDeletionDepth are carried out when the outermost one ends.
  void DeleteNode(ObjectBase* node);
  // The item's transform, and a mesh node's geometry (in interactive mode
  // also its material), go with it when no other node uses them.
  void DeleteVisualItem(ObjectBase* item, bool withChildren);
  // A material's texture goes with it in interactive mode when no other
  // material uses it.
  void DeleteAttribute(ObjectBase* attribute);
  void DeleteResource(ObjectBase* resource);
  void DeleteTrigger(ObjectBase* trigger);
  void DeleteAction(ObjectBase* action);
  void DeleteTriggerActionGroup(ObjectBase* group);
  static constexpr int kMaxDeletionDepth = 64;
  // Unregisters everything loaded from the source from every manager and
  // list, detaches every object of the section before deleting any, then
  // removes the section and deletes its root group.
  void UnloadSource(int source);

  // --- nodes and the clock ---------------------------------------------------------------

  void ActivateNode(SceneNode* node) override;
  void DeactivateNode(SceneNode* node) override;
  [[nodiscard]] Universe* asUniverse() override { return this; }
  // An active object's animation starts or stops; answers the object.
  ObjectBase* NotifyAnimating(ObjectBase* object, bool starting);
  [[nodiscard]] RootClockNode* GetRootClock() const { return mRootClock; }
  // Sets the root clock running (or stops it) when that changes its state.
  void StartClock();
  void StopClock();
  // OnClockStarted or OnClockStopped on every action of the current section.
  void tellActionsClockChanged(bool started);

  // --- references ------------------------------------------------------------------------

  ResultCode WriteObjectRef(BinaryStreamWriter& writer, const ObjectBase* object) override;
  [[nodiscard]] ResultCode ReadObjectRef(BinaryStreamReader& reader, int expectedClass,
                                         ObjectBase** outObject) override;

  // --- views, cameras and drawing --------------------------------------------------------

  void RegisterView(TypedObject* view);
  void UnregisterView(TypedObject* view);
  [[nodiscard]] ObjectBase* GetActiveCamera();
  // The active camera's float property 30200014; 0 without a camera.
  [[nodiscard]] float GetActiveCameraValue();
  [[nodiscard]] ObjectBase* GetPickingCamera();
  [[nodiscard]] TypedObject* GetActiveViewDevice();
  [[nodiscard]] float GetActiveViewFrameRate();
  void GetViewportSize(int* outWidth, int* outHeight);
  [[nodiscard]] bool IsCameraShown(ObjectBase* camera);
  void SetActiveCamera(ObjectBase* camera);
  [[nodiscard]] ObjectBase* GetDefaultMaterial();
  // Each GL name is queued once; -1 is ignored.
  void QueueTextureDeletion(int texture);
  void QueueSoftwareTextureDeletion(int texture);
  void QueueDisplayListDeletion(int list);
  void QueueSoftwareDisplayListDeletion(int list);
  // The shared texture images of the render manager's cache. Find adds a
  // use on a hit; the Acquire forms answer a cached image of the name (one
  // more use) or a new one loaded from the bytes or the file (the name when
  // the file name is null) and cached, loaded or not; Create always makes a
  // new one from the pixels. Each answers null only without a render
  // manager or memory. Release takes one use back.
  [[nodiscard]] TextureImage* FindTextureImage(const char* name);
  [[nodiscard]] TextureImage* AcquireTextureImageFromMemory(const char* name, std::int64_t length,
                                                            const std::uint8_t* bytes, bool keepEncoded);
  [[nodiscard]] TextureImage* AcquireTextureImageFromFile(const char* name, const char* fileName);
  [[nodiscard]] TextureImage* CreateTextureImageFromPixels(const char* name,
                                                           std::unique_ptr<std::uint8_t[]> pixels,
                                                           int width, int height, int format,
                                                           float lowestAlpha, float highestAlpha);
  void ReleaseTextureImage(TextureImage* image);
  // The URL of the stream that a section was loaded from (the names of its
  // pictures resolve against it); null when none is known.
  void SetSourceUrl(int source, const char* url);
  [[nodiscard]] const char* GetSourceUrl(int source) const;
  // The URL of the stream whose block is being loaded, null between loads:
  // objects read from it keep it.
  void SetLoadingStreamUrl(const char* url) { mLoadingStreamUrl = url != nullptr ? url : ""; }
  [[nodiscard]] const char* loadingStreamUrl() const {
    return mLoadingStreamUrl.empty() ? nullptr : mLoadingStreamUrl.c_str();
  }
  int RefreshDrawModes(ObjectBase* node, bool flag);
  void OnGeometryChanged(ObjectBase* node, ObjectBase* geometry);
  int RefreshMaterialUsers(ObjectBase* material);
  int RefreshCamera(ObjectBase* camera);
  int RefreshRayTracedCameras();

  // --- triggers and input ----------------------------------------------------------------

  [[nodiscard]] ObjectBase* GetSelectionTrigger();
  [[nodiscard]] ObjectBase* GetScreenSwitchNode();
  [[nodiscard]] ObjectBase* GetFirstTriggerActionGroup();
  [[nodiscard]] bool IsManipulated(ObjectBase* object);
  // A timed link: the binding fires with the value at the root clock's value
  // plus the delay.
  void ScheduleBinding(ActionBinding* binding, const ValueVariant& value, float delay);
  void AddUpdateListener(ObjectBase* listener);
  int RemoveUpdateListener(ObjectBase* listener);
  int QueueUpdateNotice(ObjectBase* object);
  [[nodiscard]] bool HasExternalInputHandler() const;
  // True while an input dispatcher routes input to the triggers.
  [[nodiscard]] bool IsInteractive() const;
  [[nodiscard]] CursorObjectInterface* GetCursor() const { return mCursor.get(); }
  [[nodiscard]] ModifierKeys* GetModifierKeys() const { return mModifierKeys.get(); }

  // --- page ------------------------------------------------------------------------------

  int EvaluateScript(const char* script, bool flag);
  // A URL or script text that an object of a stream carries (a page-link
  // action): judged against the URL of the stream that carried it (none for
  // an object made here). A new window opens only during a user gesture.
  int OpenUrl(const char* url, bool newWindow, ObjectBase* requester);
  int EvaluateStreamScript(const char* script, ObjectBase* requester);
  // A user's press, release or key is being delivered to the triggers, and
  // the bindings it fires at once run inside it (a user gesture).
  void BeginUserGesture() { ++mUserGestureDepth; }
  void EndUserGesture() {
    if (mUserGestureDepth > 0) --mUserGestureDepth;
  }
  [[nodiscard]] bool IsInUserGesture() const { return mUserGestureDepth > 0; }
  int CopyText(const char* source, char* destination, int capacity);
  int QueueStreamDownload(const char* url, int mode, bool immediate, DownloadListener* listener);
  int QueueFileDownload(const char* url, bool immediate, DownloadListener* listener);
  int CancelDownloads(DownloadListener* listener);
  int RemoveDownloadListener(DownloadListener* listener);
  void RequestReload();
  // No host services or features are given to this player.
  int CallHostService(int a, int b, int c, int d, int e);
  [[nodiscard]] bool IsHostFeatureOn() const { return true; }
  [[nodiscard]] bool IsHostFeature2On() const { return true; }
  [[nodiscard]] bool IsAuthoring() const { return mAuthoring; }
  void DisableAuthoring() { mAuthoring = false; }

  // --- the world -------------------------------------------------------------------------

  // The section value of the current section's root group; 0 without one.
  [[nodiscard]] float GetCurrentSectionValue();
  // The placement tolerance: the current section's value, at least 0.0001;
  // 0.01 when no section is current.
  [[nodiscard]] float GetSnapTolerance();
  [[nodiscard]] SoundDevice* GetSoundDevice() const { return mSoundDevice; }
  void setSoundDevice(SoundDevice* device) { mSoundDevice = device; }
  [[nodiscard]] bool isSharedList() const { return mSharedList; }
  [[nodiscard]] bool isNoRealTime() const { return mNoRealTime; }

  // --- members ---------------------------------------------------------------------------

  [[nodiscard]] UniverseRegistry* registry() const { return mRegistry.get(); }
  [[nodiscard]] ObjectDeleter* objectDeleter() const { return mObjectDeleter.get(); }
  [[nodiscard]] GeometryRegistry* geometryRegistry() const { return mGeometryRegistry.get(); }
  [[nodiscard]] AnimationLists* animationLists() const { return mAnimationLists.get(); }
  [[nodiscard]] MediaObjectLists* mediaLists() const { return mMediaLists.get(); }
  [[nodiscard]] RenderManagerInterface* renderManager() const { return mRenderManager.get(); }
  [[nodiscard]] TriggerManagerInterface* triggerManager() const { return mTriggerManager.get(); }
  [[nodiscard]] PageScriptingLayerInterface* pageLayer() const { return mPageLayer.get(); }
  [[nodiscard]] InputDispatcherInterface* inputDispatcher() const { return mInputDispatcher.get(); }
  [[nodiscard]] EngineClockInterface* engineClock() const { return mEngineClock.get(); }
  [[nodiscard]] ObjectTableInterface* objectTable() const { return mObjectTable.get(); }

 private:
  // The new object's owner becomes this universe.
  ObjectBase* adopt(ObjectBase* object);
  using StreamTypeFactory = ResultCode (*)(int, ObjectBase**);
  ResultCode adoptResult(StreamTypeFactory factory, int streamType, ObjectBase** out);
  int currentSource() const;
  void queueLink(PointerArray& queue, ObjectBase* object);
  static void releaseQueue(PointerArray& queue);
  void unregisterNode(ObjectBase* node);
  void unregisterVisual(ObjectBase* item);
  void unregisterResourceSideLists(ObjectBase* resource);
  // The deletion bracket: false when the object is deleted already, or
  // when the nesting is too deep (then it is queued for the end of the
  // outermost deletion).
  bool beginDeletion(ObjectBase* object);
  void endDeletion(ObjectBase* object);
  // Deletes the object by its family; false when it was not deleted now.
  bool deleteByFamily(ObjectBase* object);
  bool deleteNode(ObjectBase* node);
  void releaseBehaviours(ObjectBase* object, PropertyId id, bool writers);
  // The triggers watching the object: one that reads the property goes,
  // the others forget it.
  void releaseWatchingTriggers(ObjectBase* object, PropertyId id);
  // The triggers of the current section that cannot work any more go.
  void deleteInoperativeTriggers();
  // The actions that read or drive the object: those that write the
  // property are deleted, the others forget it.
  void releaseActions(ObjectBase* object, PropertyId id);
  // After deferred deletions: the actions of the current section that lost
  // their target.
  void deleteIncompleteActions();
  // Why the channel locks are refreshed.
  static constexpr int kLocksAdded = 0;
  static constexpr int kLocksRemoved = 1;
  static constexpr int kLocksActivated = 2;
  static constexpr int kLocksDeactivated = 3;
  static constexpr int kLocksRefreshed = 4;
  // For each transform the node drives inside a group: the three locks of
  // its BasicPairConstraint are set exactly where no other active driver of
  // the transform drives that channel.
  void refreshChannelLocks(ObjectBase* node, int reason);
  // Each transform-node output of a behaviour whose order differs from the
  // behaviour's moves to the node of the behaviour's order; the old node
  // goes when nothing drives it any more.
  void rebindTransformOutputs(ObjectBase* behaviour);
  void addToWorld(ObjectBase* object);
  // A vertex-data animator or a mesh modifier was activated or deactivated:
  // the modifiers of its geometry learn whether an animator before them
  // animates their base, and the geometry's refresh modifier stands aside
  // while one does.
  void applyGeometryRule(SceneNode* node, bool activated);

  // Members, in declaration order.
  std::unique_ptr<UniverseRegistry> mRegistry;
  RootClockNode* mRootClock = nullptr;  // deleted through the object deleter
  std::unique_ptr<CursorObjectInterface> mCursor;
  std::unique_ptr<ModifierKeys> mModifierKeys;
  SoundDevice* mSoundDevice = nullptr;  // counted by the global player
  std::unique_ptr<GeometryRegistry> mGeometryRegistry;
  std::unique_ptr<RenderManagerInterface> mRenderManager;
  std::unique_ptr<MediaObjectLists> mMediaLists;
  std::unique_ptr<AnimationLists> mAnimationLists;
  std::unique_ptr<TriggerManagerInterface> mTriggerManager;
  std::unique_ptr<PageScriptingLayerInterface> mPageLayer;
  std::unique_ptr<ObjectDeleter> mObjectDeleter;
  std::unique_ptr<InputDispatcherInterface> mInputDispatcher;
  std::unique_ptr<EngineClockInterface> mEngineClock;
  std::unique_ptr<ObjectTableInterface> mObjectTable;
  std::vector<std::string> mSourceUrls;  // by source index, "" unknown
  std::string mLoadingStreamUrl;
  int mUserGestureDepth = 0;
  PointerArray mPendingDeletions;  // heap ObjectLinks
  PointerArray mPendingObjects;    // heap ObjectLinks
  ObjectBase* mSelectionGroup = nullptr;  // not owned
  std::vector<ObjectBase*> mDeleting;     // deletions under way
  std::vector<std::unique_ptr<ObjectLink>> mDeferredDeletions;
  int mDeletionDepth = 0;
  bool mDrainingDeletions = false;
  bool mSharedList;
  bool mNoRealTime;
  bool mAuthoring = false;
  bool mTornDown = false;
  UniverseMemberFactory* mMemberFactory = nullptr;
};

}  // namespace kestrane
