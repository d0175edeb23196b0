// The object table's load for a listener: the block joins the current
// section as in Merge, and its last child takes the place of the object the
// listener held (placement, parent, material), the old node going away.
#include "format/ObjectTable.h"

#include "host/DownloadListener.h"
#include "scene/Material.h"
#include "scene/MeshNode.h"
#include "scene/Shape.h"
#include "scene/ShapeGroup.h"
#include "scene/Transform.h"
#include "world/Universe.h"
#include "core/BinaryStream.h"
#include "core/IntArray.h"
#include "core/Matrix4.h"
#include "core/ObjectLink.h"
#include "core/Vector3.h"

#include <unordered_set>
#include <vector>

namespace kestrane {

namespace {

// The node and, for a group, every node below it, each once, parents before
// their children. Child lists come from streams and may share members, so
// the walk keeps its own stack and a set of the nodes it reached.
std::vector<SpatialNode*> subtreeOf(SpatialNode* top) {
  std::vector<SpatialNode*> order;
  std::vector<SpatialNode*> stack{top};
  std::unordered_set<const SpatialNode*> seen{top};
  while (!stack.empty()) {
    SpatialNode* node = stack.back();
    stack.pop_back();
    order.push_back(node);
    if (const ShapeGroup* group = ShapeGroup::asShapeGroup(node)) {
      for (int i = group->childCount() - 1; i >= 0; --i) {
        SpatialNode* child = group->childAt(i);
        if (child != nullptr && seen.insert(child).second) stack.push_back(child);
      }
    }
  }
  return order;
}

// Every transform of the subtree, once each even when nodes share one,
// takes the parent matrix.
void applyMatrixToSubtree(SpatialNode* top, const Matrix4& matrix, const Vector3& factors) {
  std::unordered_set<const Transform*> moved;
  for (SpatialNode* node : subtreeOf(top)) {
    Transform* transform = node->transform();
    if (transform != nullptr && moved.insert(transform).second) {
      transform->ApplyParentMatrix(matrix, &factors);
    }
  }
}

// Every mesh node of the subtree without a material takes this one; its
// shape then makes texture coordinates when the material has a texture.
void applyMaterialToSubtree(SpatialNode* top, Material* material) {
  const int texCoordMode = material->texture() != nullptr ? Shape::kTexCoordsAuto : Shape::kTexCoordsNone;
  for (SpatialNode* node : subtreeOf(top)) {
    if (!node->IsMeshNode()) continue;
    auto* mesh = static_cast<MeshNode*>(node);
    if (mesh->material() != nullptr) continue;
    mesh->SetMaterial(material, false);
    if (mesh->geometry() != nullptr && mesh->geometry()->IsKindOf(kClassShape)) {
      static_cast<Shape*>(mesh->geometry())->SetTexCoordMode(texCoordMode);
    }
  }
}

// The material of a mesh node, or of a group's first child that is one.
Material* materialOf(SpatialNode* node) {
  if (node->IsMeshNode()) return static_cast<MeshNode*>(node)->material();
  const ShapeGroup* group = ShapeGroup::asShapeGroup(node);
  SpatialNode* first = group != nullptr ? group->childAt(0) : nullptr;
  return first != nullptr && first->IsMeshNode() ? static_cast<MeshNode*>(first)->material() : nullptr;
}

}  // namespace

void ObjectTable::ReplaceNodeForListener(SpatialNode* oldNode, SpatialNode* newNode) {
  // A section root is never replaced, nor a node by itself or by a node
  // inside it.
  if (oldNode == newNode || oldNode->IsSettingsGroup() || newNode->IsHeldBy(oldNode)) return;
  Transform* oldPlace = oldNode->transform();
  Transform* newPlace = newNode->transform();
  if (oldPlace != nullptr && newPlace != nullptr) {
    // The subtree moves so that the new node sits where the old one did.
    Matrix4 matrix = newPlace->GetInverseMatrix();
    matrix.PostMultiply(oldPlace->GetMatrix());
    Vector3 factors = newPlace->GetScale();
    factors.MultiplyComponents(oldPlace->GetScale());
    applyMatrixToSubtree(newNode, matrix, factors);
  }
  if (ShapeGroup* parent = ShapeGroup::asShapeGroup(oldNode->firstHolder())) {
    (void)parent->AppendChild(newNode, nullptr);
  }
  if (Material* material = materialOf(oldNode)) applyMaterialToSubtree(newNode, material);
  mUniverse->RetargetTransformAnimators(oldNode, newNode);

  // The old node goes with the nodes below it that nothing else holds,
  // children before their groups.
  std::vector<ObjectLink> doomed;
  for (SpatialNode* node : subtreeOf(oldNode)) doomed.emplace_back(node);
  for (auto it = doomed.rbegin(); it != doomed.rend(); ++it) {
    auto* node = static_cast<SpatialNode*>(it->target());
    if (node == nullptr || (node != oldNode && node->userCount() > 1)) continue;
    it->Release();
    mUniverse->DeleteVisualItem(node, true);
  }
}

ResultCode ObjectTable::LoadForListener(BinaryStreamReader& reader, bool keepTime,
                                        DownloadListener* listener, IntArray* indexMap) {
  (void)keepTime;  // the root clock record is passed over
  ShapeGroup* root = currentRootGroup();
  if (root == nullptr) return failMerged(kFailed, indexMap);
  if (listener == nullptr) {
    // Nobody waits for the objects: they are read and go again, before any
    // of them joins the world.
    Clear();
    mLoadMode = kLoadForListener;
    mDownloadMode = 4;
    mFormat2 = reader.format() == 2;
    int current = kNoSourceIndex;
    const ResultCode result = ReadUniverseBlock(reader, true, false, &current);
    deleteLoadedObjects();
    return failMerged(Failed(result) ? result : kOk, indexMap);
  }

  const int start = root->childCount();
  const ResultCode result = readAndRegisterMerged(reader, kLoadForListener, 4);
  if (Failed(result)) return failMerged(result, indexMap);
  BuildIndexMap(indexMap);
  Clear();
  mLoadMode = kLoadIdle;

  // The block's last child, when it brought one, is what the listener holds
  // from now on.
  if (root->childCount() <= start) return kOk;
  SpatialNode* newNode = root->childAt(root->childCount() - 1);
  ObjectLink held;
  listener->ReleaseLink(&held);
  listener->HoldLink(newNode);
  ObjectBase* old = held.target();
  held.Release();
  if (old != nullptr && old->IsSpatialNode()) {
    ReplaceNodeForListener(static_cast<SpatialNode*>(old), newNode);
  }
  return kOk;
}

}  // namespace kestrane
