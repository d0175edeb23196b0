/*
 * Builds a world, runs its requests and takes it down again. Initialize makes the members, and
 * most later calls test the member they need and pass the request on, falling back to null, zero,
 * false, kFailed or no action when it is absent. New objects get this universe as owner at
 * creation and enter a registry section as a separate step. Deletions and additions asked for
 * during interaction wait in two queues of links until a frame step takes them. Stream references
 * go through the object table, and texture images through the render manager's counted cache.
 */
#include "world/Universe.h"

#include "world/RootClockNode.h"
#include "animation/ActionBase.h"
#include "world/RenderManager.h"
#include "media/TextureImage.h"
#include "core/BinaryStream.h"
#include "core/ObjectLink.h"
#include "core/SceneNode.h"

#include <new>

namespace kestrane {

namespace {

// The page layer's result buffer holds at least this much.
constexpr int kResultBufferBytes = 1024;

// A stream up to 1.0.835 refers to a particle animator where it means the
// particle system that the animator drives (its first input).
ObjectBase* legacyParticleSystem(ObjectBase* animator) {
  // Null beforehand, so an animator whose first input yields nothing gives null here and the
  // reference fails to read.
  ObjectBase* system = nullptr;
  PropertyId id = kWholeObject;
  // The cast holds because the caller has already tested the object for the particle animator
  // class; nothing here checks it again.
  static_cast<SceneNode*>(animator)->GetInput(0, &system, &id);
  return system != nullptr && system->IsKindOf(kClassParticleSystem) ? system : nullptr;
}

}  // namespace

// --- small members -----------------------------------------------------------------------

std::uint32_t ModifierKeys::Update() {
  // Only the three modifier bits are replaced and other bits of the word stay. With the word at
  // Shift (2) and Ctrl and Alt down (1 | 4), the result is 5: Shift is cleared and the other two
  // are set.
  mWord = (mWord & ~kAll) | mKeysDown;
  return mWord;
}

int ObjectDeleter::DestroyObject(TypedObject* object) {
  if (object == nullptr) return 0;
  delete object;
  return 1;
}

// --- life --------------------------------------------------------------------------------

Universe::Universe(bool sharedList, bool noRealTime)
    : mSharedList(sharedList), mNoRealTime(noRealTime && !sharedList) {}

// Teardown returns at once when it has already run or Initialize never succeeded. The queues are
// released again afterwards, because a link appended after Teardown emptied them would have no
// other owner.
Universe::~Universe() {
  Teardown();
  releaseQueue(mPendingDeletions);
  releaseQueue(mPendingObjects);
}

// The order matters: each factory call receives this universe, so a member made earlier can be
// reached through it while a later one is still null. The root clock comes before the registry
// because the registry is handed it.
ResultCode Universe::Initialize(ExternalInputHandler* externalHandler,
                                OverlayHandler* overlayHandler) {
  // The object deleter doubles as the mark of an initialised universe, which is why it is made
  // first.
  if (isInitialized()) return kFailed;
  UniverseMemberFactory& factory =
      mMemberFactory != nullptr ? *mMemberFactory : UniverseMemberFactory::defaultFactory();
  mTornDown = false;
  mObjectDeleter = std::make_unique<ObjectDeleter>();
  ObjectBase* clock = CreateNode(kClassRootClockNode);
  if (clock == nullptr) {
    // Dropping the deleter makes isInitialized false again, so a failed attempt leaves nothing
    // behind and Initialize can be called once more.
    mObjectDeleter.reset();
    return kFailed;
  }
  mRootClock = static_cast<RootClockNode*>(clock);
  mRootClock->MarkChanged();
  mCursor = factory.createCursorObject(*this);
  mModifierKeys = std::make_unique<ModifierKeys>();
  mRegistry = std::make_unique<UniverseRegistry>();
  mRegistry->setRootClock(mRootClock);
  mGeometryRegistry = std::make_unique<GeometryRegistry>(this);
  mAnimationLists = std::make_unique<AnimationLists>();
  mRenderManager = factory.createRenderManager(*this, overlayHandler);
  mMediaLists = std::make_unique<MediaObjectLists>();
  mTriggerManager = factory.createTriggerManager(*this);
  mPageLayer = factory.createPageScriptingLayer(*this);
  if (mPageLayer) mPageLayer->ReserveResultBuffer(kResultBufferBytes);
  mInputDispatcher = factory.createInputDispatcher(*this, externalHandler);
  // The adaptive frame rate comes with an outside hook, which this player
  // never has.
  mEngineClock = factory.createEngineClock(*this, false);
  mObjectTable = factory.createObjectTable(*this);
  return kOk;
}

// Works in three stages: stop the members, unload the sections, then destroy the members. Stopping
// and destroying are kept apart because unloading a section unregisters its objects from the
// managers, which must still exist then.
void Universe::Teardown() {
  if (!isInitialized() || mTornDown) return;
  // Set before any work, since isInitialized stays true until the last statement; a nested call
  // during the unloading therefore returns at once.
  mTornDown = true;
  ClearPendingDeletions();
  ClearPendingObjects();
  if (mEngineClock) {
    mEngineClock->SuspendTimer();
    mEngineClock->SuspendViews();
    // The engine clock lets go of the objects it holds for a frame step before the sections that
    // contain them are unloaded.
    mEngineClock->ReleasePendingObjects();
  }
  if (mInputDispatcher) mInputDispatcher->Stop();
  if (mTriggerManager) mTriggerManager->Stop();
  if (mRenderManager) mRenderManager->Stop();
  // Every section goes, the last first, so that no object outlives its universe.
  for (int left = mRegistry->rootCount(); left > 0; --left) {
    // The index is worked out anew on each pass because unloading removes the section: with three
    // sections the calls are for 2, 1 and 0. The number of passes is fixed beforehand, so the loop
    // ends even if the count does not shrink.
    UnloadSource(mRegistry->rootCount() - 1);
  }

  if (mObjectTable) {
    mObjectTable->clearUniverse();
    mObjectTable.reset();
  }
  if (mEngineClock) {
    mEngineClock->Shutdown();
    mEngineClock.reset();
  }
  mInputDispatcher.reset();
  if (mCursor) {
    mCursor->releaseCursor();
    mCursor.reset();
  }
  mModifierKeys.reset();
  if (mPageLayer) {
    mPageLayer->Shutdown();
    mPageLayer.reset();
  }
  mTriggerManager.reset();
  mRenderManager.reset();
  mMediaLists.reset();
  // The animation lists, geometry registry, registry and root clock are used without a null test,
  // because a successful Initialize makes them itself. Members that come from the factory may be
  // null and are tested before a call on them.
  mAnimationLists->Clear();
  mAnimationLists.reset();
  mGeometryRegistry->clearUniverse();
  mGeometryRegistry.reset();
  mRegistry->Clear();
  mRegistry.reset();
  mRootClock->Detach();
  // The root clock is held by a raw pointer and the registry was given it too, so it is deleted
  // only after the registry has gone. The deleter is needed for this and must be the last member
  // to go.
  mObjectDeleter->DestroyObject(mRootClock);
  mRootClock = nullptr;
  mObjectDeleter.reset();
}

// --- pending objects ---------------------------------------------------------------------

void Universe::queueLink(PointerArray& queue, ObjectBase* object) {
  // Outside interactive mode the request is dropped, not postponed, so a caller must not count on
  // the object being handled later.
  if (object == nullptr || !IsInteractive()) return;
  // A link is stored instead of the bare pointer because the object may be deleted before the
  // frame step; its link is then unbound and the entry can be skipped.
  auto* link = new (std::nothrow) ObjectLink(object);
  if (link == nullptr) return;
  // The queue owns a link only once append succeeds; on failure it is freed here. The caller is
  // not told that the request was lost.
  if (!queue.append(link)) delete link;
}

// Frees the links, never the objects they point to. The array is emptied afterwards so that no
// freed link stays in it and the queue can be used again.
void Universe::releaseQueue(PointerArray& queue) {
  for (int i = 0; i < queue.count(); ++i) delete queue.getAs<ObjectLink>(i);
  queue.Clear();
}

void Universe::QueueDeletion(ObjectBase* object) { queueLink(mPendingDeletions, object); }

void Universe::QueuePendingObject(ObjectBase* object) { queueLink(mPendingObjects, object); }

void Universe::ClearPendingDeletions() { releaseQueue(mPendingDeletions); }

void Universe::ClearPendingObjects() { releaseQueue(mPendingObjects); }

void Universe::ReleasePendingObjects() {
  if (mEngineClock) mEngineClock->ReleasePendingObjects();
}

// --- creation ----------------------------------------------------------------------------

ObjectBase* Universe::adopt(ObjectBase* object) {
  // Null passes through, so a creator can wrap its factory call directly and an unknown class code
  // still comes out as null.
  if (object != nullptr) object->SetOwner(this);
  return object;
}

ObjectBase* Universe::CreateVisual(ClassCode code) { return adopt(CreateFamilyAObject(code)); }
ObjectBase* Universe::CreateAttribute(ClassCode code) { return adopt(CreateFamilyBObject(code)); }
ObjectBase* Universe::CreateNode(ClassCode code) { return adopt(CreateNodeObject(code)); }
ObjectBase* Universe::CreateResource(ClassCode code) { return adopt(CreateResourceObject(code)); }
ObjectBase* Universe::CreateAction(ClassCode code) { return adopt(CreateActionObject(code)); }
ObjectBase* Universe::CreateTrigger(ClassCode code) { return adopt(CreateTriggerObject(code)); }
ObjectBase* Universe::CreateTriggerActionGroup() { return adopt(CreateTriggerActionGroupObject()); }

// *out starts null, so that a type answering kOk without making an object
// (the root clock record 100, 20202) shows as kOk with no object.
ResultCode Universe::adoptResult(StreamTypeFactory factory, int streamType, ObjectBase** out) {
  *out = nullptr;
  const ResultCode result = factory(streamType, out);
  // Ownership is set only on success, and adopt accepts the null that a kOk answer may carry.
  // Callers therefore have to test both the result and *out.
  if (result == kOk) adopt(*out);
  return result;
}

ResultCode Universe::CreateVisualByStreamType(int streamType, ObjectBase** out) {
  return adoptResult(&CreateByStreamTypeA, streamType, out);
}
ResultCode Universe::CreateAttributeByStreamType(int streamType, ObjectBase** out) {
  return adoptResult(&CreateByStreamTypeB, streamType, out);
}
ResultCode Universe::CreateNodeByStreamType(int streamType, ObjectBase** out) {
  return adoptResult(&CreateByStreamTypeC, streamType, out);
}
ResultCode Universe::CreateResourceByStreamType(int streamType, ObjectBase** out) {
  return adoptResult(&CreateByStreamTypeD, streamType, out);
}
ResultCode Universe::CreateActionByStreamType(int streamType, ObjectBase** out) {
  return adoptResult(&CreateByStreamTypeE, streamType, out);
}
ResultCode Universe::CreateTriggerByStreamType(int streamType, ObjectBase** out) {
  return adoptResult(&CreateByStreamTypeF, streamType, out);
}

// --- registration ------------------------------------------------------------------------

int Universe::currentSource() const {
  // There is no registry before Initialize or after Teardown; the answer is then the index that
  // stands for no source.
  return mRegistry ? mRegistry->currentIndex() : kNoSourceIndex;
}

void Universe::ReserveTriggerActionGroups(int source, int n) {
  // Without a registry the reservation is silently dropped, here and in the six calls below.
  if (mRegistry) mRegistry->reserve(kCategoryTriggerActionGroups, source, n);
}
void Universe::ReserveTriggers(int source, int n) {
  if (mRegistry) mRegistry->reserve(kCategoryTriggers, source, n);
}
void Universe::ReserveActions(int source, int n) {
  if (mRegistry) mRegistry->reserve(kCategoryActions, source, n);
}
void Universe::ReserveNodes(int source, int n) {
  if (mRegistry) mRegistry->reserve(kCategoryNodes, source, n);
}
void Universe::ReserveVisualItems(int source, int n) {
  if (mRegistry) mRegistry->reserve(kCategoryVisualItems, source, n);
}
void Universe::ReserveAttributes(int source, int n) {
  if (mRegistry) mRegistry->reserve(kCategoryAttributes, source, n);
}
void Universe::ReserveResources(int source, int n) {
  if (mRegistry) mRegistry->reserve(kCategoryResources, source, n);
}

int Universe::RegisterGlobalObject(ObjectBase* object) {
  // Without a registry nothing is recorded and -1 is answered, so the caller still has the object
  // on its hands.
  return mRegistry ? mRegistry->addFreeStanding(object) : -1;
}

ObjectBase* Universe::FindGlobalObject(ClassCode code) const {
  return mRegistry ? mRegistry->findFreeStanding(code) : nullptr;
}

void Universe::UnregisterGlobalObject(ObjectBase* object) {
  if (mRegistry) mRegistry->removeFreeStanding(object);
}

void Universe::AddAnchoredObject(ObjectBase* object) {
  if (object == nullptr || !object->IsSpatialNode() ||
      !object->GetBool(kPropertyMovableObject, 0)) {
    return;
  }
  // The section comes from the object's own table index, not from the current source, so an object
  // of an earlier load joins the list of its own section.
  if (RegistrySection* section = mRegistry ? mRegistry->rootAt(object->tableIndex()) : nullptr) {
    section->AddAnchoredObject(object);
  }
}

void Universe::RemoveAnchoredObject(ObjectBase* object) {
  // The same test as for adding. The movable property and the table index must still have their
  // old values at this call, or the entry is not found and stays in the list.
  if (object == nullptr || !object->IsSpatialNode() ||
      !object->GetBool(kPropertyMovableObject, 0)) {
    return;
  }
  if (RegistrySection* section = mRegistry ? mRegistry->rootAt(object->tableIndex()) : nullptr) {
    section->RemoveAnchoredObject(object);
  }
}

PointerArray* Universe::GetAnchoredObjects() {
  RegistrySection* section = mRegistry ? mRegistry->GetCurrentRoot() : nullptr;
  return section != nullptr ? section->anchoredObjects() : nullptr;
}

ObjectBase* Universe::FindNodeOfClass(ClassCode code) {
  RegistrySection* section = mRegistry ? mRegistry->GetCurrentRoot() : nullptr;
  return section != nullptr ? section->FindLastNodeOfClass(code) : nullptr;
}

// --- nodes and the clock -----------------------------------------------------------------

void Universe::ActivateNode(SceneNode* node) {
  // Activating an active node does nothing, so the geometry rule and the channel locks are not
  // applied a second time.
  if (node == nullptr || node->isActive()) return;
  if (mEngineClock) {
    mEngineClock->ActivateObject(node);
  } else {
    node->setActive(true);
  }
  // These two run after the active state has changed, because the locks depend on which drivers of
  // a transform are active. They are skipped while the engine clock reports the graph frozen;
  // without an engine clock they run at once.
  if (!mEngineClock || !mEngineClock->isGraphFrozen()) {
    applyGeometryRule(node, true);
    refreshChannelLocks(node, kLocksActivated);
  }
}

void Universe::DeactivateNode(SceneNode* node) {
  if (node == nullptr || !node->isActive()) return;
  if (mEngineClock) {
    mEngineClock->DeactivateObject(node);
  } else {
    node->setActive(false);
  }
  // As in ActivateNode, the node is already inactive here, so it no longer counts among the active
  // drivers when the locks are worked out.
  if (!mEngineClock || !mEngineClock->isGraphFrozen()) {
    applyGeometryRule(node, false);
    refreshChannelLocks(node, kLocksDeactivated);
  }
}

ObjectBase* Universe::NotifyAnimating(ObjectBase* object, bool starting) {
  if (object != nullptr && object->IsSceneNode() && static_cast<SceneNode*>(object)->isActive() &&
      mEngineClock) {
    // The engine clock keeps one running total, raised by one for a start and lowered by one for a
    // stop. Reports about an inactive node or an object that is not a scene node leave it
    // unchanged.
    mEngineClock->changeRunningAnimations(starting ? 1 : -1);
  }
  return object;
}

void Universe::StartClock() {
  // Acting only on a real change means the actions hear of each start once, however often this is
  // called.
  if (mRootClock == nullptr || mRootClock->isRunning()) return;
  mRootClock->setRunning(true);
  // The pending step is zeroed so that none left from before the change is applied after it. Flag
  // and step are both set before the actions are told, so an action that asks the clock sees its
  // new state.
  mRootClock->setPendingStep(0.0f);
  tellActionsClockChanged(true);
}

void Universe::StopClock() {
  if (mRootClock == nullptr || !mRootClock->isRunning()) return;
  mRootClock->setRunning(false);
  mRootClock->setPendingStep(0.0f);
  tellActionsClockChanged(false);
}

void Universe::tellActionsClockChanged(bool started) {
  RegistrySection* section = mRegistry ? mRegistry->GetCurrentRoot() : nullptr;
  PointerArray* list = section != nullptr ? section->sectionList(kCategoryActions) : nullptr;
  if (list == nullptr || list->empty()) return;
  // An action may delete others (a sound's world going): a snapshot.
  const std::vector<ObjectLink> actions = linksToObjects(*list);
  for (const ObjectLink& link : actions) {
    ObjectBase* object = link.target();
    // A null target is an action that an earlier one in this loop deleted. The kind test must come
    // before the cast below, which checks nothing itself.
    if (object == nullptr || !object->IsAction()) continue;
    auto* action = static_cast<ActionBase*>(object);
    if (started) {
      action->OnClockStarted();
    } else {
      action->OnClockStopped();
    }
  }
}

// --- references --------------------------------------------------------------------------

ResultCode Universe::WriteObjectRef(BinaryStreamWriter& writer, const ObjectBase* object) {
  // A null object is stored as -1. ReadObjectRef sees that as 0xFFFFFFFF and answers kReadFailed
  // with a null object, the same answer as for a broken reference.
  return writer.WriteInt32(object != nullptr ? object->streamObjectId() : -1);
}

ResultCode Universe::ReadObjectRef(BinaryStreamReader& reader, int expectedClass,
                                   ObjectBase** outObject) {
  *outObject = nullptr;
  std::uint32_t ref = 0;
  if (reader.ReadInt32(&ref) != kOk) return kReadFailed;
  if (ref == 0xFFFFFFFFu) return kReadFailed;
  ObjectBase* object = nullptr;
  if (mObjectTable) {
    // The object table resolves the reference when there is one. Without it the root clock is the
    // one object that can be found, and other references end in kReadFailed.
    object = mObjectTable->ResolveRef(ref);
  } else if (ref == kRootClockObjectRef) {
    object = mRootClock;
  }
  // The replacement comes before the kind check: the reference asks for the
  // particle system's kind.
  if (object != nullptr && object->IsKindOf(kClassParticleAnimator) &&
      reader.IsNotNewerThan(1, 0, 835)) {
    // For example, a reference to an animator is replaced in a 1.0.835 stream but kept in a
    // 1.0.836 one. If the animator has no particle system as its first input, the result is null
    // and the check below fails the read.
    object = legacyParticleSystem(object);
  }
  if (object == nullptr || !object->IsKindOf(expectedClass)) return kReadFailed;
  *outObject = object;
  return kOk;
}

// --- views, cameras and drawing ----------------------------------------------------------

void Universe::RegisterView(TypedObject* view) {
  if (view == nullptr) return;
  if (mEngineClock) mEngineClock->RegisterView(view);
  // The engine clock is told of whatever view is passed, but the render manager only of one whose
  // type code is exactly 219. UnregisterView makes the same distinction, so the two stay paired.
  if (view->TypeCode() == kClassView && mRenderManager) mRenderManager->RegisterView(view);
}

void Universe::UnregisterView(TypedObject* view) {
  if (view == nullptr) return;
  if (mEngineClock) mEngineClock->UnregisterView(view);
  if (view->TypeCode() == kClassView && mRenderManager) mRenderManager->UnregisterView(view);
}

ObjectBase* Universe::GetActiveCamera() {
  return mRenderManager ? mRenderManager->activeCamera() : nullptr;
}

float Universe::GetActiveCameraValue() {
  ObjectBase* camera = GetActiveCamera();
  return camera != nullptr ? camera->GetFloat(kPropertyCameraValue, 0) : 0.0f;
}

ObjectBase* Universe::GetPickingCamera() {
  return mRenderManager ? mRenderManager->pickingCamera() : nullptr;
}

TypedObject* Universe::GetActiveViewDevice() {
  return mRenderManager ? mRenderManager->activeViewDevice() : nullptr;
}

float Universe::GetActiveViewFrameRate() {
  return mRenderManager ? mRenderManager->activeViewFrameRate() : 0.0f;
}

void Universe::GetViewportSize(int* outWidth, int* outHeight) {
  *outWidth = 0;
  *outHeight = 0;
  // Both sizes were set to 0 first, so the caller gets 0 by 0, not stale values, when there is no
  // render manager.
  if (mRenderManager) mRenderManager->activeViewportSize(outWidth, outHeight);
}

bool Universe::IsCameraShown(ObjectBase* camera) {
  return mRenderManager && mRenderManager->isCameraShown(camera);
}

void Universe::SetActiveCamera(ObjectBase* camera) {
  // The conditions are evaluated left to right, so the camera is set first and the input
  // dispatcher hears of it only when the render manager answers true.
  if (mRenderManager && mRenderManager->setActiveViewCamera(camera) && mInputDispatcher) {
    mInputDispatcher->setCameraChanged();
  }
}

ObjectBase* Universe::GetDefaultMaterial() {
  return mRenderManager ? mRenderManager->defaultMaterial() : nullptr;
}

// --- texture images ------------------------------------------------------------------------

namespace {

RenderManager* imageCache(RenderManagerInterface* member) {
  // Null also when the member does not present itself as a RenderManager; the texture calls then
  // behave as if there were no cache.
  return member != nullptr ? member->asRenderManager() : nullptr;
}

// A new image joins the cache with its creator's use; null when it cannot.
TextureImage* cacheNew(RenderManager* cache, TextureImage* image) {
  if (image == nullptr) return nullptr;
  if (!cache->addTextureImage(image)) {
    // The image is counted, so the creator's single use is given back with Release instead of
    // deleting it.
    image->Release();
    return nullptr;
  }
  return image;
}

}  // namespace

TextureImage* Universe::FindTextureImage(const char* name) {
  RenderManager* cache = imageCache(mRenderManager.get());
  return cache != nullptr ? cache->FindTextureImage(name) : nullptr;
}

TextureImage* Universe::AcquireTextureImageFromMemory(const char* name, std::int64_t length,
                                                      const std::uint8_t* bytes, bool keepEncoded) {
  RenderManager* cache = imageCache(mRenderManager.get());
  if (cache == nullptr) return nullptr;
  // A hit is decided by name alone: the bytes passed in are not compared or loaded, and the caller
  // owes one release for the use it gained.
  if (TextureImage* cached = cache->FindTextureImage(name)) return cached;
  auto* image = new (std::nothrow) TextureImage;
  // The load result is dropped on purpose, because an image that failed to load is cached as well.
  // A non-null answer therefore does not prove that the picture was decoded.
  if (image != nullptr) (void)image->LoadMemory(name, length, bytes, keepEncoded);
  return cacheNew(cache, image);
}

TextureImage* Universe::AcquireTextureImageFromFile(const char* name, const char* fileName) {
  RenderManager* cache = imageCache(mRenderManager.get());
  if (cache == nullptr) return nullptr;
  if (TextureImage* cached = cache->FindTextureImage(name)) return cached;
  auto* image = new (std::nothrow) TextureImage;
  // With a null file name, the cache name serves as the path: name a.png and no file name loads
  // a.png.
  if (image != nullptr) (void)image->LoadFile(name, fileName != nullptr ? fileName : name);
  return cacheNew(cache, image);
}

TextureImage* Universe::CreateTextureImageFromPixels(const char* name, std::unique_ptr<std::uint8_t[]> pixels,
                                                     int width, int height, int format, float lowestAlpha,
                                                     float highestAlpha) {
  RenderManager* cache = imageCache(mRenderManager.get());
  if (cache == nullptr) return nullptr;
  // No lookup by name comes first, so two calls with one name make two images. The pixels belong
  // to this call from the start and are freed on return if no image takes them over.
  auto* image = new (std::nothrow) TextureImage;
  if (image != nullptr) {
    image->SetPixels(name, std::move(pixels), width, height, format, lowestAlpha, highestAlpha);
  }
  return cacheNew(cache, image);
}

void Universe::ReleaseTextureImage(TextureImage* image) {
  if (image == nullptr) return;
  if (RenderManager* cache = imageCache(mRenderManager.get())) {
    cache->ReleaseTextureImage(image);
  } else {
    // With no cache to go through, for instance after Teardown, the use is given back to the image
    // directly, so late releases still balance.
    image->Release();
  }
}

void Universe::SetSourceUrl(int source, const char* url) {
  if (source < 0 || source > 4095) return;
  // The list grows to fit the index: setting source 5 on an empty list makes six entries, with 0
  // to 4 left empty. The range check above keeps it to at most 4096 entries.
  if (static_cast<std::size_t>(source) >= mSourceUrls.size()) mSourceUrls.resize(static_cast<std::size_t>(source) + 1);
  mSourceUrls[static_cast<std::size_t>(source)] = url != nullptr ? url : "";
}

const char* Universe::GetSourceUrl(int source) const {
  if (source < 0 || static_cast<std::size_t>(source) >= mSourceUrls.size()) return nullptr;
  const std::string& url = mSourceUrls[static_cast<std::size_t>(source)];
  // An empty entry means no URL is known and reads as null, so setting a null or empty URL clears
  // one. The pointer is into the stored string and must not be kept across a later SetSourceUrl.
  return url.empty() ? nullptr : url.c_str();
}

void Universe::QueueTextureDeletion(int texture) {
  // -1 stands for no texture. The last argument separates the two kinds of deletion: false here,
  // true for the software form below, and likewise for display lists.
  if (texture != -1 && mRenderManager) mRenderManager->queueTextureDeletion(texture, false);
}
void Universe::QueueSoftwareTextureDeletion(int texture) {
  if (texture != -1 && mRenderManager) mRenderManager->queueTextureDeletion(texture, true);
}
void Universe::QueueDisplayListDeletion(int list) {
  if (list != -1 && mRenderManager) mRenderManager->queueDisplayListDeletion(list, false);
}
void Universe::QueueSoftwareDisplayListDeletion(int list) {
  if (list != -1 && mRenderManager) mRenderManager->queueDisplayListDeletion(list, true);
}

int Universe::RefreshDrawModes(ObjectBase* node, bool flag) {
  return mRenderManager ? mRenderManager->RefreshNode(node, flag) : 0;
}
void Universe::OnGeometryChanged(ObjectBase* node, ObjectBase* geometry) {
  if (mRenderManager) mRenderManager->OnGeometryChanged(node, geometry);
}
int Universe::RefreshMaterialUsers(ObjectBase* material) {
  return mRenderManager ? mRenderManager->RefreshMaterialUsers(material) : 0;
}
int Universe::RefreshCamera(ObjectBase* camera) {
  return mRenderManager ? mRenderManager->RefreshCameraIfRegistered(camera) : 0;
}
int Universe::RefreshRayTracedCameras() {
  return mRenderManager ? mRenderManager->RefreshRayTracedCameras() : 0;
}

// --- triggers and input ------------------------------------------------------------------

ObjectBase* Universe::GetSelectionTrigger() {
  return mTriggerManager ? mTriggerManager->selectionTrigger() : nullptr;
}
ObjectBase* Universe::GetScreenSwitchNode() {
  return mTriggerManager ? mTriggerManager->screenSwitchNode() : nullptr;
}
ObjectBase* Universe::GetFirstTriggerActionGroup() {
  return mTriggerManager ? mTriggerManager->mainTriggerActionGroup() : nullptr;
}
bool Universe::IsManipulated(ObjectBase* object) {
  return mTriggerManager && mTriggerManager->isManipulated(object);
}

void Universe::ScheduleBinding(ActionBinding* binding, const ValueVariant& value, float delay) {
  if (mTriggerManager && mRootClock != nullptr) {
    // The delay is turned into an absolute time on the root clock: at clock value 12.5 a delay of
    // 0.5 is filed for 13.0. Without a trigger manager or root clock the binding is not scheduled
    // at all.
    mTriggerManager->addTimedLink(binding, mRootClock->value() + delay, value);
  }
}

void Universe::AddUpdateListener(ObjectBase* listener) {
  if (mInputDispatcher) mInputDispatcher->AddUpdateListener(listener);
}
int Universe::RemoveUpdateListener(ObjectBase* listener) {
  return mInputDispatcher ? mInputDispatcher->RemoveUpdateListener(listener) : kFailed;
}
int Universe::QueueUpdateNotice(ObjectBase* object) {
  // Without a dispatcher the answer is 0 here, but kFailed when removing a listener.
  return mInputDispatcher ? mInputDispatcher->queueUpdateNotice(object) : 0;
}
bool Universe::HasExternalInputHandler() const {
  return mInputDispatcher && mInputDispatcher->externalHandlerOn();
}
bool Universe::IsInteractive() const {
  return mInputDispatcher && mInputDispatcher->routesInputToTriggers();
}

// --- page --------------------------------------------------------------------------------

int Universe::EvaluateScript(const char* script, bool flag) {
  return mPageLayer ? mPageLayer->EvaluateScript(script, flag) : kFailed;
}
int Universe::OpenUrl(const char* url, bool newWindow, ObjectBase* requester) {
  // Pop-ups only as the answer to the user's own press or key.
  if (newWindow && !IsInUserGesture()) return kFailed;
  return mPageLayer ? mPageLayer->OpenUrl(url, newWindow, requester) : kFailed;
}

int Universe::EvaluateStreamScript(const char* script, ObjectBase* requester) {
  return mPageLayer ? mPageLayer->EvaluateStreamScript(script, requester) : kFailed;
}
int Universe::CopyText(const char* source, char* destination, int capacity) {
  return mPageLayer ? mPageLayer->CopyText(source, destination, capacity) : kFailed;
}
int Universe::QueueStreamDownload(const char* url, int mode, bool immediate,
                                  DownloadListener* listener) {
  // The universe passes itself along so that the page layer knows which world the download is for.
  return mPageLayer ? mPageLayer->QueueStreamDownload(url, mode, immediate, listener, this)
                    : kFailed;
}
int Universe::QueueFileDownload(const char* url, bool immediate, DownloadListener* listener) {
  return mPageLayer ? mPageLayer->QueueFileDownload(url, immediate, listener, this) : kFailed;
}
int Universe::CancelDownloads(DownloadListener* listener) {
  return mPageLayer ? mPageLayer->CancelDownloadsForListener(listener) : kFailed;
}
int Universe::RemoveDownloadListener(DownloadListener* listener) {
  return mPageLayer ? mPageLayer->RemoveDownloadListener(listener) : kFailed;
}
void Universe::RequestReload() {
  if (mPageLayer) mPageLayer->ReloadUniverse();
}
// The arguments are ignored and the answer is 0 in every case.
int Universe::CallHostService(int, int, int, int, int) { return 0; }

// --- the world ---------------------------------------------------------------------------

float Universe::GetCurrentSectionValue() {
  RegistrySection* section = mRegistry ? mRegistry->GetCurrentRoot() : nullptr;
  return section != nullptr ? section->sectionGroup()->GetFloat(kPropertySectionValue, 0) : 0.0f;
}

float Universe::GetSnapTolerance() {
  RegistrySection* section = mRegistry ? mRegistry->GetCurrentRoot() : nullptr;
  // Tested separately because GetCurrentSectionValue answers 0 without a section, which would be
  // raised to 0.0001 below instead of giving 0.01.
  if (section == nullptr) return 0.01f;
  const float value = GetCurrentSectionValue();
  // A value of 0.5 is kept, while 0 and -1 become 0.0001. The comparison is written this way round
  // because it is false for NaN, which then also takes the lower limit; turning it into value <
  // 0.0001 would let NaN through.
  return value >= 0.0001f ? value : 0.0001f;  // NaN too
}

}  // namespace kestrane
