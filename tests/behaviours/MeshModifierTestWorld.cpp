/*
 * Builds a universe around one transform, one grid and one mesh node, and turns object references
 * into 1-based positions in the objects list. Writing looks an object up there and reading checks
 * the position and the class before returning it, so the list's order must not change between the
 * two. The grid's vertex positions are recorded after each rebuild so that they can be restored
 * later.
 */
#include "tests/behaviours/MeshModifierTestWorld.h"

#include "core/BinaryStream.h"

#include <gtest/gtest.h>

namespace kestrane::test {

ModifierRefWorld::ModifierRefWorld()
    : Universe(false, false),
      mPlace(std::make_unique<Transform>()),
      mGrid(std::make_unique<GridShape>()),
      mNode(std::make_unique<MeshNode>()),
      place(*mPlace),
      grid(*mGrid),
      node(*mNode) {
  EXPECT_EQ(Initialize(), kOk);
  for (ObjectBase* object : {static_cast<ObjectBase*>(mNode.get()), static_cast<ObjectBase*>(mGrid.get()),
                             static_cast<ObjectBase*>(mPlace.get())}) {
    object->SetOwner(this);
    objects.push_back(object);
  }
  mNode->SetTransformAndGeometry(mPlace.get(), mGrid.get());
  reshapeGrid(mGrid->columns(), mGrid->rows());
}

void ModifierRefWorld::reshapeGrid(int columns, int rows) {
  mGrid->setColumns(columns);
  mGrid->setRows(rows);
  mGrid->requestRebuild();
  mGrid->BeginChange(change::kDraw);
  mGrid->EndChange();
  mRest.clear();
  for (int i = 0; i < mGrid->vertexCount(); ++i) mRest.push_back(mGrid->vertices()[i].position());
}

// The node goes first because it refers to the other two, and all three go before the universe
// that owns them is torn down.
ModifierRefWorld::~ModifierRefWorld() {
  mNode.reset();
  mGrid.reset();
  mPlace.reset();
  Teardown();
}

ResultCode ModifierRefWorld::WriteObjectRef(BinaryStreamWriter& writer, const ObjectBase* object) {
  return writer.WriteInt32(indexOf(object));
}

ResultCode ModifierRefWorld::ReadObjectRef(BinaryStreamReader& reader, int expectedClass, ObjectBase** outObject) {
  *outObject = nullptr;
  std::int32_t ref = 0;
  const ResultCode result = reader.ReadInt32(&ref);
  if (Failed(result)) return result;
  // With three objects, 1 to 3 are valid; the -1 written for an unlisted object fails here.
  if (ref < 1 || static_cast<std::size_t>(ref) > objects.size()) return kReadFailed;
  ObjectBase* object = objects[static_cast<std::size_t>(ref - 1)];
  if (!object->IsKindOf(expectedClass)) return kReadFailed;
  *outObject = object;
  return kOk;
}

int ModifierRefWorld::indexOf(const ObjectBase* object) const {
  for (std::size_t i = 0; i < objects.size(); ++i) {
    if (objects[i] == object) return static_cast<int>(i + 1);
  }
  return -1;
}

void ModifierRefWorld::resetGrid() {
  const int n = std::min(grid.vertexCount(), static_cast<int>(mRest.size()));
  for (int i = 0; i < n; ++i) grid.vertices()[i].setPosition(mRest[static_cast<std::size_t>(i)]);
}

}  // namespace kestrane::test
