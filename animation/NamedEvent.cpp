#include "animation/NamedEvent.h"

#include "animation/ActionBase.h"
#include "animation/TriggerBase.h"
#include "core/BinaryStream.h"
#include "world/Universe.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace kestrane {

namespace {

char* copyText(const char* text) {
  if (text == nullptr) return nullptr;
  const std::size_t length = std::strlen(text);
  char* copy = new (std::nothrow) char[length + 1];
  if (copy != nullptr) std::memcpy(copy, text, length + 1);
  return copy;
}

void destroyBinding(ActionBinding* binding) {
  binding->Detach();
  delete binding;
}

}  // namespace

ObjectEvent::~ObjectEvent() {
  ClearBindings();
  delete[] mName;
}

bool ObjectEvent::IsKindOf(ClassCode code) const {
  return code == kClassObjectEvent || TypedObject::IsKindOf(code);
}

int ObjectEvent::IndexOfBinding(const ActionBinding* binding) const {
  return binding != nullptr ? mBindings.Find(binding) : -1;
}

void ObjectEvent::RemoveBinding(ActionBinding* binding) {
  const int index = IndexOfBinding(binding);
  if (index < 0) return;
  mBindings.RemoveAt(index);
  destroyBinding(binding);
}

int ObjectEvent::IndexInTrigger() const {
  // The event itself is looked for, not its name: unnamed events (and
  // events that share a name) each find their own index.
  return mOwnerTrigger != nullptr ? mOwnerTrigger->indexOfEvent(this) : -1;
}

ActionBinding* ObjectEvent::AddBinding(ActionBase* action) {
  if (action == nullptr || FindBindingForAction(action) != nullptr) return nullptr;
  auto* binding = new (std::nothrow) ActionBinding();
  if (binding == nullptr) return nullptr;
  if (mOwnerTrigger != nullptr) binding->SetOwner(mOwnerTrigger->owner());
  binding->Initialise(action, this);
  if (!mBindings.append(binding)) {
    destroyBinding(binding);
    return nullptr;
  }
  return binding;
}

bool ObjectEvent::adoptBinding(ActionBinding* binding) {
  return binding != nullptr && mBindings.append(binding);
}

bool ObjectEvent::RemoveBindingForAction(const ActionBase* action) {
  ActionBinding* binding = FindBindingForAction(action);
  if (binding == nullptr) return false;
  RemoveBinding(binding);
  return true;
}

void ObjectEvent::ClearBindings() {
  // First to last; each binding leaves the array before it is deleted.
  while (!mBindings.empty()) {
    auto* binding = mBindings.getAs<ActionBinding>(0);
    mBindings.RemoveAt(0);
    if (binding != nullptr) destroyBinding(binding);
  }
}

ActionBinding* ObjectEvent::GetBinding(int j) const {
  if (j < 0 || j >= mBindings.count()) return nullptr;
  return mBindings.getAs<ActionBinding>(j);
}

ActionBase* ObjectEvent::GetBindingAction(int j) const {
  const ActionBinding* binding = GetBinding(j);
  return binding != nullptr ? binding->action() : nullptr;
}

ActionBinding* ObjectEvent::FindBindingForAction(const ActionBase* action) const {
  if (action == nullptr) return nullptr;
  for (int j = 0; j < mBindings.count(); ++j) {
    auto* binding = mBindings.getAs<ActionBinding>(j);
    if (binding != nullptr && binding->action() == action) return binding;
  }
  return nullptr;
}

void ObjectEvent::SetName(const char* text) {
  char* copy = copyText(text);
  delete[] mName;
  mName = copy;
}

bool ObjectEvent::Fire(bool value, float elapsed, Universe* world) {
  return fireBindings(value, false, 0, elapsed, world);
}

bool ObjectEvent::FireForModifiers(bool value, std::uint32_t modifiers, float elapsed,
                                   Universe* world) {
  return fireBindings(value, true, modifiers, elapsed, world);
}

bool ObjectEvent::fireBindings(bool value, bool filtered, std::uint32_t modifiers, float elapsed,
                               Universe* world) {
  // What an action does may remove bindings of this event: the bindings are
  // held by links for the walk, and one that went or left is skipped.
  int ran = 0;
  for (const ObjectLink& link : linksToObjects(mBindings)) {
    auto* binding = static_cast<ActionBinding*>(link.target());
    if (binding == nullptr || IndexOfBinding(binding) < 0) continue;
    if (filtered && static_cast<std::uint32_t>(binding->modifierFilter()) != modifiers) continue;
    if (runBinding(*binding, value, elapsed, world)) ++ran;
  }
  mOn = value && ran > 0;
  return ran > 0;
}

bool ObjectEvent::runBinding(ActionBinding& binding, bool value, float elapsed, Universe* world) {
  // 1. Under an outside input handler only the actions that allow it run,
  // and no binding enables or disables.
  if (world != nullptr && world->HasExternalInputHandler()) {
    const ActionBase* action = binding.action();
    const int code = binding.actionCode();
    if (action == nullptr || !action->AllowedWithExternalInput() || (code >= 5 && code <= 8)) {
      return false;
    }
  }
  // 2. The trigger mode filters the value.
  switch (binding.triggerMode()) {
    case 1:
      if (!value) return false;
      break;
    case 2:
      if (value && mOn) return false;
      break;
    case 3:
      if (value) return false;
      value = true;
      break;
    default:
      break;
  }
  // 3. A delay not yet over is handed to the world as a timed link.
  const float delay = binding.delay();
  if (delay > elapsed) {
    if (world == nullptr) return false;
    ValueVariant variant;
    variant.setBool(value);
    world->ScheduleBinding(&binding, variant, delay - elapsed);
    return true;
  }
  // 4. Otherwise it fires now, late by what is left of the elapsed time.
  const float overshoot = elapsed - delay;
  return value ? binding.FireForward(overshoot) : binding.FireBackward(overshoot);
}

ResultCode ObjectEvent::Write(BinaryStreamWriter& writer, ObjectRefTable& table) const {
  // A binding whose action is not written would leave a reference that no
  // reader resolves: such bindings are left out.
  std::vector<const ActionBinding*> written;
  for (int j = 0; j < mBindings.count(); ++j) {
    const ActionBinding* binding = GetBinding(j);
    if (binding == nullptr || binding->action() == nullptr) continue;
    const ActionBase& action = *binding->action();
    if (writer.format() == 2 && !(action.IsSaved() && action.savedFlag())) continue;
    written.push_back(binding);
  }
  ResultCode result = writer.WriteInt32(static_cast<std::int32_t>(written.size()));
  if (Failed(result)) return result;
  for (const ActionBinding* binding : written) {
    result = binding->writeRecord(writer, table);
    if (Failed(result)) return result;
  }
  return writer.WriteString(mName);
}

ResultCode ObjectEvent::Read(BinaryStreamReader& reader, ObjectRefTable& table) {
  std::int32_t count = 0;
  ResultCode result = reader.ReadInt32(&count);
  if (Failed(result)) return result;
  if (count < 0 || !reader.canRead(static_cast<std::uint64_t>(count), ActionBinding::kRecordSize)) {
    return kReadFailed;
  }
  mBindings.Reserve(count);
  for (std::int32_t j = 0; j < count; ++j) {
    std::unique_ptr<ActionBinding> binding(new (std::nothrow) ActionBinding());
    if (!binding) return kFailed;
    if (mOwnerTrigger != nullptr) binding->SetOwner(mOwnerTrigger->owner());
    result = binding->readRecord(reader, table, this);
    if (Failed(result)) {
      binding->Detach();
      return result;
    }
    if (!mBindings.append(binding.get())) {
      binding->Detach();
      return kFailed;
    }
    (void)binding.release();
  }
  const char* name = nullptr;
  result = reader.ReadString(&name);
  if (Failed(result)) return result;
  SetName(name);
  return kOk;
}

}  // namespace kestrane
