/*
 * Actions that work on the world's root clock. SeekClockAction holds a link to that clock, taken
 * by takeRootClock while links are read, and registers it as a driven object; Start uses the link
 * or, lacking one, asks the world directly. ClockRunAction keeps no link and looks the world up on
 * each call.
 */
#include "animation/SeekClockAction.h"

#include "core/BinaryStream.h"
#include "core/Vector3.h"
#include "world/RootClockNode.h"
#include "world/Universe.h"

#include <cmath>

namespace kestrane {

const PropertyDescriptor SeekClockAction::kProperties[] = {
    {kPropertySeekTime, ValueType::kFloat, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setFloat(static_cast<SeekClockAction&>(o).time());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       static_cast<SeekClockAction&>(o).setTime(v.asFloat());
       return kOk;
     }},
};

const PropertyDescriptor* SeekClockAction::findProperty(PropertyId id) const {
  if (const PropertyDescriptor* entry = findPropertyIn(kProperties, id)) return entry;
  return ActionBase::findProperty(id);
}

SeekClockAction::SeekClockAction() = default;

SeekClockAction::~SeekClockAction() { SeekClockAction::Detach(); }

bool SeekClockAction::IsKindOf(ClassCode code) const {
  return code == kClassSeekClockAction || ActionBase::IsKindOf(code);
}

void SeekClockAction::Detach() {
  // The clock is reached through the link, so it must be taken off the driven objects before
  // Release.
  if (auto* clockNode = static_cast<LinkedObject*>(mClock.target())) RemoveDrivenObject(clockNode);
  mClock.Release();
  mTime = 0.0f;
  ActionBase::Detach();
}

void SeekClockAction::setTime(float t) {
  // A value that is not finite keeps the former time; a finite one such as 2.34 is stored as 2.3.
  if (!std::isfinite(t)) return;
  mTime = RootClockNode::RoundToTenth(t);
}

void SeekClockAction::takeRootClock() {
  Universe* universe = world();
  RootClockNode* root = universe != nullptr ? universe->GetRootClock() : nullptr;
  // Returning early when nothing changes avoids registering the same clock twice. Without a world
  // root is null, and a clock held so far is let go below.
  if (root == mClock.target()) return;
  if (auto* previous = static_cast<LinkedObject*>(mClock.target())) RemoveDrivenObject(previous);
  mClock.Release();
  if (root == nullptr) return;
  mClock.SetTarget(root);
  AddDrivenObject(root);
}

void SeekClockAction::Start(float) {
  // A time that is not finite was never meant as a place on the clock.
  if (!std::isfinite(mTime)) return;
  auto* root = static_cast<RootClockNode*>(mClock.target());
  if (root == nullptr) {
    Universe* universe = world();
    root = universe != nullptr ? universe->GetRootClock() : nullptr;
  }
  // With a time of 5, a clock at 3.2 is set to 5, while one at 5 or 7 is left as it is.
  if (root == nullptr || root->value() >= mTime) return;
  // Rounded again because ReadBody keeps the stored number unrounded, unlike setTime.
  root->SetTime(RootClockNode::RoundToTenth(mTime));
}

ResultCode SeekClockAction::WriteBody(BinaryStreamWriter& writer) {
  const ResultCode result = ActionBase::WriteBody(writer);
  if (Failed(result)) return result;
  return writeFloat(writer, mTime);
}

ResultCode SeekClockAction::ReadBody(BinaryStreamReader& reader) {
  ResultCode result = ActionBase::ReadBody(reader);
  if (Failed(result)) return result;
  float t = 0.0f;
  result = readFloat(reader, &t);
  if (Failed(result)) return result;
  // Kept as stored (a time that is not finite makes Start do nothing).
  mTime = t;
  return kOk;
}

ResultCode SeekClockAction::WriteLinks(BinaryStreamWriter&) { return kNothingDone; }

ResultCode SeekClockAction::ReadLinks(BinaryStreamReader&) {
  // The clock is taken from the world and no bytes are consumed, in step with WriteLinks, which
  // writes none; hence kNothingDone even when a clock was bound.
  takeRootClock();
  return kNothingDone;
}

// --- ClockRunAction ----------------------------------------------------------------------

ClockRunAction::ClockRunAction() = default;

ClockRunAction::~ClockRunAction() = default;

bool ClockRunAction::IsKindOf(ClassCode code) const {
  return code == kClassClockRunAction || ActionBase::IsKindOf(code);
}

void ClockRunAction::Start(float) {
  // Without a world, starting does nothing, and the same holds for Stop.
  if (Universe* universe = world()) universe->StartClock();
}

void ClockRunAction::Stop() {
  if (Universe* universe = world()) universe->StopClock();
}

}  // namespace kestrane
