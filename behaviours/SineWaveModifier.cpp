/*
 * Displaces the vertices of a mesh node's geometry with a sine wave that runs along x as the root
 * clock advances. SetTarget links the node, its geometry and the clock and enters them in the
 * update graph; Evaluate then computes the wave from the clock's value and the three wave
 * parameters. The property table and the record reader both store through the clamping setters, so
 * the division by the wavelength stays defined. The record keeps only the node reference, because
 * geometry and clock are looked up again when ReadLinks calls SetTarget.
 */
#include "behaviours/SineWaveModifier.h"

#include "core/BinaryStream.h"
#include "scene/MeshNode.h"
#include "scene/VertexGeometry.h"
#include "world/RootClockNode.h"
#include "world/Universe.h"

#include <cmath>

namespace kestrane {

namespace {

constexpr double kFullTurn = 6.283185307179586;

// The cast is unchecked: it relies on the accessors below being reached only through this class's
// own property table.
SineWaveModifier& asSine(ObjectBase& o) { return static_cast<SineWaveModifier&>(o); }

// Getter and setter are template arguments, so the two lambdas need no captures. A write passes
// the setter's clamp and still answers kOk: a speed of -1 is stored as 0.
template <float (SineWaveModifier::*kGet)() const, void (SineWaveModifier::*kSet)(float)>
constexpr PropertyDescriptor floatProperty(PropertyId id) {
  return {id, ValueType::kFloat, 0,
          [](ObjectBase& o, int, ValueVariant* out) {
            out->setFloat((asSine(o).*kGet)());
            return kOk;
          },
          [](ObjectBase& o, int, const ValueVariant& v) {
            (asSine(o).*kSet)(v.asFloat());
            return kOk;
          }};
}

}  // namespace

const PropertyDescriptor SineWaveModifier::kProperties[] = {
    floatProperty<&SineWaveModifier::amplitude, &SineWaveModifier::SetAmplitude>(kPropertySineAmplitude),
    floatProperty<&SineWaveModifier::speed, &SineWaveModifier::SetSpeed>(kPropertySineSpeed),
    floatProperty<&SineWaveModifier::wavelength, &SineWaveModifier::SetWavelength>(kPropertySineWavelength),
};

SineWaveModifier::SineWaveModifier() = default;

// The qualified call fixes which Detach runs; the links are still alive here, as members are
// destroyed after this body.
SineWaveModifier::~SineWaveModifier() { SineWaveModifier::Detach(); }

bool SineWaveModifier::IsKindOf(ClassCode code) const {
  return code == kClassSineWaveModifier || MeshModifier::IsKindOf(code);
}

const PropertyDescriptor* SineWaveModifier::findProperty(PropertyId id) const {
  if (const PropertyDescriptor* entry = findPropertyIn(kProperties, id)) return entry;
  return MeshModifier::findProperty(id);
}

ValueType SineWaveModifier::PropertyType(PropertyId id) const {
  if (const PropertyDescriptor* entry = findPropertyIn(kProperties, id)) return entry->type;
  return MeshModifier::PropertyType(id);
}

// Graph membership is dropped first, while the links still name their objects, and the base class
// is detached last.
void SineWaveModifier::Detach() {
  leaveAll();
  mTarget.Release();
  mGeometry.Release();
  mClock.Release();
  MeshModifier::Detach();
}

// The link yields a plain ObjectBase, so its kind is checked before the cast; an empty link or
// another kind of object gives null. GetTarget and clock work the same way.
MeshNode* SineWaveModifier::target() const {
  ObjectBase* object = mTarget.target();
  return object != nullptr && object->IsKindOf(kClassMeshNode) ? static_cast<MeshNode*>(object) : nullptr;
}

VertexGeometry* SineWaveModifier::GetTarget() const {
  ObjectBase* object = mGeometry.target();
  return object != nullptr && object->IsKindOf(kClassVertexGeometry) ? static_cast<VertexGeometry*>(object)
                                                                      : nullptr;
}

RootClockNode* SineWaveModifier::clock() const {
  ObjectBase* object = mClock.target();
  return object != nullptr && object->IsKindOf(kClassRootClockNode) ? static_cast<RootClockNode*>(object)
                                                                    : nullptr;
}

// Old memberships and links go before new ones are made, so retargeting does not leave the
// modifier tied to the former geometry. Null just unbinds. The geometry is taken from the node at
// this moment; Evaluate uses that link and does not ask the node again.
void SineWaveModifier::SetTarget(MeshNode* node) {
  MarkChanged();
  leaveAll();
  mTarget.Release();
  mGeometry.Release();
  mClock.Release();
  if (node == nullptr) return;
  mTarget.SetTarget(node);
  VertexGeometry* geometry = node->geometry();
  if (geometry != nullptr) mGeometry.SetTarget(geometry);
  Universe* world = universe();
  RootClockNode* rootClock = world != nullptr ? world->GetRootClock() : nullptr;
  if (rootClock != nullptr) mClock.SetTarget(rootClock);
  // The geometry is entered as input and as output because Evaluate both reads and writes its
  // vertices; the clock is only read.
  dependOn(geometry, true);
  dependOn(geometry, false);
  dependOn(rootClock, true);
}

// --- the update graph --------------------------------------------------------------------------

int SineWaveModifier::GetInputCount() const { return 3; }

int SineWaveModifier::GetOutputCount() const { return 1; }

// The modifier is its own first input, ahead of the geometry and the clock. An index out of range
// leaves both results untouched, and a valid one can still give a null object when its link is
// empty.
void SineWaveModifier::GetInput(int index, ObjectBase** outObject, PropertyId* outId) const {
  if (index < 0 || index >= 3) return;
  *outId = kAnyProperty;
  if (index == 0) {
    *outObject = const_cast<SineWaveModifier*>(this);
  } else if (index == 1) {
    *outObject = GetTarget();
  } else {
    *outObject = clock();
  }
}

void SineWaveModifier::GetOutput(int index, ObjectBase** outObject, PropertyId* outId) const {
  if (index != 0) return;
  *outObject = GetTarget();
  *outId = kAnyProperty;
}

ResultCode SineWaveModifier::Evaluate() {
  VertexGeometry* geometry = GetTarget();
  if (geometry == nullptr) return kOk;
  const RootClockNode* rootClock = clock();
  // Without a clock the phase is 0 and the wave stands still.
  const double t = rootClock != nullptr ? rootClock->value() : 0.0;
  // With the default wavelength of 5, k is about 1.257, so at clock 0 a vertex at x = 1.25 gets
  // sin(pi/2), the full 0.35. The default speed of 0.2 moves the crests 0.2 * 5 = 1 along +x per
  // clock unit.
  const double k = kFullTurn / mWavelength;
  const double phase = t * mSpeed * kFullTurn;
  const bool shape = geometry->IsKindOf(kClassShape);
  geometry->BeginChange(shape ? 0x103u : 0x101u);
  VertexRecord* records = geometry->vertices();
  const int n = geometry->vertexCount();
  for (int i = 0; i < n; ++i) {
    VertexRecord& v = records[i];
    const auto s = static_cast<float>(std::sin(v.x * k - phase) * mAmplitude);
    if (shape) {
      const Vector3 normal = geometry->GetVertexNormal(i);
      v.x += s * normal.x;
      v.y += s * normal.y;
      v.z += s * normal.z;
    } else {
      // The height replaces whatever z held and depends only on x and the clock.
      v.z = s;
    }
  }
  geometry->EndChange();
  return kOk;
}

// --- record ------------------------------------------------------------------------------------

ResultCode SineWaveModifier::WriteBody(BinaryStreamWriter& writer) {
  ResultCode result = MeshModifier::WriteBody(writer);
  if (Failed(result)) return result;
  const float values[3] = {mAmplitude, mSpeed, mWavelength};
  result = writeFloats(writer, values, 3);
  return Failed(result) ? result : kOk;
}

ResultCode SineWaveModifier::ReadBody(BinaryStreamReader& reader) {
  ResultCode result = MeshModifier::ReadBody(reader);
  if (Failed(result)) return result;
  // The order must match WriteBody: amplitude, speed, wavelength. Nothing is stored unless all
  // three were read.
  float values[3] = {};
  result = readFloats(reader, values, 3);
  if (Failed(result)) return result;
  SetAmplitude(values[0]);
  SetSpeed(values[1]);
  SetWavelength(values[2]);
  return kOk;
}

ResultCode SineWaveModifier::WriteLinks(BinaryStreamWriter& writer) {
  UniverseServices* table = owner();
  if (table == nullptr) return kWriteFailed;
  const ResultCode result = table->WriteObjectRef(writer, target());
  return Failed(result) ? result : kOk;
}

ResultCode SineWaveModifier::ReadLinks(BinaryStreamReader& reader) {
  UniverseServices* table = owner();
  if (table == nullptr) return kReadFailed;
  ObjectBase* object = nullptr;
  const ResultCode result = table->ReadObjectRef(reader, kClassMeshNode, &object);
  if (Failed(result)) return result;
  // A null or wrong object fails the read before SetTarget runs, so the present target is kept.
  if (object == nullptr || !object->IsKindOf(kClassMeshNode)) return kReadFailed;
  SetTarget(static_cast<MeshNode*>(object));
  return kOk;
}

}  // namespace kestrane
