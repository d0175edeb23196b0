#include "tests/animation/AnimationTestWorld.h"

#include "core/Vector3.h"
#include "world/RootClockNode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

namespace kestrane::test {

// Ownership goes to the caller; the plain pointer kept here is only for looking in, and must not
// be used once the manager is gone.
std::unique_ptr<TriggerManagerInterface> TestMemberFactory::createTriggerManager(Universe&) {
  auto manager = std::make_unique<RecordingTriggerManager>();
  triggerManager = manager.get();
  return manager;
}

std::unique_ptr<InputDispatcherInterface> TestMemberFactory::createInputDispatcher(
    Universe&, ExternalInputHandler*) {
  auto dispatcher = std::make_unique<SwitchableInputDispatcher>();
  inputDispatcher = dispatcher.get();
  return dispatcher;
}

std::unique_ptr<RenderManagerInterface> TestMemberFactory::createRenderManager(
    Universe& universe, OverlayHandler* overlays) {
  if (!oneView) return UniverseMemberFactory::createRenderManager(universe, overlays);
  auto manager = std::make_unique<OneViewRenderManager>();
  renderManager = manager.get();
  return manager;
}

// The base is built before mFactory exists, so the factory is handed over in the body. oneView
// must be set before Initialize, because the managers are created from it.
TestWorld::TestWorld(bool oneView) : Universe(false, false) {
  mFactory.oneView = oneView;
  setMemberFactory(&mFactory);
  EXPECT_EQ(Initialize(), kOk);
}

// Teardown runs here, while the factory and the object list still exist; both are destroyed before
// the Universe base.
TestWorld::~TestWorld() { Teardown(); }

// With two objects added, the second is written as 2. An object that was never added is written as
// -1 and does not fail.
ResultCode TestWorld::WriteObjectRef(BinaryStreamWriter& writer, const ObjectBase* object) {
  for (std::size_t i = 0; i < objects.size(); ++i) {
    if (objects[i] == object) return writer.WriteInt32(static_cast<std::int32_t>(i + 1));
  }
  return writer.WriteInt32(-1);
}

ResultCode TestWorld::ReadObjectRef(BinaryStreamReader& reader, int expectedClass,
                                    ObjectBase** outObject) {
  *outObject = nullptr;
  std::int32_t ref = 0;
  const ResultCode result = reader.ReadInt32(&ref);
  if (Failed(result)) return result;
  // A reference of 0 or -1 is a failed read here, not a null object, and outObject stays null. The
  // class check below fails the same way.
  if (ref < 1 || static_cast<std::size_t>(ref) > objects.size()) return kReadFailed;
  ObjectBase* object = objects[static_cast<std::size_t>(ref - 1)];
  if (object == nullptr || !object->IsKindOf(expectedClass)) return kReadFailed;
  *outObject = object;
  return kOk;
}

// The size after the push is the 1-based reference of the new object. The list does not own what
// it points to.
std::int32_t TestWorld::add(ObjectBase* object) {
  object->SetOwner(this);
  objects.push_back(object);
  return static_cast<std::int32_t>(objects.size());
}

void RecordingAction::Start(float overshoot) {
  std::ostringstream text;
  text << "Start(" << overshoot << ")";
  log.push_back(text.str());
}

std::string RecordingAction::joinedLog() const {
  std::string joined;
  for (const std::string& entry : log) {
    if (!joined.empty()) joined += ' ';
    joined += entry;
  }
  return joined;
}

// The qualified name makes plain that this class's Detach runs, since virtual calls in a
// destructor do not reach derived classes. It must run while mBindings still exists.
TestComposite::~TestComposite() { TestComposite::Detach(); }

void TestComposite::Detach() {
  while (!mBindings.empty()) RemoveBinding(mBindings.front());
  RecordingAction::Detach();
}

void TestComposite::Start(float overshoot) {
  RecordingAction::Start(overshoot);
  ++starts;
  // Loops over a copy, so a change to mBindings while an action fires does not invalidate the
  // iteration.
  const std::vector<ActionBinding*> bindings = mBindings;
  for (ActionBinding* binding : bindings) (void)binding->FireForward(overshoot);
}

void TestComposite::Stop() {
  RecordingAction::Stop();
  const std::vector<ActionBinding*> bindings = mBindings;
  for (ActionBinding* binding : bindings) (void)binding->FireBackward(0.0f);
}

ActionBase* TestComposite::bindingTarget(int index) const {
  if (index < 0 || index >= bindingCount()) return nullptr;
  return mBindings[static_cast<std::size_t>(index)]->action();
}

// Links both ways: the binding points to the target, and the target lists this composite as a
// user. RemoveBinding undoes both.
ActionBinding* TestComposite::hold(ActionBase* target) {
  auto* binding = new ActionBinding();
  binding->Initialise(target, this);
  mBindings.push_back(binding);
  (void)target->AddUser(this, nullptr);
  return binding;
}

int TestComposite::IndexOfBinding(const ActionBinding* binding) const {
  for (std::size_t i = 0; i < mBindings.size(); ++i) {
    if (mBindings[i] == binding) return static_cast<int>(i);
  }
  return -1;
}

// A binding not held here is left alone. The entry leaves the list first, so a repeated call for
// it would return at the index check. The target is read before Detach, and the delete comes last.
void TestComposite::RemoveBinding(ActionBinding* binding) {
  const int index = IndexOfBinding(binding);
  if (index < 0) return;
  mBindings.erase(mBindings.begin() + index);
  if (ActionBase* target = binding->action()) {
    const int holder = target->findUser(this);
    if (holder >= 0) (void)target->RemoveUserAt(holder);
  }
  binding->Detach();
  delete binding;
}

void groupTogether(TriggerActionGroup* group, TriggerBase* trigger,
                   std::initializer_list<ActionBase*> actions) {
  if (trigger != nullptr) group->AddTrigger(trigger);
  for (ActionBase* action : actions) group->AddAction(action);
}

// The cast keeps the two's complement bits, so -1 becomes four FF bytes.
void appendI32(Bytes* out, std::int32_t v) { AppendU32(out, static_cast<std::uint32_t>(v)); }

// Copies the bit pattern without converting the value: 1.0f is 3F800000, stored as 00 00 80 3F.
void appendF32(Bytes* out, float v) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  AppendU32(out, bits);
}

void appendText(Bytes* out, const std::string& text) {
  for (char c : text) out->push_back(static_cast<std::uint8_t>(c));
  out->push_back(0);
}

// Four single bytes and five four-byte fields, 24 bytes in all. The order is the record's layout,
// so it must not change on its own.
void appendBinding(Bytes* out, const BindingFields& f) {
  AppendU8(out, f.triggerMode);
  AppendU8(out, f.actionCode);
  AppendU8(out, f.playMode);
  AppendU8(out, f.endBehaviour);
  appendI32(out, f.modifierFilter);
  appendI32(out, f.repeatLimit);
  appendF32(out, f.delay);
  appendF32(out, f.minimumInterval);
  appendI32(out, f.action);
}

void appendEmptyObjectBody(Bytes* out) { AppendU8(out, 0); }

// The reader is built on the member copy, not the argument, so a temporary can be passed. This
// relies on mBytes being declared before mReader.
TestReader::TestReader(const Bytes& bytes, std::int16_t major, std::int16_t minor,
                       std::int16_t build)
    : mBytes(bytes), mReader(std::make_unique<MemoryStreamReader>(mBytes.data(), mBytes.size())) {
  mReader->setVersion(major, minor, build, 0);
  mReader->setFormat(2);
  mReader->setPass(kPassBodies | kPassLinks);
}

std::unique_ptr<BinaryStreamWriter> makeWriter(std::int16_t major, std::int16_t minor,
                                               std::int16_t build) {
  auto writer = std::make_unique<BinaryStreamWriter>();
  writer->setVersion(major, minor, build, 0);
  writer->setFormat(2);
  writer->setPass(kPassBodies | kPassLinks);
  return writer;
}

// Both sides must use the same version and format, so the format 2 set by the helpers is replaced
// on each. A failed write answers kWriteFailed whatever its own code was. Bodies come before links
// in both directions.
ResultCode roundTripRecord(ObjectBase& from, ObjectBase& to, std::int16_t major, std::int16_t minor,
                           std::int16_t build, int format) {
  auto writer = makeWriter(major, minor, build);
  writer->setFormat(format);
  if (Failed(from.WriteBody(*writer)) || Failed(from.WriteLinks(*writer))) return kWriteFailed;
  TestReader reader(writer->bytes(), major, minor, build);
  reader.get().setFormat(format);
  ResultCode result = to.ReadBody(reader.get());
  if (Failed(result)) return result;
  result = to.ReadLinks(reader.get());
  return Failed(result) ? result : kOk;
}

}  // namespace kestrane::test
