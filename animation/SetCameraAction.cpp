/*
 * Keeps two links: the camera to show and the one it displaced. Start fills the second and Restore
 * empties it, so an unbound saved link means there is nothing to put back. Changes of the first go
 * through setCamera, which keeps the action's driven objects in step with the link.
 */
#include "animation/SetCameraAction.h"

#include "core/BinaryStream.h"
#include "world/Universe.h"

namespace kestrane {

SetCameraAction::SetCameraAction() = default;

SetCameraAction::~SetCameraAction() { SetCameraAction::Detach(); }

bool SetCameraAction::IsKindOf(ClassCode code) const {
  return code == kClassSetCameraAction || ActionBase::IsKindOf(code);
}

// Clearing through setCamera, not by releasing the link directly, is what takes the action off the
// camera's driving list.
void SetCameraAction::Detach() {
  setCamera(nullptr);
  mSaved.Release();
  ActionBase::Detach();
}

void SetCameraAction::setCamera(ObjectBase* camera) {
  if (camera == mCamera.target()) return;
  // Has to run before the link is released, since the link is the only record of the old camera.
  // The class test mirrors the one made when adding.
  if (ObjectBase* previous = mCamera.target(); previous != nullptr && previous->IsKindOf(kClassLinkedObject)) {
    RemoveDrivenObject(static_cast<LinkedObject*>(previous));
  }
  mCamera.Release();
  if (camera == nullptr) return;
  mCamera.SetTarget(camera);
  if (camera->IsKindOf(kClassLinkedObject)) AddDrivenObject(static_cast<LinkedObject*>(camera));
}

void SetCameraAction::Start(float) {
  Universe* universe = world();
  // Without a world or a camera nothing is saved either, so a later Restore has nothing new to
  // undo.
  if (universe == nullptr || camera() == nullptr) return;
  ObjectBase* active = universe->GetActiveCamera();
  if (active != nullptr) mSaved.SetTarget(active);
  if (active != camera()) universe->SetActiveCamera(camera());
}

void SetCameraAction::Restore() {
  ObjectBase* saved = mSaved.target();
  if (saved == nullptr) return;
  // The link is emptied before the switch, so a second Restore does nothing.
  mSaved.Release();
  if (Universe* universe = world()) universe->SetActiveCamera(saved);
}

ResultCode SetCameraAction::WriteLinks(BinaryStreamWriter& writer) {
  UniverseServices* table = owner();
  if (table == nullptr) return kWriteFailed;
  ResultCode result = table->WriteObjectRef(writer, camera());
  if (Failed(result) || !streamsSavedState(writer)) return result;
  result = writer.WriteBool(mSaved.isBound());
  if (Failed(result) || !mSaved.isBound()) return result;
  return mSaved.Write(writer, *table);
}

ResultCode SetCameraAction::ReadLinks(BinaryStreamReader& reader) {
  UniverseServices* table = owner();
  if (table == nullptr) return kReadFailed;
  ObjectBase* object = nullptr;
  ResultCode result = table->ReadObjectRef(reader, kClassCamera, &object);
  if (Failed(result)) return result;
  // The camera is mandatory: a null reference fails the read before setCamera can touch the
  // current link.
  if (object == nullptr || !object->IsKindOf(kClassCamera)) return kReadFailed;
  setCamera(object);
  mSaved.Release();
  if (!streamsSavedState(reader)) return kOk;
  bool hasSaved = false;
  result = reader.ReadBool(&hasSaved);
  if (Failed(result) || !hasSaved) return result;
  result = mSaved.Read(reader, *table);
  if (Failed(result)) return result;
  // Only a camera can be put back.
  if (mSaved.target() != nullptr && !mSaved.target()->IsKindOf(kClassCamera)) mSaved.Release();
  return kOk;
}

}  // namespace kestrane
