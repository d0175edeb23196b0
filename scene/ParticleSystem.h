// ParticleSystem: the emitter parameters of a particle animator and the
// small fixed mesh drawn for every live particle. The animator owns the
// particle records and reaches the system through ParticleAnimatorLink; the
// system copies the live particles into its vertex array (one vertex per
// slot, in the emitter's local frame) when a reader asks, and back when
// someone else wrote the positions. Also here: the particle record.
#pragma once

#include "core/RgbaColor.h"
#include "core/Vector3.h"
#include "scene/VertexGeometry.h"

#include <cstdint>
#include <vector>

namespace kestrane {

class SpatialNode;
class Transform;

inline constexpr PropertyId kPropertyEmissionRate = 40301000;
inline constexpr PropertyId kPropertyLifetimeMin = 40301001;
inline constexpr PropertyId kPropertyLifetimeMax = 40301002;
inline constexpr PropertyId kPropertySpeedMin = 40301004;
inline constexpr PropertyId kPropertySpeedMax = 40301005;
inline constexpr PropertyId kPropertyConeEmission = 40301006;
inline constexpr PropertyId kPropertyConeAngle = 40301007;
inline constexpr PropertyId kPropertyBurstSize = 40301008;
inline constexpr PropertyId kPropertyParticleSize = 40301009;
inline constexpr PropertyId kPropertySpinRate = 40301010;
inline constexpr PropertyId kPropertyGravity = 40301011;
inline constexpr PropertyId kPropertyInheritance = 40301012;
inline constexpr PropertyId kPropertyShapeKind = 40301013;
inline constexpr PropertyId kPropertyAnimatorActive = 40301015;

struct Particle {
  Vector3 position;  // world space
  Vector3 velocity;
  Vector3 force;
  float angle = 15.0f;  // degrees
  float spinRate = 0.0f;
  Vector3 spinAxis;
  Vector3 impulse;
  float impulseFactor = 0.5f;
  float damping = 1.0f;
  float age = 0.0f;
  float lifetime = 0.0f;
  RgbaColor colour{1.0f, 1.0f, 1.0f, 1.0f};
  float u = 0.0f;
  float v = 0.0f;
  float size = 1.0f;
  bool live = false;

  void Initialize(float lifetime, const Vector3& position, const Vector3& velocity, const RgbaColor& colour,
                  float size, const Vector3& spinAxis, float spinRate);
  // The motion state, age, lifetime, colour and live byte.
  void CopyFrom(const Particle& other);
  // One explicit Euler step of dt seconds.
  void Integrate(float dt);
};

// What the particle system needs of its animator.
class ParticleAnimatorLink {
 public:
  virtual ~ParticleAnimatorLink() = default;
  [[nodiscard]] virtual Particle* particles() = 0;
  [[nodiscard]] virtual int capacity() const = 0;
  [[nodiscard]] virtual bool reallocationPending() const = 0;
  // Set when someone else wrote vertex positions.
  virtual void setReadBack(bool on) = 0;
  [[nodiscard]] virtual bool readBack() const = 0;
  // Flags a reallocation when GetMaxParticleCount passed the capacity; the count.
  virtual int CheckCapacity() = 0;
  [[nodiscard]] virtual int GetObstacleCount() const = 0;
  [[nodiscard]] virtual SpatialNode* GetObstacle(int i) = 0;
  // The animator's activation in the world.
  [[nodiscard]] virtual bool IsActive() const = 0;
  virtual void SetActive(bool on) = 0;
};

class ParticleSystem : public VertexGeometry {
 public:
  // rate x lifetime maximum x burst size stays at about this many.
  static constexpr float kParticleBudget = 5000.0f;
  // The most particles GetMaxParticleCount ever answers.
  static constexpr int kMaxParticles = 1 << 16;
  static constexpr int kShapeKindCount = 7;
  // 20-byte shape vertices: x, y, z, u, v.
  static constexpr int kShapeStride = 20;

  struct ShapeVertex {
    float x;
    float y;
    float z;
    float u;
    float v;
  };
  static_assert(sizeof(ShapeVertex) == kShapeStride);

  ParticleSystem();
  ~ParticleSystem() override;

  // --- object operations ------------------------------------------------------------------
  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassParticleSystem; }
  [[nodiscard]] TypedObject* Self() override { return this; }
  [[nodiscard]] bool IsSubstitutable() const override { return true; }
  void CopyFrom(const ObjectBase& other) override;
  void SubstituteFrom(ObjectBase& other) override;
  void Detach() override;
  void DropDynamicProperties() override;
  [[nodiscard]] std::uint16_t BeginTag() const override { return 20284; }
  [[nodiscard]] std::uint16_t EndTag() const override { return 20285; }

  // --- geometry overrides -------------------------------------------------------------------
  void DrawOutline(SpatialNode* node, RenderContext& context, Renderer& renderer) override;
  void DrawVertexMarkers(RenderContext&, Renderer&, bool) override {}
  ResultCode BeginChange(std::uint32_t word) override;
  ResultCode EndChange() override;
  [[nodiscard]] bool IsGenerated() const override { return true; }
  void SetFrozen(bool) override {}
  // The mesh is the particles: nothing to build.
  void BuildMesh() override {}

  // --- record ---------------------------------------------------------------------------------
  ResultCode WriteBody(BinaryStreamWriter& writer) override;
  // Values go through the setters' rules; a non-finite one is kReadFailed.
  [[nodiscard]] ResultCode ReadBody(BinaryStreamReader& reader) override;

  // --- setters (the property rules) ------------------------------------------------------------
  void SetEmissionRate(float rate);
  void SetLifetimeMin(float lifetime);
  void SetLifetimeMax(float lifetime);
  void SetSpeedMin(float speed);
  void SetSpeedMax(float speed);
  void SetConeEmission(bool on) { mConeEmission = on; }
  void SetConeAngle(float angle);
  void SetBurstSize(int burst);
  void SetSize(float size);
  void SetSpinRate(float rate) { mSpinRate = rate; }
  void SetGravity(const Vector3& gravity) { mGravity = gravity; }
  void SetInheritance(float inheritance) { mInheritance = inheritance; }
  void SetShapeKind(int kind);
  [[nodiscard]] bool IsAnimatorActive() const { return mAnimator != nullptr && mAnimator->IsActive(); }
  void SetAnimatorActive(bool on);

  // --- animator services ----------------------------------------------------------------------
  // The most particles alive at once, at most kMaxParticles.
  [[nodiscard]] int GetMaxParticleCount() const;
  // The first holder's transform when it is a mesh node, else null.
  [[nodiscard]] Transform* GetEmitterTransform() const;
  void Invalidate();
  void FillVertexArrays(bool positions, bool colours, bool texCoords);
  void ComputeWorldPositions();
  void BuildShapes();
  // Set by the animator that binds itself (null unbinds).
  void setAnimator(ParticleAnimatorLink* animator) { mAnimator = animator; }
  [[nodiscard]] ParticleAnimatorLink* animator() const { return mAnimator; }

  // --- fields ---------------------------------------------------------------------------------
  [[nodiscard]] float emissionRate() const { return mEmissionRate; }
  [[nodiscard]] float lifetimeMin() const { return mLifetimeMin; }
  [[nodiscard]] float lifetimeMax() const { return mLifetimeMax; }
  [[nodiscard]] float size() const { return mSize; }
  [[nodiscard]] float inheritance() const { return mInheritance; }
  [[nodiscard]] float speedMin() const { return mSpeedMin; }
  [[nodiscard]] float speedMax() const { return mSpeedMax; }
  [[nodiscard]] float spinRate() const { return mSpinRate; }
  [[nodiscard]] const Vector3& gravity() const { return mGravity; }
  [[nodiscard]] bool coneEmission() const { return mConeEmission; }
  [[nodiscard]] float coneAngle() const { return mConeAngle; }
  [[nodiscard]] int burstSize() const { return mBurstSize; }
  [[nodiscard]] int shapeKind() const { return mShapeKind; }
  [[nodiscard]] bool shapeStale() const { return mShapeStale; }
  [[nodiscard]] bool vertexDataStale() const { return mVertexDataStale; }
  [[nodiscard]] bool filling() const { return mFilling; }
  [[nodiscard]] int shapeVertexCount() const { return static_cast<int>(mShapeVertices.size()); }
  [[nodiscard]] int shapeTriangleCount() const { return static_cast<int>(mShapeIndices.size() / 3); }
  [[nodiscard]] const ShapeVertex* shapeVertices() const { return mShapeVertices.data(); }
  [[nodiscard]] const std::uint32_t* shapeIndices() const { return mShapeIndices.data(); }
  // Fills since construction; for tests and benchmarks.
  [[nodiscard]] int fillCount() const { return mFillCount; }

 protected:
  [[nodiscard]] const PropertyDescriptor* findProperty(PropertyId id) const override;

 private:
  static const PropertyDescriptor kProperties[];

  void freeShapes();
  void copyEmitter(const ParticleSystem& other);
  // The 1.0.835 colour waits here until the first mesh-node holder has its material.
  void applyPendingColour();

  std::vector<ShapeVertex> mShapeVertices;
  std::vector<std::uint32_t> mShapeIndices;
  ParticleAnimatorLink* mAnimator = nullptr;
  bool mVertexDataStale = false;
  bool mFilling = false;
  float mEmissionRate = 100.0f;
  float mLifetimeMin = 3.0f;
  float mLifetimeMax = 5.0f;
  float mSize = 1.0f;
  float mInheritance = 0.5f;
  float mSpeedMin = 2.5f;
  float mSpeedMax = 3.0f;
  float mSpinRate = 360.0f;
  Vector3 mGravity{0.0f, -1.0f, 0.0f};
  bool mConeEmission = true;
  float mConeAngle = 0.7853982f;
  std::int32_t mBurstSize = 1;
  std::int32_t mShapeKind = 0;
  bool mShapeStale = true;
  bool mColourPending = false;
  RgbaColor mPendingColour{1.0f, 1.0f, 1.0f, 1.0f};
  int mFillCount = 0;

 public:
  // The holder link pass calls this once the holders are known.
  void OnHoldersLinked() { applyPendingColour(); }
  [[nodiscard]] bool colourPending() const { return mColourPending; }
  [[nodiscard]] const RgbaColor& pendingColour() const { return mPendingColour; }
};

}  // namespace kestrane
