// The writing side of the object table: the universe block and the world
// list with its group blocks.
#include "format/ObjectTable.h"

#include "world/Universe.h"
#include "world/UniverseRegistry.h"
#include "core/BinaryStream.h"
#include "core/ObjectBase.h"
#include "core/SceneNode.h"

namespace kestrane {

namespace {

constexpr ClassCode kClassNamedExpression = 156;

// The low 20 bits of a world group's own stream object id: category 14,
// index 0xFFFE.
constexpr std::uint32_t kGroupSelfBits =
    (static_cast<std::uint32_t>(kCategoryRoot) << 16) | static_cast<std::uint32_t>(kGroupSelfIndex);

// The most objects of one list whose references a stream can tell apart.
constexpr int kMaxListIndex = 0xFFFF;

}  // namespace

// --- the world list ----------------------------------------------------------------------

bool WorldListWriter::writes(const ObjectBase* object) const {
  // Null entries and objects that are not saved are dropped in either form. Format 2 asks for
  // more: the saved flag, which StreamExporter::MarkAllSaved sets before an export, and a part 1,
  // because that part is what writeRecord then writes.
  if (object == nullptr || !object->IsSaved()) return false;
  return !mFormat2 || (object->savedFlag() && object->HasPart(1));
}

// The body call and the links call for one object are the same apart from the pass set on the
// writer, so setPass has to come before this call.
ResultCode WorldListWriter::writeRecord(BinaryStreamWriter& writer, ObjectBase* object) {
  return mFormat2 ? object->WritePart(writer, 1) : object->WriteRecord(writer);
}

// The count is written first as the full list length and corrected afterwards, once the skipped
// objects are known. A list of 5 with 2 left out puts down 5, gives the others the indexes 0, 1
// and 2, and then changes the 5 to 3. outWritten keeps the written objects in stream order for
// writeLinks.
ResultCode WorldListWriter::writeSection(BinaryStreamWriter& writer, RegistrySection& section,
                                         ObjectCategory category, std::uint16_t pass, int source,
                                         std::vector<ObjectBase*>* outWritten) {
  outWritten->clear();
  // A category without a list still writes a count of 0, so the order of the sections in the
  // stream stays fixed. The loop then never touches the null list.
  PointerArray* list = section.sectionList(category);
  const int count = list != nullptr ? list->count() : 0;
  const std::int64_t countAt = writer.position();
  ResultCode result = writer.WriteInt32(count);
  if (Failed(result)) return result;
  outWritten->reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    auto* object = list->getAs<ObjectBase>(i);
    if (!writes(object)) continue;
    // The index counts written objects, not list positions, so a skipped object leaves no gap.
    // Index 65535 still fits and 65536 fails.
    const int index = static_cast<int>(outWritten->size());
    // Beyond 16 bits of index two objects would share one reference.
    if (index > kMaxListIndex) return kWriteFailed;
    // The id first: the record may refer to the object itself.
    object->setStreamObjectId(static_cast<std::int32_t>(MakeObjectRef(source, category, index)));
    writer.setPass(pass);
    result = writeRecord(writer, object);
    if (Failed(result)) return result;
    outWritten->push_back(object);
  }
  const auto written = static_cast<std::int32_t>(outWritten->size());
  if (written != count) result = writer.WriteInt32At(countAt, written);
  return Failed(result) ? result : kOk;
}

// Second walk over the objects that writeSection wrote. No id or count goes out with the links, so
// only the unchanged order of the vector ties a links record to its body.
ResultCode WorldListWriter::writeLinks(BinaryStreamWriter& writer, ObjectCategory category,
                                       const std::vector<ObjectBase*>& written) {
  ResultCode result = kOk;
  for (ObjectBase* object : written) {
    if (category == kCategoryResources) {
      // Of the resources only the named expressions have links to write.
      const bool present = object->TypeCode() == kClassNamedExpression;
      result = writer.WriteBool(present);
      if (Failed(result)) return result;
      if (!present) continue;
    }
    writer.setPass(kPassLinks);
    result = writeRecord(writer, object);
    if (Failed(result)) return result;
    // A node's links are followed by its active state. An object in the node list that is not a
    // scene node writes false, and the cast is not reached for it.
    if (category == kCategoryNodes) {
      const bool active = object->IsSceneNode() && static_cast<SceneNode*>(object)->isActive();
      result = writer.WriteBool(active);
      if (Failed(result)) return result;
    }
  }
  return kOk;
}

// The first five categories get all their bodies before any of their links, so every written
// object there has its id when the first of those links is written. Attributes write both passes
// at once, and visual items get their links straight after their bodies. The ids stay on the
// objects afterwards, and StreamExporter::WritePartBlocks reads them. The section must have a
// group, which Write checks.
ResultCode WorldListWriter::writeGroup(BinaryStreamWriter& writer, RegistrySection& section,
                                       int source) {
  // Ids from an earlier write would make references to objects that this
  // stream leaves out point at whatever has that id now.
  constexpr ObjectCategory kAll[] = {kCategoryResources,    kCategoryNodes,
                                     kCategoryActions,      kCategoryTriggers,
                                     kCategoryTriggerActionGroups, kCategoryAttributes,
                                     kCategoryVisualItems};
  for (ObjectCategory category : kAll) {
    if (PointerArray* list = section.sectionList(category)) {
      for (int i = 0; i < list->count(); ++i) {
        if (auto* object = list->getAs<ObjectBase>(i)) object->setStreamObjectId(-1);
      }
    }
  }

  // Slots 0 to 4 follow the order of kBodies, slot 5 holds the attributes and slot 6 the visual
  // items.
  std::vector<ObjectBase*> written[7];
  ResultCode result = kOk;
  // Keeps the code of the latest call in result, so a failed condition can return the exact
  // failure. Chained with ||, the steps run in stream order and stop at the first failure.
  const auto step = [&result](ResultCode next) {
    result = next;
    return !Failed(result);
  };
  constexpr ObjectCategory kBodies[] = {kCategoryResources, kCategoryNodes, kCategoryActions,
                                        kCategoryTriggers, kCategoryTriggerActionGroups};
  for (int i = 0; i < 5; ++i) {
    if (!step(writeSection(writer, section, kBodies[i], kPassBodies, source, &written[i]))) {
      return result;
    }
  }
  if (!step(writeSection(writer, section, kCategoryAttributes, kPassBodies | kPassLinks, source,
                         &written[5])) ||
      !step(writeSection(writer, section, kCategoryVisualItems, kPassBodies, source, &written[6])) ||
      !step(writeLinks(writer, kCategoryVisualItems, written[6]))) {
    return result;
  }
  // The group's own record does not go through writes(), because Write has already tested IsSaved
  // on it. It stands between the bodies and the links of the five categories.
  ObjectBase* group = section.sectionGroup();
  writer.setPass(kPassBodies | kPassLinks);
  if (!step(writeRecord(writer, group))) return result;
  for (int i = 0; i < 5; ++i) {
    if (!step(writeLinks(writer, kBodies[i], written[i]))) return result;
  }
  return kOk;
}

// Sets mFormat2 before anything asks writes() or writeRecord. Each root goes out as its table
// index followed by its group block. Roots without a saved group are skipped, and the count is
// then corrected as in writeSection.
ResultCode WorldListWriter::Write(BinaryStreamWriter& writer) {
  UniverseRegistry* registry = mUniverse.registry();
  if (registry == nullptr) return kFailed;
  mFormat2 = writer.format() == 2;
  const int roots = registry->rootCount();
  const std::int64_t countAt = writer.position();
  ResultCode result = writer.WriteInt32(roots);
  if (Failed(result)) return result;
  int written = 0;
  for (int i = 0; i < roots; ++i) {
    RegistrySection* section = registry->rootAt(i);
    ObjectBase* group = section != nullptr ? section->sectionGroup() : nullptr;
    if (group == nullptr || !group->IsSaved()) continue;
    const int source = group->tableIndex();
    result = writer.WriteInt32(source);
    if (Failed(result)) return result;
    // Table index 3 gives 0x300000 | 0xEFFFE = 0x3EFFFE. The id is set before the block is
    // written, so records inside the block can already refer to the group.
    group->setStreamObjectId(
        static_cast<std::int32_t>((static_cast<std::uint32_t>(source) << 20) | kGroupSelfBits));
    result = writeGroup(writer, *section, source);
    if (Failed(result)) return result;
    ++written;
  }
  if (written != roots) result = writer.WriteInt32At(countAt, written);
  return Failed(result) ? result : kOk;
}

// --- the universe block ------------------------------------------------------------------

ResultCode ObjectTable::writeRayTracingData(BinaryStreamWriter& writer) {
  // Something is written with or without a render manager, so the parts after it keep their place
  // in the block.
  RenderManagerInterface* manager = mUniverse->renderManager();
  return manager != nullptr ? manager->WriteRayTracingData(writer)
                            : RenderManagerInterface::writeAbsentRayTracingData(writer);
}

ResultCode ObjectTable::writePageParameters(BinaryStreamWriter& writer) {
  PageScriptingLayerInterface* layer = mUniverse->pageLayer();
  return layer != nullptr ? layer->WriteParameters(writer, *mUniverse)
                          : PageScriptingLayerInterface::writeEmptyParameters(writer);
}

ResultCode ObjectTable::writeGraph(BinaryStreamWriter& writer) {
  EngineClockInterface* clock = mUniverse->engineClock();
  // Without an engine clock there is no graph: an empty section.
  return clock != nullptr ? clock->WriteGraph(writer) : writer.WriteInt32(0);
}

// Both the universe and its registry are checked before the first byte. The steps then follow the
// order of the block, and the first failure ends it, leaving a partly written block in the stream.
ResultCode ObjectTable::WriteUniverseBlock(BinaryStreamWriter& writer) {
  if (mUniverse == nullptr || mUniverse->registry() == nullptr) return kFailed;
  UniverseRegistry* registry = mUniverse->registry();
  ResultCode result = registry->WriteRootClockRecord(writer);
  if (Failed(result)) return result;
  result = WorldListWriter(*mUniverse).Write(writer);
  if (Failed(result)) return result;
  result = writer.WriteInt32(registry->currentIndex());
  if (Failed(result)) return result;
  result = writeRayTracingData(writer);
  if (Failed(result)) return result;
  result = writePageParameters(writer);
  if (Failed(result)) return result;
  // For a writer version below 3.0.4 the block ends after the page parameters, with neither flag
  // nor graph.
  if (!writer.IsVersionAtLeast(3, 0, 4)) return kOk;
  EngineClockInterface* clock = mUniverse->engineClock();
  // A true flag implies a clock, so the two SetGraphFrozen calls below need no null test.
  const bool graphFlag =
      clock != nullptr && clock->IsPublishing() && clock->IsGraphPass(writer.format());
  result = writer.WriteBool(graphFlag);
  if (Failed(result)) return result;
  // The earlier state is kept because the graph may already be frozen. It is put back before the
  // result is looked at, so a failed writeGraph does not leave the graph frozen.
  const bool wasFrozen = clock != nullptr && clock->isGraphFrozen();
  if (graphFlag) clock->SetGraphFrozen(true);
  result = writeGraph(writer);
  if (graphFlag) clock->SetGraphFrozen(wasFrozen);
  return Failed(result) ? result : kOk;
}

}  // namespace kestrane
