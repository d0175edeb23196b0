/*
 * Holds the emission settings of a particle geometry, keeps its vertex records in step with the
 * animator's particles, and draws each live particle as a small shape. The particles are in world
 * space and the vertices in the space of the first mesh holder, so Invalidate marks the vertices
 * stale and the next BeginChange that asks for them converts and copies. ComputeWorldPositions
 * goes the other way, after EndChange has told the animator that positions were written from
 * outside; mFilling keeps the class's own copying from being taken for such a write. Rate, longest
 * lifetime and burst size share one particle budget, which the setters and ReadBody both apply.
 * Shape triangles are built on the first draw that needs them and dropped on detach.
 */
#include "scene/ParticleSystem.h"

#include "core/BinaryStream.h"
#include "core/MathConstants.h"
#include "core/ObjectLink.h"
#include "render/HelperGeometry.h"
#include "render/Renderer.h"
#include "scene/Camera.h"
#include "scene/Material.h"
#include "scene/MeshNode.h"
#include "scene/Transform.h"

#include <algorithm>
#include <cmath>

namespace kestrane {

namespace {

// The cast is unchecked: the object must already be a ParticleSystem, which holds for objects
// reached through this class's own property table.
ParticleSystem& asSystem(ObjectBase& object) { return static_cast<ParticleSystem&>(object); }

// Mesh-node holder 0, or null.
MeshNode* firstMeshHolder(const VertexGeometry& geometry) {
  // Only user 0 counts. If it is another kind of object the result is null, even when a later user
  // is a mesh node.
  ObjectBase* holder = geometry.userCount() > 0 ? geometry.userAt(0) : nullptr;
  return holder != nullptr && holder->IsKindOf(kClassMeshNode) ? static_cast<MeshNode*>(holder) : nullptr;
}

// The material that an old stream's particle colour link addresses.
ObjectBase* legacyColourMaterial(ObjectBase& system) {
  const MeshNode* holder = firstMeshHolder(static_cast<const ParticleSystem&>(system));
  return holder != nullptr ? holder->material() : nullptr;
}

// The initialiser of the function-local static runs once per process, so constructing many systems
// sets the hook a single time.
void installLegacyColourHook() {
  static const bool installed = [] {
    setLegacyParticleColourHook(&legacyColourMaterial);
    return true;
  }();
  (void)installed;
}

// Saturating float to int for counts (NaN gives 0).
int saturatedCount(double value, int cap) {
  // Written as a negated test so that NaN, which fails every comparison, leaves here together with
  // zero and negative values.
  if (!(value > 0.0)) return 0;
  // The cap is tested before the cast because converting a double outside the range of int is
  // undefined. Below the cap the fraction is dropped: 7.9 gives 7.
  if (value >= static_cast<double>(cap)) return cap;
  return static_cast<int>(value);
}

// Radius of the octagon, the sphere and the cone's base, before a particle's size scales it.
constexpr float kShapeA = 0.05f;
// A device kind none of our renderers has: told the live count first.
constexpr int kCountingDeviceKind = 9;
// WriteBody and ReadBody both pass this bound with the shape kind; the two must agree or the
// record no longer reads back.
constexpr std::uint32_t kShapeKindFieldMax = 7;

bool unchanged(float a, float b) { return a == b; }

}  // namespace

// --- particle -----------------------------------------------------------------------------------

void Particle::Initialize(float lifetimeValue, const Vector3& positionValue, const Vector3& velocityValue,
                          const RgbaColor& colourValue, float sizeValue, const Vector3& spinAxisValue,
                          float spinRateValue) {
  lifetime = lifetimeValue;
  position = positionValue;
  velocity = velocityValue;
  colour = colourValue;
  size = sizeValue;
  spinAxis = spinAxisValue;
  spinRate = spinRateValue;
  // A reused slot starts a new life here: the age returns to zero along with the live flag.
  age = 0.0f;
  live = true;
}

void Particle::CopyFrom(const Particle& other) {
  position = other.position;
  velocity = other.velocity;
  force = other.force;
  impulse = other.impulse;
  impulseFactor = other.impulseFactor;
  damping = other.damping;
  age = other.age;
  lifetime = other.lifetime;
  colour = other.colour;
  live = other.live;
}

// One explicit Euler step: the position advances with the velocity from before this step's force,
// so a new force moves the particle only from the next step on. With velocity 2, force 10 and dt
// 0.1 the position gains 0.2 and the velocity becomes 3 before damping.
void Particle::Integrate(float dt) {
  force = force.plus(impulse.times(impulseFactor));
  // Force and impulse are both used up by the step; whatever acts continuously has to be added
  // again before the next one.
  impulse = Vector3();
  position = position.plus(velocity.times(dt));
  velocity = velocity.plus(force.times(dt));
  force = Vector3();
  // Damping is a factor per step, not per second, so the same value slows particles more when the
  // steps are shorter.
  velocity = velocity.times(damping);
  age += dt;
  angle += dt * spinRate;
  // The angle is in degrees and is brought back by one turn per step: 350 plus a step of 20 gives
  // 370, stored as 10.
  if (angle > 360.0f) {
    angle -= 360.0f;
  } else if (angle < -360.0f) {
    angle += 360.0f;
  }
}

// --- properties ---------------------------------------------------------------------------------

#define KESTRANE_PARTICLE_FLOAT(id, getter, setter)            \
  {id, ValueType::kFloat, 0,                                    \
   [](ObjectBase& o, int, ValueVariant* out) {                  \
     out->setFloat(asSystem(o).getter());                       \
     return kOk;                                                \
   },                                                           \
   [](ObjectBase& o, int, const ValueVariant& v) {              \
     asSystem(o).setter(v.asFloat());                           \
     return kOk;                                                \
   }}

// Every write goes through the matching setter, so a property obeys the same ranges as a direct
// call. The set functions return kOk even when the setter refuses the value, so a caller that must
// know has to read the property back.
const PropertyDescriptor ParticleSystem::kProperties[] = {
    KESTRANE_PARTICLE_FLOAT(kPropertyEmissionRate, emissionRate, SetEmissionRate),
    KESTRANE_PARTICLE_FLOAT(kPropertyLifetimeMin, lifetimeMin, SetLifetimeMin),
    KESTRANE_PARTICLE_FLOAT(kPropertyLifetimeMax, lifetimeMax, SetLifetimeMax),
    KESTRANE_PARTICLE_FLOAT(kPropertySpeedMin, speedMin, SetSpeedMin),
    KESTRANE_PARTICLE_FLOAT(kPropertySpeedMax, speedMax, SetSpeedMax),
    {kPropertyConeEmission, ValueType::kBool, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setBool(asSystem(o).coneEmission());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asSystem(o).SetConeEmission(v.asBool());
       return kOk;
     }},
    KESTRANE_PARTICLE_FLOAT(kPropertyConeAngle, coneAngle, SetConeAngle),
    {kPropertyBurstSize, ValueType::kInt, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setInt(asSystem(o).burstSize());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asSystem(o).SetBurstSize(v.asInt());
       return kOk;
     }},
    KESTRANE_PARTICLE_FLOAT(kPropertyParticleSize, size, SetSize),
    KESTRANE_PARTICLE_FLOAT(kPropertySpinRate, spinRate, SetSpinRate),
    {kPropertyGravity, ValueType::kVector3, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->SetVector3(asSystem(o).gravity());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asSystem(o).SetGravity(v.asVector3());
       return kOk;
     }},
    KESTRANE_PARTICLE_FLOAT(kPropertyInheritance, inheritance, SetInheritance),
    {kPropertyShapeKind, ValueType::kInt, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setInt(asSystem(o).shapeKind());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asSystem(o).SetShapeKind(v.asInt());
       return kOk;
     }},
    {kPropertyAnimatorActive, ValueType::kBool, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setBool(asSystem(o).IsAnimatorActive());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       // Has no effect while the system has no animator, though the write still reports kOk.
       asSystem(o).SetAnimatorActive(v.asBool());
       return kOk;
     }},
};

#undef KESTRANE_PARTICLE_FLOAT

const PropertyDescriptor* ParticleSystem::findProperty(PropertyId id) const {
  // The class's own table is searched first, so an id listed here takes precedence over the same
  // id in the base geometry.
  if (const PropertyDescriptor* entry = findPropertyIn(kProperties, id)) return entry;
  return VertexGeometry::findProperty(id);
}

ParticleSystem::ParticleSystem() { installLegacyColourHook(); }

ParticleSystem::~ParticleSystem() = default;

bool ParticleSystem::IsKindOf(ClassCode code) const {
  return code == kClassParticleSystem || VertexGeometry::IsKindOf(code);
}

void ParticleSystem::copyEmitter(const ParticleSystem& other) {
  mEmissionRate = other.mEmissionRate;
  mLifetimeMin = other.mLifetimeMin;
  mLifetimeMax = other.mLifetimeMax;
  mSize = other.mSize;
  mInheritance = other.mInheritance;
  mSpeedMin = other.mSpeedMin;
  mSpeedMax = other.mSpeedMax;
  mSpinRate = other.mSpinRate;
  mGravity = other.mGravity;
  mConeEmission = other.mConeEmission;
  mConeAngle = other.mConeAngle;
  mBurstSize = other.mBurstSize;
  // Compared before the kind is overwritten, since afterwards the difference could no longer be
  // seen and the old triangles would go on being drawn.
  if (mShapeKind != other.mShapeKind) mShapeStale = true;
  mShapeKind = other.mShapeKind;
}

void ParticleSystem::CopyFrom(const ObjectBase& other) {
  VertexGeometry::CopyFrom(other);
  // Any object the base accepts can be the source; the emission settings are taken only when it is
  // a particle system too.
  if (other.IsKindOf(kClassParticleSystem)) copyEmitter(static_cast<const ParticleSystem&>(other));
}

void ParticleSystem::SubstituteFrom(ObjectBase& other) {
  // Dropping comes first so that the copy lands on a system already cleared of its old dynamic
  // properties and shape triangles.
  DropDynamicProperties();
  CopyFrom(other);
}

void ParticleSystem::Detach() {
  freeShapes();
  VertexGeometry::Detach();
}

void ParticleSystem::DropDynamicProperties() {
  // The shapes can go at any time: DrawOutline rebuilds them when it finds the vertex list empty.
  freeShapes();
  VertexGeometry::DropDynamicProperties();
}

// --- setters ------------------------------------------------------------------------------------

void ParticleSystem::SetEmissionRate(float rate) {
  // NaN, negative and unchanged rates leave everything as it is, which also spares the animator a
  // needless capacity check.
  if (std::isnan(rate) || rate < 0.0f || unchanged(rate, mEmissionRate)) return;
  const float product = static_cast<float>(mBurstSize) * mLifetimeMax;
  // The limit keeps burst times longest lifetime times rate within the budget: with a burst of 10
  // and a lifetime of 5 the rate may reach a fiftieth of kParticleBudget. The burst counts here
  // even when cone emission is off. A zero product would divide by zero, so a fixed 1000 applies
  // instead.
  const float limit = product > 0.0f ? kParticleBudget / product : 1000.0f;
  mEmissionRate = rate >= limit ? limit : rate;
  if (mAnimator != nullptr) mAnimator->CheckCapacity();
}

void ParticleSystem::SetLifetimeMin(float lifetime) {
  // A value outside the range is ignored, not clamped, and NaN fails both tests. To raise both
  // lifetimes past the present maximum, set the maximum first.
  if (lifetime >= 0.0f && lifetime <= mLifetimeMax) mLifetimeMin = lifetime;
}

void ParticleSystem::SetLifetimeMax(float lifetime) {
  if (std::isnan(lifetime)) return;
  const float product = static_cast<float>(mBurstSize) * mEmissionRate;
  const float limit = product > 0.0f ? kParticleBudget / product : 50.0f;
  // Clamping comes before the test against the minimum, so a request that the budget cuts below
  // mLifetimeMin is refused as a whole and the old maximum stays.
  if (lifetime >= limit) lifetime = limit;
  if (lifetime < 0.0f || unchanged(lifetime, mLifetimeMax) || lifetime < mLifetimeMin) return;
  mLifetimeMax = lifetime;
  if (mAnimator != nullptr) mAnimator->CheckCapacity();
}

void ParticleSystem::SetSpeedMin(float speed) {
  // Same rule as for the lifetimes: a minimum above the present maximum is ignored, so the order
  // of the two calls matters when both move.
  if (speed >= 0.0f && speed <= mSpeedMax) mSpeedMin = speed;
}

void ParticleSystem::SetSpeedMax(float speed) {
  if (speed >= 0.0f && speed >= mSpeedMin) mSpeedMax = speed;
}

void ParticleSystem::SetConeAngle(float angle) {
  // NaN has to be stopped here because std::min and std::max would not reliably clamp it; other
  // values are held to zero up to a full turn in radians.
  if (std::isnan(angle)) return;
  mConeAngle = std::min(std::max(angle, 0.0f), kTwoPi);
}

void ParticleSystem::SetBurstSize(int burst) {
  // The fraction of lifetime times rate is dropped: 2.5 s at 3 per second is 7.5 and counts as 7,
  // so the burst may reach a seventh of the budget. A product below 1 counts as 0 and allows a
  // burst of at most 10.
  const int whole = saturatedCount(static_cast<double>(mLifetimeMax) * mEmissionRate, 1 << 30);
  const int limit = whole == 0 ? 10 : static_cast<int>(kParticleBudget) / whole;
  if (burst >= limit) burst = limit;
  // A product larger than the budget makes the limit 0; the clamped burst then fails this test and
  // the old size stays.
  if (burst < 1 || burst == mBurstSize) return;
  mBurstSize = burst;
  if (mAnimator != nullptr) mAnimator->CheckCapacity();
}

// The comparison also sends NaN to zero.
void ParticleSystem::SetSize(float size) { mSize = size > 0.0f ? size : 0.0f; }

void ParticleSystem::SetShapeKind(int kind) {
  // Out-of-range kinds are clamped to the nearest valid one, so BuildShapes always gets a kind it
  // can build.
  kind = std::min(std::max(kind, 0), kShapeKindCount - 1);
  if (kind == mShapeKind) return;
  mShapeKind = kind;
  mShapeStale = true;
}

void ParticleSystem::SetAnimatorActive(bool on) {
  // Without an animator the request is dropped, not remembered for one that comes later.
  if (mAnimator != nullptr && mAnimator->IsActive() != on) mAnimator->SetActive(on);
}

// --- animator services ----------------------------------------------------------------------------

int ParticleSystem::GetMaxParticleCount() const {
  // Particles alive at once are at most rate times longest lifetime, rounded up: 2.5 s at 3 per
  // second is 7.5, so 8 slots. With cone emission each emission counts as a whole burst, so a
  // burst of 10 makes it 75. The result stops at kMaxParticles.
  double count = static_cast<double>(mLifetimeMax) * static_cast<double>(mEmissionRate);
  if (mConeEmission) count *= static_cast<double>(mBurstSize);
  if (!(count > 0.0)) return 0;
  return saturatedCount(std::ceil(count), kMaxParticles);
}

Transform* ParticleSystem::GetEmitterTransform() const {
  // A geometry shared by several nodes takes its emitter from the first one only; the others do
  // not affect the conversion.
  const MeshNode* holder = firstMeshHolder(*this);
  return holder != nullptr ? holder->transform() : nullptr;
}

void ParticleSystem::Invalidate() {
  // Only marks and asks for a rebuild. The copying waits for a BeginChange that wants the data, so
  // several calls before that cost a single fill.
  mVertexDataStale = true;
  requestRebuild();
}

void ParticleSystem::FillVertexArrays(bool positions, bool colours, bool texCoords) {
  if (mAnimator == nullptr) return;
  // Must be set before BeginChange below: that call reaches this class's own override, which would
  // otherwise start another fill while the data is still stale.
  mFilling = true;
  const std::uint32_t word = (positions ? change::kRegenerate : change::kTopology) |
                             (colours ? change::kSetVertexColours : 0u) | (texCoords ? change::kSetTexCoords : 0u);
  BeginChange(word);
  const int n = std::max(mAnimator->capacity(), 0);
  // The array only grows here; vertices beyond the capacity stay untouched.
  if (vertexCount() < n) (void)InsertVertices(n - vertexCount(), vertexCount());
  const Particle* particles = mAnimator->particles();
  VertexRecord* records = vertices();
  // Bounded by the vertex count actually reached, so an insertion that fell short cannot lead to
  // writes past the records.
  const int slots = particles != nullptr ? std::min(n, vertexCount()) : 0;
  const Transform* emitter = GetEmitterTransform();
  // Without an emitter the positions stay as they are.
  if (positions && emitter != nullptr) {
    const Matrix4& inverse = emitter->GetInverseMatrix();
    Vector3 rest;
    // Finds the first live particle and uses its local position as the resting place for dead
    // slots. Gathered on a live particle they do not stretch the geometry's extent. With no live
    // particle they get the default vector.
    for (int i = 0; i < slots; ++i) {
      if (particles[i].live) {
        rest.SetTransformedPoint(particles[i].position, inverse);
        break;
      }
    }
    for (int i = 0; i < slots; ++i) {
      if (!particles[i].live) {
        records[i].setPosition(rest);
        continue;
      }
      Vector3 local;
      local.SetTransformedPoint(particles[i].position, inverse);
      records[i].setPosition(local);
    }
  }
  if (colours) {
    for (int i = 0; i < slots; ++i) {
      const RgbaColor& c = particles[i].colour;
      records[i].r = c.r;
      records[i].g = c.g;
      records[i].b = c.b;
      records[i].a = c.a;
    }
  }
  if (texCoords) {
    for (int i = 0; i < slots; ++i) {
      records[i].u = particles[i].u;
      records[i].v = particles[i].v;
    }
  }
  // Closed while mFilling is still set, so that EndChange does not take these positions for an
  // outside write.
  EndChange();
  mFilling = false;
  mVertexDataStale = false;
  ++mFillCount;
  // Vertices now come from the particles, so an earlier request to read them back is void.
  mAnimator->setReadBack(false);
}

// The inverse of the position part of FillVertexArrays: local vertex positions go through the
// emitter's matrix and become world positions of the particles, live or not. Without an emitter
// the particles keep their positions.
void ParticleSystem::ComputeWorldPositions() {
  if (mAnimator == nullptr) return;
  mFilling = true;
  const Transform* emitter = GetEmitterTransform();
  Particle* particles = mAnimator->particles();
  if (emitter != nullptr && particles != nullptr) {
    const Matrix4& matrix = emitter->GetMatrix();
    const int slots = std::min(std::max(mAnimator->capacity(), 0), vertexCount());
    const VertexRecord* records = vertices();
    for (int i = 0; i < slots; ++i) particles[i].position.SetTransformedPoint(records[i].position(), matrix);
  }
  mFilling = false;
  // The particles were just taken from the vertices, so a pending fill in the other direction is
  // dropped.
  mVertexDataStale = false;
}

ResultCode ParticleSystem::BeginChange(std::uint32_t word) {
  const ResultCode result = VertexGeometry::BeginChange(word);
  // A count query fills the positions too: the slots appear with the fill.
  if (!Failed(result) && mAnimator != nullptr && mVertexDataStale && !mFilling &&
      (word & (0x30001u | change::kCounts)) != 0) {
    // The low bit asks for positions, 0x10000 for colours and 0x20000 for texture coordinates; a
    // word of 0x10000 alone therefore fills only colours. The fill opens and closes its own change
    // inside the one the base has just opened.
    FillVertexArrays((word & (0x1u | change::kCounts)) != 0, (word & 0x10000u) != 0, (word & 0x20000u) != 0);
  }
  return result;
}

ResultCode ParticleSystem::EndChange() {
  // The word has to be looked at before the base call, while the change is still open.
  if (mAnimator != nullptr && !mFilling && (currentWord() & change::kSetPositions) != 0) {
    mAnimator->setReadBack(true);
  }
  return VertexGeometry::EndChange();
}

// --- particle shapes --------------------------------------------------------------------------------

void ParticleSystem::freeShapes() {
  mShapeVertices.clear();
  // Clearing alone would keep the capacity; shrinking asks the vector to give the memory back as
  // well.
  mShapeVertices.shrink_to_fit();
  mShapeIndices.clear();
  mShapeIndices.shrink_to_fit();
}

// Writes plain triangle lists, three vertices each with no sharing, centred on the origin except
// for the cone, which stands on the z = 0 plane. Sizes are for a particle of size 1.
void ParticleSystem::BuildShapes() {
  freeShapes();
  std::vector<ShapeVertex>& out = mShapeVertices;
  auto add = [&out](float x, float y, float z, float u, float v) { out.push_back({x, y, z, u, v}); };
  auto rim = [](int k, float* x, float* y) {
    const float t = static_cast<float>(k) * kTwoPi / 8.0f;
    *x = kShapeA * std::cos(t);
    *y = kShapeA * std::sin(t);
  };
  auto octagon = [&]() {
    for (int k = 1; k <= 8; ++k) {
      float x0 = 0.0f;
      float y0 = 0.0f;
      float x1 = 0.0f;
      float y1 = 0.0f;
      rim(k - 1, &x0, &y0);
      rim(k, &x1, &y1);
      add(0.0f, 0.0f, 0.0f, 0.5f, 0.5f);
      // Moves the rim from -0.05..0.05 to texture coordinates 0..1: the corner at angle zero has x
      // = 0.05 and y = 0, giving u = 1 and v = 0.5.
      add(x0, y0, 0.0f, (x0 + 0.05f) * 10.0f, (y0 + 0.05f) * 10.0f);
      add(x1, y1, 0.0f, (x1 + 0.05f) * 10.0f, (y1 + 0.05f) * 10.0f);
    }
  };
  switch (mShapeKind) {
    case 0:
    case 1:
      // An equilateral triangle of side 0.1 with its centroid at the origin, so that it spins in
      // place: 0.0288675 is 0.05 / sqrt(3) and 0.0577350 is twice that. Kind 1 adds the same
      // triangle upside down, making a six-pointed star.
      add(-0.05f, -0.0288675f, 0.0f, 0.0f, 0.0f);
      add(0.05f, -0.0288675f, 0.0f, 1.0f, 0.0f);
      add(0.0f, 0.0577350f, 0.0f, 0.5f, 1.0f);
      if (mShapeKind == 1) {
        add(0.0f, -0.0577350f, 0.0f, 0.5f, 0.0f);
        add(0.05f, 0.0288675f, 0.0f, 1.0f, 1.0f);
        add(-0.05f, 0.0288675f, 0.0f, 0.0f, 1.0f);
      }
      break;
    case 2:
      // A square of side 0.1 as two triangles that share the diagonal from lower left to upper
      // right.
      add(-0.05f, -0.05f, 0.0f, 0.0f, 0.0f);
      add(0.05f, -0.05f, 0.0f, 1.0f, 0.0f);
      add(0.05f, 0.05f, 0.0f, 1.0f, 1.0f);
      add(-0.05f, -0.05f, 0.0f, 0.0f, 0.0f);
      add(0.05f, 0.05f, 0.0f, 1.0f, 1.0f);
      add(-0.05f, 0.05f, 0.0f, 0.0f, 1.0f);
      break;
    case 3:
      octagon();
      break;
    case 4: {
      // Corner signs per face: c00, c10, c11, c01.
      static constexpr signed char kFaces[6][4][3] = {
          {{-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}},       // +z
          {{1, -1, -1}, {-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}},   // -z
          {{1, -1, 1}, {1, -1, -1}, {1, 1, -1}, {1, 1, 1}},       // +x
          {{-1, -1, -1}, {-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1}},   // -x
          {{-1, 1, 1}, {1, 1, 1}, {1, 1, -1}, {-1, 1, -1}},       // +y
          {{-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1}},   // -y
      };
      static constexpr float kUv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
      // Splits each face's four corners into the triangles 0-1-2 and 0-2-3, so the cube of edge
      // 0.05 has 36 vertices. The corners run counter-clockwise seen from outside; a new face must
      // keep that order.
      static constexpr int kOrder[6] = {0, 1, 2, 0, 2, 3};
      constexpr float h = 0.025f;
      for (const auto& face : kFaces) {
        for (int corner : kOrder) {
          add(h * face[corner][0], h * face[corner][1], h * face[corner][2], kUv[corner][0], kUv[corner][1]);
        }
      }
      break;
    }
    case 5: {
      auto ring = [](int latitude, int k) {
        const float l = static_cast<float>(latitude) * kPi / 180.0f;
        // The double remainder folds negative indices too: k = -1 gives 5, the point at 300
        // degrees, so callers can pass k - 1 for k = 0.
        const float t = static_cast<float>(((k % 6) + 6) % 6) * 60.0f * kPi / 180.0f;
        return Vector3(kShapeA * std::cos(l) * std::cos(t), kShapeA * std::sin(l), kShapeA * std::cos(l) * std::sin(t));
      };
      auto put = [&add](const Vector3& p) {
        // Texture coordinates are a flat projection along z: x and y from -0.05 to 0.05 become 0
        // to 1, and the front and back halves show the same image.
        add(p.x, p.y, p.z, (p.x / kShapeA + 1.0f) / 2.0f, (p.y / kShapeA + 1.0f) / 2.0f);
      };
      const Vector3 north(0.0f, kShapeA, 0.0f);
      const Vector3 south(0.0f, -kShapeA, 0.0f);
      // Each entry k is the sector between ring points k - 1 and k, and each sector occurs once.
      // Two caps of 6 triangles and two bands of 12 make 36 triangles, or 108 vertices.
      static constexpr int kRun[6] = {1, 0, 5, 4, 3, 2};
      for (int k : kRun) {
        put(north);
        put(ring(45, k));
        put(ring(45, k - 1));
      }
      for (int k : kRun) {
        put(south);
        // The two ring points are swapped against the northern cap because the mirrored triangle
        // would otherwise face inwards.
        put(ring(-45, k - 1));
        put(ring(-45, k));
      }
      for (int k : kRun) {
        put(ring(45, k));
        put(ring(0, k));
        put(ring(0, k - 1));
        put(ring(45, k));
        put(ring(0, k - 1));
        put(ring(45, k - 1));
      }
      for (int k : kRun) {
        put(ring(0, k));
        put(ring(-45, k));
        put(ring(-45, k - 1));
        put(ring(0, k));
        put(ring(-45, k - 1));
        put(ring(0, k - 1));
      }
      break;
    }
    default: {
      octagon();
      for (int k = 0; k < 8; ++k) {
        float x0 = 0.0f;
        float y0 = 0.0f;
        float x1 = 0.0f;
        float y1 = 0.0f;
        rim(k, &x0, &y0);
        rim(k + 1, &x1, &y1);
        // The apex lies 0.0866025 above the base, the height of an equilateral triangle of side
        // 0.1. Around the side u grows by 0.125 per face and reaches 1 at the last, so the texture
        // wraps once.
        add(0.0f, 0.0f, 0.0866025f, 0.5f, 1.0f);
        add(x0, y0, 0.0f, 0.125f * static_cast<float>(k), 0.0f);
        add(x1, y1, 0.0f, 0.125f * static_cast<float>(k + 1), 0.0f);
      }
      break;
    }
  }
  mShapeIndices.resize(mShapeVertices.size());
  // No vertices are shared, so the list simply counts up; it exists because the draw call takes
  // indices.
  for (std::size_t i = 0; i < mShapeIndices.size(); ++i) mShapeIndices[i] = static_cast<std::uint32_t>(i);
  mShapeStale = false;
}

// --- drawing ----------------------------------------------------------------------------------------

void ParticleSystem::DrawOutline(SpatialNode* node, RenderContext& context, Renderer& renderer) {
  if (mAnimator == nullptr) return;
  // Done before the material is used, so a colour still waiting from an old stream already shows
  // in this draw.
  applyPendingColour();
  Material* material = nullptr;
  if (node != nullptr && node->IsKindOf(kClassMeshNode)) material = static_cast<MeshNode*>(node)->material();
  if (material == nullptr) material = context.defaultMaterial;
  // The empty test covers shapes released by freeShapes, which does not set the stale flag.
  if (mShapeStale || mShapeVertices.empty()) BuildShapes();
  if (shapeTriangleCount() == 0) return;

  const float* positions = &mShapeVertices.front().x;
  // Positions and texture coordinates are interleaved in one array, so both pointers use the same
  // stride. They stay valid only until the shape vertices are next rebuilt or freed.
  const float* texCoords = &mShapeVertices.front().u;
  const int mode = context.camera != nullptr ? context.camera->renderMode() : 0;
  // Lines are drawn when the camera asks for them, or when its mode is 0, also assumed without a
  // camera, and the material's colour model is 2. This path binds no texture.
  const bool wire = mode == 1 || mode == 4 ||
                    (mode == 0 && material != nullptr && material->GetInt(kPropertyMaterialColorModel, 0) == 2);
  bool bound = false;
  if (wire) {
    renderer.SetPolygonMode(1);
    renderer.SetVertexArray(positions, kShapeStride);
  } else {
    renderer.SetPolygonMode(context.smoothLinePass != 0 ? 1 : 2);
    if (material != nullptr && material->texture() != nullptr && material->textureAttributes().enabled() &&
        context.passKind == 0) {
      bound = material->BindTexture(renderer);
    }
    if (bound) {
      renderer.SetTexCoordVertexArrays(texCoords, positions, kShapeStride);
    } else {
      renderer.SetVertexArray(positions, kShapeStride);
    }
  }

  // The particles are in world space: leave the holder's matrix.
  Transform* emitter = GetEmitterTransform();
  // Taken off here and put back at the end; a return added between the two would leave the matrix
  // stack unbalanced for the caller.
  if (emitter != nullptr) {
    emitter->PopMatrix(renderer);
  } else {
    renderer.PopMatrix();
  }
  const Particle* particles = mAnimator->particles();
  const int slots = particles != nullptr ? std::max(mAnimator->capacity(), 0) : 0;
  if (renderer.GetKind() == kCountingDeviceKind) {
    int live = 0;
    for (int i = 0; i < slots; ++i) live += particles[i].live ? 1 : 0;
    renderer.ReservedC(live, 0, 0);
  }
  const int triangles = shapeTriangleCount();
  const std::uint32_t* indices = mShapeIndices.data();
  for (int i = 0; i < slots; ++i) {
    const Particle& p = particles[i];
    // Dead particles keep their slots, so the loop runs over the whole capacity and skips them.
    if (!p.live) continue;
    renderer.SetColor(p.colour);
    renderer.PushMatrix();
    // The calls apply to the shape in reverse: it is scaled, then spun about its own centre, then
    // moved to the particle. The push and pop around them keep one particle's placement from
    // reaching the next.
    renderer.Translate(p.position);
    renderer.Rotate(p.angle, p.spinAxis);
    renderer.Scale(p.size, p.size, p.size);
    renderer.DrawIndexedTriangles(triangles, indices);
    renderer.PopMatrix();
  }
  if ((context.renderFlags & 8u) != 0) {
    renderer.SetColor(0.5f, 1.0f, 1.0f, 1.0f);
    for (int i = 0; i < mAnimator->GetObstacleCount(); ++i) {
      SpatialNode* obstacle = mAnimator->GetObstacle(i);
      const BoundingSphere* sphere = obstacle != nullptr ? obstacle->GetBoundingSphere() : nullptr;
      // Skips obstacles without a sphere and those whose radius is zero, negative or NaN.
      if (sphere == nullptr || !(sphere->radius > 0.0f)) continue;
      renderer.PushMatrix();
      renderer.Translate(sphere->centre);
      DrawWireSphere(renderer, sphere->radius);
      renderer.PopMatrix();
    }
  }
  // A texture is bound only when there is a material, so the flag also guards the pointer.
  if (bound) material->UnbindTexture(renderer);
  // The caller pops the holder's matrix after this.
  if (emitter != nullptr) {
    emitter->PushMatrix(renderer);
  } else {
    renderer.PushMatrix();
  }
}

// --- legacy colour ----------------------------------------------------------------------------------

void ParticleSystem::applyPendingColour() {
  if (!mColourPending) return;
  const MeshNode* holder = firstMeshHolder(*this);
  Material* material = holder != nullptr ? holder->material() : nullptr;
  // The colour stays pending until the first holder has a material. ReadBody tries at once and
  // DrawOutline tries again on each draw; after it is applied once, later changes to the material
  // are left alone.
  if (material == nullptr) return;
  material->SetMainColor(mPendingColour);
  mColourPending = false;
}

// --- record -----------------------------------------------------------------------------------------

ResultCode ParticleSystem::WriteBody(BinaryStreamWriter& writer) {
  // The old layout round-trips: no geometry body, the colour after the lifetimes.
  const bool legacy = writer.IsNotNewerThan(1, 0, 835);
  ResultCode result = legacy ? kOk : VertexGeometry::WriteBody(writer);
  const float first[3] = {mEmissionRate, mLifetimeMin, mLifetimeMax};
  const float second[3] = {mSpeedMin, mSpeedMax, mInheritance};
  // The order of the fields here is the record's layout and must match ReadBody step by step.
  // After a failure the remaining writes are skipped and the first error is returned.
  if (!Failed(result)) result = writeFloats(writer, first, 3);
  if (!Failed(result) && legacy) {
    // A pending colour has not reached the material yet, so it takes precedence; otherwise the
    // material's present colour is written.
    RgbaColor colour = mPendingColour;
    if (!mColourPending) {
      const MeshNode* holder = firstMeshHolder(*this);
      if (holder != nullptr && holder->material() != nullptr) colour = holder->material()->GetMainColor();
    }
    const float values[4] = {colour.r, colour.g, colour.b, colour.a};
    result = writeFloats(writer, values, 4);
  }
  if (!Failed(result)) result = writeFloats(writer, second, 3);
  if (!Failed(result)) result = writer.WriteByte(mConeEmission ? 1 : 0);
  if (!Failed(result)) result = writeFloat(writer, mConeAngle);
  if (!Failed(result)) result = writer.WriteInt32(mBurstSize);
  if (!Failed(result)) result = writeFloat(writer, mSize);
  if (!Failed(result)) result = writeFloat(writer, mSpinRate);
  if (!Failed(result)) result = writeFloats(writer, &mGravity.x, 3);
  if (!Failed(result)) result = writer.WriteSizedInt(kShapeKindFieldMax, static_cast<std::uint32_t>(mShapeKind));
  return result;
}

ResultCode ParticleSystem::ReadBody(BinaryStreamReader& reader) {
  const bool legacy = reader.IsNotNewerThan(1, 0, 835);
  ResultCode result = kOk;
  if (!legacy) {
    result = VertexGeometry::ReadBody(reader);
    if (Failed(result)) return result;
  }
  // Everything is read into locals first, so a short or invalid record leaves the emission
  // settings as they were.
  float first[3] = {};
  float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  float second[3] = {};
  bool cone = false;
  float angle = 0.0f;
  std::int32_t burst = 0;
  float size = 0.0f;
  float spin = 0.0f;
  Vector3 gravity;
  std::uint32_t kind = 0;
  result = readFloats(reader, first, 3);
  if (!Failed(result) && legacy) result = readFloats(reader, colour, 4);
  if (!Failed(result)) result = readFloats(reader, second, 3);
  if (!Failed(result)) result = reader.ReadBool(&cone);
  if (!Failed(result)) result = readFloat(reader, &angle);
  if (!Failed(result)) result = reader.ReadInt32(&burst);
  if (!Failed(result)) result = readFloat(reader, &size);
  if (!Failed(result)) result = readFloat(reader, &spin);
  if (!Failed(result)) result = readFloats(reader, &gravity.x, 3);
  if (!Failed(result)) result = reader.ReadSizedInt(kShapeKindFieldMax, &kind);
  if (Failed(result)) return result;
  const float all[] = {first[0], first[1], first[2], colour[0], colour[1], colour[2], colour[3], second[0],
                       second[1], second[2], angle, size, spin, gravity.x, gravity.y, gravity.z};
  for (float value : all) {
    // A single NaN or infinity rejects the record, because the clamping below relies on ordinary
    // comparisons. The reader is marked failed as well.
    if (!std::isfinite(value)) {
      reader.markFailed();
      return kReadFailed;
    }
  }
  // The setters' rules, applied as one: ranges first, then the budget.
  float rate = std::max(first[0], 0.0f);
  float lifetimeMax = std::max(first[2], 0.0f);
  burst = std::max(burst, 1);
  const double product = static_cast<double>(rate) * lifetimeMax;
  // A little slack, so that a budget met by rounding stays met when read again.
  const double budget = static_cast<double>(kParticleBudget) * 1.000001;
  if (product * burst > budget) {
    // The burst gives way first and the rate only if a burst of 1 is still too much. With rate
    // times lifetime at 0.4 of the budget and a burst of 5, the burst becomes 2 and the rate
    // stays; at 3 times the budget the burst becomes 1 and the rate falls to a third. The 1e9
    // bound keeps the cast within int.
    burst = std::max(1, static_cast<int>(std::min(static_cast<double>(kParticleBudget) / product, 1e9)));
    if (product * burst > budget) rate = kParticleBudget / (lifetimeMax * static_cast<float>(burst));
  }
  // Assigned directly because the setters compare with the values held before the read:
  // SetLifetimeMin, for example, would refuse a minimum above the old maximum.
  mEmissionRate = rate;
  mLifetimeMax = lifetimeMax;
  // On conflict the maximum wins: a minimum of 5 with a maximum of 3 is stored as 3. The speeds
  // follow the same rule.
  mLifetimeMin = std::min(std::max(first[1], 0.0f), lifetimeMax);
  mSpeedMax = std::max(second[1], 0.0f);
  mSpeedMin = std::min(std::max(second[0], 0.0f), mSpeedMax);
  mInheritance = second[2];
  mConeEmission = cone;
  mConeAngle = std::min(std::max(angle, 0.0f), kTwoPi);
  mBurstSize = burst;
  SetSize(size);
  mSpinRate = spin;
  mGravity = gravity;
  const int shape = static_cast<int>(std::min<std::uint32_t>(kind, kShapeKindCount - 1));
  // An unchanged kind keeps the triangles already built.
  if (shape != mShapeKind) mShapeStale = true;
  mShapeKind = shape;
  if (legacy) {
    // The holders link later in the load: the colour waits for them.
    mPendingColour = RgbaColor(colour[0], colour[1], colour[2], colour[3]);
    mColourPending = true;
    applyPendingColour();
  }
  // Comes last, so the animator sees the complete new settings and not a mixture of old and new.
  if (mAnimator != nullptr) mAnimator->CheckCapacity();
  return kOk;
}

}  // namespace kestrane
