// The test world of the mesh-modifier tests: a universe whose object
// references are 1-based indexes into its list, holding a transform, a grid
// shape and a mesh node showing the grid through the transform.
#pragma once

#include "scene/GridShape.h"
#include "scene/MeshNode.h"
#include "scene/Transform.h"
#include "world/Universe.h"

#include <memory>
#include <vector>

namespace kestrane::test {

class ModifierRefWorld : public Universe {
 public:
  ModifierRefWorld();
  ~ModifierRefWorld() override;

  ResultCode WriteObjectRef(BinaryStreamWriter& writer, const ObjectBase* object) override;
  ResultCode ReadObjectRef(BinaryStreamReader& reader, int expectedClass, ObjectBase** outObject) override;
  // The 1-based reference of a listed object, -1 for any other.
  [[nodiscard]] int indexOf(const ObjectBase* object) const;
  // The grid's vertices back where its first build put them.
  void resetGrid();
  // The grid rebuilt with that many columns and rows; its new rest positions kept.
  void reshapeGrid(int columns, int rows);

  std::vector<ObjectBase*> objects;

 private:
  std::unique_ptr<Transform> mPlace;
  std::unique_ptr<GridShape> mGrid;
  std::unique_ptr<MeshNode> mNode;
  std::vector<Vector3> mRest;

 public:
  Transform& place;
  GridShape& grid;
  MeshNode& node;
};

}  // namespace kestrane::test
