#include "raytracer/KdTree.h"

#include "scene/Shape.h"

namespace kestrane {

KdTree::~KdTree() { Clear(); }

void KdTree::Clear() {
  mShape = nullptr;
  mCulling = false;
}

void KdTree::ResetForMesh(Shape* shape) {
  mShape = shape;
  mCulling = shape != nullptr && shape->singleSided();
}

ResultCode KdTree::BuildFromMesh(const KdTreeBuildParams&, void*) { return kFailed; }

bool KdTree::IntersectClosest(Ray&, RayHit*) { return false; }

bool KdTree::IntersectClosestCulled(Ray&, RayHit*) { return false; }

bool KdTree::IntersectAnyCulled(Ray&, RayHit*) { return false; }

ResultCode KdTree::Write(BinaryStreamWriter&, Universe*) { return kFailed; }

ResultCode KdTree::ReadForMesh(BinaryStreamReader&, Shape*, Universe*) { return kReadFailed; }

}  // namespace kestrane
