/*
 * Holds a link to one object and queues that object with the world on start. The link and the
 * driving registration change together in setObject, which both ReadLinks and Detach go through.
 */
#include "animation/ObjectCommandAction.h"

#include "core/BinaryStream.h"
#include "world/Universe.h"

namespace kestrane {

ObjectCommandAction::ObjectCommandAction() = default;

ObjectCommandAction::~ObjectCommandAction() { ObjectCommandAction::Detach(); }

bool ObjectCommandAction::IsKindOf(ClassCode code) const {
  return code == kClassObjectCommandAction || ActionBase::IsKindOf(code);
}

void ObjectCommandAction::Detach() {
  setObject(nullptr);
  ActionBase::Detach();
}

void ObjectCommandAction::setObject(LinkedObject* object) {
  // The cast holds because setObject is the only place that sets the link, and it takes a
  // LinkedObject.
  auto* previous = static_cast<LinkedObject*>(mObject.target());
  // Setting the same object again must not register it twice.
  if (previous == object) return;
  if (previous != nullptr) RemoveDrivenObject(previous);
  mObject.Release();
  if (object == nullptr) return;
  mObject.SetTarget(object);
  AddDrivenObject(object);
}

void ObjectCommandAction::Start(float) {
  ObjectBase* target = mObject.target();
  Universe* universe = world();
  // The world queues only while interactive.
  if (target != nullptr && universe != nullptr) universe->QueuePendingObject(target);
}

ResultCode ObjectCommandAction::WriteLinks(BinaryStreamWriter& writer) {
  UniverseServices* table = owner();
  if (table == nullptr) return kWriteFailed;
  return table->WriteObjectRef(writer, mObject.target());
}

ResultCode ObjectCommandAction::ReadLinks(BinaryStreamReader& reader) {
  UniverseServices* table = owner();
  if (table == nullptr) return kReadFailed;
  ObjectBase* object = nullptr;
  const ResultCode result = table->ReadObjectRef(reader, kClassLinkedObject, &object);
  if (Failed(result)) return result;
  // A null reference fails the load, and the kind check is what permits the cast below.
  if (object == nullptr || !object->IsKindOf(kClassLinkedObject)) return kReadFailed;
  setObject(static_cast<LinkedObject*>(object));
  return kOk;
}

}  // namespace kestrane
