// CameraAnchor: the behaviour that drives a screen switch node. While its
// camera is the active camera, each evaluation puts the switch node's own
// transform on the near plane under the cursor, turned like the camera, and
// each entry's transform on the cursor's viewing line at the depth of the
// matching anchored transform (entry i belongs with anchored transform i).
// Nothing it points at is owned; it holds them through links, so a target
// that goes is never followed, and it remembers which objects it registered
// with so that it leaves exactly those.
#pragma once

#include "core/ObjectLink.h"
#include "core/SceneNode.h"

#include <memory>
#include <vector>

namespace kestrane {

class Camera;
class Renderer;
class ScreenSwitchNode;
class Transform;

inline constexpr ClassCode kClassCameraAnchor = 81;

class CameraAnchor : public SceneNode {
 public:
  CameraAnchor();
  // Detaches.
  ~CameraAnchor() override;

  // --- object operations --------------------------------------------------------------
  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassCameraAnchor; }
  [[nodiscard]] TypedObject* Self() override { return this; }
  [[nodiscard]] bool IsTrigger() const override { return false; }
  [[nodiscard]] bool IsAction() const override { return false; }
  [[nodiscard]] bool IsSceneNode() const override { return true; }
  [[nodiscard]] bool IsSpatialNode() const override { return false; }
  [[nodiscard]] bool IsAttribute() const override { return false; }
  [[nodiscard]] bool IsResource() const override { return false; }
  [[nodiscard]] bool IsTriggerActionGroup() const override { return false; }
  [[nodiscard]] bool IsFamilyReserved() const override { return false; }
  [[nodiscard]] std::uint16_t BeginTag() const override { return 10270; }
  [[nodiscard]] std::uint16_t EndTag() const override { return 10271; }
  // Unregisters, forgets the switch node, the camera and the anchored list,
  // then the scene-node detach.
  void Detach() override;

  // --- operations ---------------------------------------------------------------------
  // Leaves the old camera (and its transform), takes the new one (null:
  // none), registers with it and has the universe refresh the node.
  void SetCamera(Camera* camera);
  // Input dependant of the camera, its transform and every anchored
  // transform; with a switch node, input dependant of it and output
  // dependant of its transform and of the entries' transforms that have an
  // anchored transform.
  void RegisterDependencies();
  void UnregisterDependencies();
  // For tests and builders: the switch node and the anchored list.
  void setScreenSwitchNode(ScreenSwitchNode* node);
  void addAnchoredTransform(Transform* transform);

  // --- the update graph ---------------------------------------------------------------
  [[nodiscard]] int GetInputCount() const override;
  void GetInput(int index, ObjectBase** outObject, PropertyId* outId) const override;
  [[nodiscard]] int GetInputOrder(int index) const override;
  [[nodiscard]] int GetOutputCount() const override;
  void GetOutput(int index, ObjectBase** outObject, PropertyId* outId) const override;
  // False for the camera and the anchored transforms: their deletion leaves
  // the anchor alive and only tells it.
  [[nodiscard]] bool ReadsProperty(ObjectBase* object, PropertyId id) const override;
  // The camera or an anchored transform (whole object) going away.
  void ReleaseInput(ObjectBase* object, PropertyId id) override;
  // kNothingDone without a camera, while the camera is not the active one,
  // or without an active view to find the cursor's line in.
  ResultCode Evaluate() override;

  // --- record -------------------------------------------------------------------------
  // The switch node, the camera, the anchored count and transforms.
  ResultCode WriteLinks(BinaryStreamWriter& writer) override;
  // A switch node that does not resolve ends the read with its code; a
  // camera that does not resolve leaves none. A count above the bytes left
  // / 4 is bad data; reading stops at the first transform that fails, its
  // slot and the later ones null. Registers after a complete read.
  [[nodiscard]] ResultCode ReadLinks(BinaryStreamReader& reader) override;

  // --- fields -------------------------------------------------------------------------
  [[nodiscard]] ScreenSwitchNode* screenSwitchNode() const;
  [[nodiscard]] Camera* camera() const;
  [[nodiscard]] int anchoredCount() const { return static_cast<int>(mAnchored.size()); }
  // Null out of range, for a failed slot or a transform that went.
  [[nodiscard]] Transform* anchoredTransform(int index) const;

 private:
  using LinkList = std::vector<std::unique_ptr<ObjectLink>>;

  void dependOn(LinkList* list, ObjectBase* object, bool input);
  // Leaves the object in the list (every entry of it) and forgets it there.
  void stopDependingOn(LinkList* list, ObjectBase* object, bool input);
  void refresh();
  // The active view's target, or null.
  [[nodiscard]] Renderer* activeRenderer() const;

  ObjectLink mSwitchNode;
  ObjectLink mCamera;
  LinkList mAnchored;  // Transforms; an unbound link for a failed slot
  LinkList mInputsRegistered;
  LinkList mOutputsRegistered;
};

}  // namespace kestrane
