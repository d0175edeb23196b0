// TestWorld: a universe with the player's own members for the format tests,
// the builders of small worlds in it, a text description of a world (names,
// categories, table indexes, links and Active bytes) to compare worlds by,
// and PartResource, a resource with a part 2 of its own that tests file into
// a section directly (the factories do not know it).
#pragma once

#include "scene/ResourceBase.h"
#include "scene/SettingsGroup.h"
#include "world/Universe.h"
#include "tests/support/StreamBuilder.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kestrane::test {

class PartResource final : public ResourceBase {
 public:
  static constexpr ClassCode kCode = 990;
  static constexpr std::uint16_t kTag = 20990;
  static constexpr std::uint8_t kPartTwo = 1u << 2;

  PartResource() = default;
  ~PartResource() override = default;

  [[nodiscard]] bool IsKindOf(ClassCode code) const override {
    return code == kCode || code == typeCode || ResourceBase::IsKindOf(code);
  }
  [[nodiscard]] ClassCode TypeCode() const override { return typeCode; }
  [[nodiscard]] TypedObject* Self() override { return this; }
  [[nodiscard]] std::uint16_t BeginTag() const override { return kTag; }
  [[nodiscard]] std::uint16_t EndTag() const override { return kTag + 1; }
  [[nodiscard]] bool IsSubstitutable() const override { return substitutable; }
  // Takes the other's value and notes its name.
  void SubstituteFrom(ObjectBase& other) override;

  // Part 2: one 32-bit value.
  ResultCode WritePartData(BinaryStreamWriter& writer, int part, bool* outStoreRaw) override;
  [[nodiscard]] ResultCode ReadPartData(BinaryStreamReader& reader, int part) override;

  std::int32_t value = 0;
  int partsRead = 0;
  ClassCode typeCode = kCode;
  bool substitutable = true;
  bool storeRaw = false;
  std::vector<std::string> substitutedFrom;
};

class TestWorld {
 public:
  TestWorld();
  ~TestWorld();
  TestWorld(const TestWorld&) = delete;
  TestWorld& operator=(const TestWorld&) = delete;

  // A new section root with its transform and component, registered and
  // filed in the section it makes; answers the root.
  SettingsGroup* AddSection();
  // A section with a bit of everything that exists so far: a box shape, a
  // shape with a part 2 and a component for a child group; transforms for
  // the root, a camera, a light and the child group; the camera and the
  // light under the child group, the group under the root; two nodes, one
  // active; when the class exists, a trigger-action group. Every named
  // object has a name of its own.
  SettingsGroup* AddRichSection();
  // The object of the class made by the family's factory and registered in
  // the section (nodes active when asked).
  ObjectBase* AddResource(ClassCode code, const char* name, int source);
  ObjectBase* AddAttribute(ClassCode code, const char* name, int source);
  ObjectBase* AddVisual(ClassCode code, const char* name, int source, ObjectBase* transform);
  ObjectBase* AddNode(ClassCode code, const char* name, int source, bool active);
  // A part resource filed into the section's resource list.
  PartResource* AddPartResource(const char* name, int source, std::int32_t value);

  // The world as text: per section and category its objects with class
  // code, name, table index and links (transforms, children and component
  // as category indexes) and the nodes' Active bytes.
  [[nodiscard]] std::string Describe() const;

  // The universe block that the universe's table writes (version 4.5.0,
  // format 2).
  [[nodiscard]] Bytes WriteUniverseBlock();

  Universe universe{false, false};
};

// The same description for any universe.
[[nodiscard]] std::string DescribeWorld(const Universe& universe);

}  // namespace kestrane::test
