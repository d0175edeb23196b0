// MeshNode: the instance of a piece of geometry in the world. It binds a
// VertexGeometry to a Transform and an optional Material, draws through the
// per-view draw mode chosen for it (or lets the geometry draw itself), and
// caches two world bounding spheres: an exact one from the vertices and a
// cheap one from the local box. The first mesh node among a geometry's users
// owns the geometry's vertex count in its groups' leaf numbering.
// Also here: ShapeNode, the locator that draws an axis cross.
#pragma once

#include "core/BoundingBox.h"
#include "core/PointerArray.h"
#include "core/Vector3.h"
#include "scene/SpatialNode.h"

#include <cstdint>

namespace kestrane {

class MeshDrawMode;
class VertexGeometry;

inline constexpr ClassCode kClassShapeNode = 8;
inline constexpr ClassCode kClassSelectableGroup = 20;

// Text-shape properties the mesh node reads.
inline constexpr PropertyId kPropertyTextRaster = 10313004;
inline constexpr PropertyId kPropertyTextRasterMovable = 10313007;

class MeshNode : public GroupNode {
 public:
  // Bit 2 of the object part flags: the object has a later part.
  static constexpr std::uint8_t kPartFlagLater = 1u << 2;

  MeshNode();
  ~MeshNode() override;

  // --- object operations --------------------------------------------------------------
  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassMeshNode; }
  [[nodiscard]] TypedObject* Self() override { return this; }
  [[nodiscard]] bool IsSubstitutable() const override { return true; }
  // Drops the dynamic properties, copies the node state, resets the spheres.
  void SubstituteFrom(ObjectBase& other) override;
  // Leaves the geometry and the material, empties the per-view array, then
  // the visual-node detach.
  void Detach() override;
  [[nodiscard]] std::uint16_t BeginTag() const override { return 3200; }
  [[nodiscard]] std::uint16_t EndTag() const override { return 3201; }

  // --- family operations --------------------------------------------------------------
  // Nothing for mesh nodes.
  void CopyFromWithTransform(const SpatialNode& source, Transform* transform) override;
  [[nodiscard]] bool IsMeshNode() const override { return true; }
  // The geometry is a text shape.
  [[nodiscard]] bool IsTextNode() const override;
  [[nodiscard]] const BoundingBox* GetLocalBoundingBox() override;
  // The smallest-ball estimate of the vertices in world coordinates,
  // recomputed from the vertices only when the geometry or the scale changed.
  [[nodiscard]] const BoundingSphere* GetExactBoundingSphere() override;
  // The exact sphere when current, else the sphere of the local box.
  [[nodiscard]] const BoundingSphere* GetBoundingSphere() override;
  [[nodiscard]] bool AllowsPositionChange() const override;
  [[nodiscard]] bool AllowsOrientationChange() const override;
  [[nodiscard]] bool AllowsScaleChange() const override;
  // Through the draw mode of the context camera's view, else the geometry's outline.
  void Draw(RenderContext& context, Renderer& renderer) override;
  // A text node whose text is drawn as a screen raster.
  [[nodiscard]] bool IsRasterText() const override;
  // The larger of the node's and its material's transparency (or the
  // universe's default material's).
  [[nodiscard]] float GetEffectiveTransparency() const override;
  [[nodiscard]] Material* GetMaterial() const override { return mMaterial; }

  // --- operations ---------------------------------------------------------------------
  // Leaves the old geometry, joins the new one (at the end of its users when
  // the first user is a mesh node already, else at the front), resets the
  // spheres; a new first user adds the vertex count to its groups.
  void SetGeometry(VertexGeometry* geometry);
  void ReleaseGeometry();
  void SetTransformAndGeometry(Transform* transform, VertexGeometry* geometry);
  // Nothing when unchanged; the old material's users are left unless it is
  // going away.
  void SetMaterial(Material* material, bool goingAway);
  // Stores the draw mode at the view index, growing the array to it; the
  // draw mode takes the node's geometry and all its dirty bits. A negative
  // index is ignored.
  void SetViewRepresentation(int viewIndex, MeshDrawMode* mode);
  // Null outside the array.
  [[nodiscard]] MeshDrawMode* GetViewRepresentation(int viewIndex) const;
  // Takes the element out; later entries move down (camera released).
  void RemoveViewRepresentationAt(int viewIndex);
  void ClearViewRepresentations();
  [[nodiscard]] int viewRepresentationCount() const { return mViewModes.count(); }
  [[nodiscard]] bool IsFirstUserOfGeometry() const;
  // The geometry's vertex markers; in a pick pass of kind 2 under the
  // geometry's selection name (from the picking target's name table).
  void DrawGeometry(RenderContext& context, Renderer& renderer);
  // Part flag bit 2, and the part index, on the node, a shape geometry and
  // the material's texture.
  void SetPartFlag(bool on);
  void SetPartIndex(int value);

  // --- record -------------------------------------------------------------------------
  // After the visual-node links: two packed bools (first user, has a
  // material), the geometry, the material when there is one.
  ResultCode WriteLinks(BinaryStreamWriter& writer) override;
  // The geometry must be of class 22 and the material of class 50, else -4
  // and the node stays without that object.
  [[nodiscard]] ResultCode ReadLinks(BinaryStreamReader& reader) override;

  // --- fields -------------------------------------------------------------------------
  [[nodiscard]] VertexGeometry* geometry() const { return mGeometry; }
  [[nodiscard]] Material* material() const { return mMaterial; }
  // How many times the exact sphere walked the vertices; for tests and benchmarks.
  [[nodiscard]] int sphereWalks() const { return mSphereWalks; }

 private:
  // The geometry's counters that the exact sphere depends on.
  struct GeometryStamp {
    std::int32_t positions = -1;
    std::int32_t topology = -1;
    std::int32_t build = -1;
    std::int32_t count = -1;
    bool operator==(const GeometryStamp&) const = default;
  };

  void leaveGeometry();
  void resetSphereKeys();
  [[nodiscard]] GeometryStamp stampOf() const;
  // The geometry's vertex count (inside its count bracket), told to the
  // node's holder groups with the sign.
  void tellHoldersVertexCount(int sign);
  [[nodiscard]] bool isRegistered() const;
  void computeExactSphere();
  void updateExactCentre();

  VertexGeometry* mGeometry = nullptr;  // not owned; this node is in its users
  Material* mMaterial = nullptr;        // not owned; this node is in its users
  PointerArray mViewModes;              // MeshDrawMode pointers, not owned
  BoundingSphere mExact;
  Vector3 mExactLocalCentre;
  GeometryStamp mExactGeometryKey;
  std::int32_t mExactTransformKey = -1;
  std::int32_t mExactScaleKey = -1;
  BoundingSphere mBoxSphere;
  GeometryStamp mBoxGeometryKey;
  std::int32_t mBoxTransformKey = -1;
  int mSphereWalks = 0;
};

class ShapeNode : public GroupNode {
 public:
  ShapeNode();
  ~ShapeNode() override;

  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassShapeNode; }
  [[nodiscard]] TypedObject* Self() override { return this; }
  [[nodiscard]] bool IsSubstitutable() const override { return true; }
  // Drops the dynamic properties and copies the node state.
  void SubstituteFrom(ObjectBase& other) override;
  [[nodiscard]] std::uint16_t BeginTag() const override { return 108; }
  [[nodiscard]] std::uint16_t EndTag() const override { return 109; }

  // Empty unless set; neither streamed nor copied.
  [[nodiscard]] const BoundingBox* GetLocalBoundingBox() override { return &mBox; }
  // The axis cross.
  void Draw(RenderContext& context, Renderer& renderer) override;

  void setBox(const BoundingBox& box) { mBox = box; }

 private:
  BoundingBox mBox;
};

}  // namespace kestrane
