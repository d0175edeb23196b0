// StreamBuilder: writes the bytes of a "KOVA Stream" file by hand (magic,
// header, header record, block table, raw and zlib blocks) for tests, fuzz
// seeds and benchmarks. It shares no code with the player's own writer, so a
// writer and a reader cannot share one misreading. Every field can be
// overridden, and the result truncated or extended, to make corrupt input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrane::test {

using Bytes = std::vector<std::uint8_t>;

// Deterministic filler: printable words from a small vocabulary, so that
// zlib finds something to compress (about 3 to 1).
Bytes MakeWordyBytes(std::size_t size, std::uint32_t seed);
// Deterministic noise that zlib cannot compress.
Bytes MakeNoiseBytes(std::size_t size, std::uint32_t seed);

// Little-endian appenders shared by the builder and by tests that write a
// field or two by hand.
void AppendU8(Bytes* out, std::uint8_t v);
void AppendU16(Bytes* out, std::uint16_t v);
void AppendU32(Bytes* out, std::uint32_t v);
void AppendBytes(Bytes* out, const Bytes& bytes);

class StreamBuilder {
 public:
  // One block as it will be written: its file bytes and its table entry.
  struct Block {
    Bytes content;               // what the block loader should receive
    Bytes stored;                // the bytes in the file (deflated or raw)
    std::uint32_t uncompressedSize = 0;
    std::uint32_t storedSize = 0;
    std::uint8_t flags = 0;
    std::uint8_t kind = 1;
    std::uint32_t word1 = 0;
    std::uint32_t word2 = 0;
  };

  StreamBuilder();

  // Header stage. Defaults: "KOVA", " Stream", version 4.5.0.0.
  StreamBuilder& Magic(const std::string& magic);
  StreamBuilder& HeaderText(const std::string& text);  // NUL-padded to 12 bytes
  StreamBuilder& HeaderTextRaw(const Bytes& twelveBytes);
  StreamBuilder& Version(std::int16_t major, std::int16_t minor, std::int16_t build,
                         std::int16_t fourth = 0);
  // Adds real bytes after the 41 of the header record (and counts them in
  // the record size field).
  StreamBuilder& HeaderRecordPadding(std::uint32_t extraBytes);
  // Overrides the record size field only; the 41 bytes (plus padding) stay.
  StreamBuilder& HeaderRecordSizeField(std::uint32_t size);

  // Header record. Start, clock and interaction blocks default to 0.
  StreamBuilder& StartBlock(std::uint32_t index);
  StreamBuilder& ClockBlock(std::uint32_t index);
  StreamBuilder& InteractionBlock(std::uint32_t index);
  StreamBuilder& Values(std::uint16_t a, std::uint16_t b);
  StreamBuilder& BlockCountField(std::uint32_t count);  // default: the blocks added
  // Entry size; default 18, or 17 for a version not newer than 1.5.101. A
  // larger size adds (size - natural) zero bytes per entry at the end of the
  // table, where the reader leaves them.
  StreamBuilder& EntrySize(std::uint32_t size);
  // Overrides the entry size field only; the table stays as it is.
  StreamBuilder& EntrySizeField(std::uint32_t size);
  // Writes the flags byte in the entries even for an old version, or leaves
  // it out for a new one (default: as the version says).
  StreamBuilder& EntryHasFlags(bool hasFlags);

  // Blocks, in table order.
  StreamBuilder& RawBlock(std::uint8_t kind, const Bytes& content);
  StreamBuilder& ZlibBlock(std::uint8_t kind, const Bytes& content, int level = 9);
  // Overrides of the last block added.
  StreamBuilder& WithUncompressedSize(std::uint32_t size);
  StreamBuilder& WithStoredSize(std::uint32_t size);  // the field only
  StreamBuilder& WithFlags(std::uint8_t flags);
  StreamBuilder& WithStoredBytes(const Bytes& bytes);  // bytes and field

  // Whole-file edits applied after everything else.
  StreamBuilder& Append(const Bytes& trailing);
  StreamBuilder& Truncate(std::size_t size);

  [[nodiscard]] Bytes Build() const;

  const std::vector<Block>& blocks() const { return mBlocks; }
  // Offsets of the stages in the built file.
  std::size_t headerRecordOffset() const { return 28; }
  std::size_t blockTableOffset() const;
  std::size_t firstBlockOffset() const;

 private:
  bool versionHasFlags() const;
  std::uint32_t naturalEntrySize() const;
  std::uint32_t entrySize() const;
  std::size_t tablePadding() const;
  Block& lastBlock();

  std::string mMagic = "KOVA";
  Bytes mHeaderText;
  std::int16_t mVersion[4] = {4, 5, 0, 0};
  std::uint32_t mRecordPadding = 0;
  std::optional<std::uint32_t> mRecordSizeField;
  std::uint32_t mStartBlock = 0;
  std::uint32_t mClockBlock = 0;
  std::uint32_t mInteractionBlock = 0;
  std::uint16_t mValueA = 0;
  std::uint16_t mValueB = 0;
  std::optional<std::uint32_t> mBlockCountField;
  std::optional<std::uint32_t> mEntrySize;
  std::optional<std::uint32_t> mEntrySizeField;
  std::optional<bool> mEntryHasFlags;
  std::vector<Block> mBlocks;
  Bytes mTrailing;
  std::optional<std::size_t> mTruncate;
};

// Writes the bytes of object records by hand: fields in order, records framed
// by a begin tag and tag + 1, with an optional 32-bit record length computed
// at End. Records nest.
//   RecordBuilder().Record(7000).U8(0x02).U8(0x01).Text("Box").End().Build()
class RecordBuilder {
 public:
  RecordBuilder& U8(std::uint8_t v);
  RecordBuilder& U16(std::uint16_t v);
  RecordBuilder& U32(std::uint32_t v);
  RecordBuilder& I32(std::int32_t v);
  RecordBuilder& F32(float v);
  // The characters and a NUL.
  RecordBuilder& Text(const std::string& text);
  RecordBuilder& Raw(const Bytes& bytes);
  // Opens a record: its begin tag, and with `withLength` a 32-bit length of
  // everything up to the end of the body, filled in by End.
  RecordBuilder& Record(std::uint16_t tag, bool withLength = false);
  // Closes the innermost record with its end tag (begin tag + 1).
  RecordBuilder& End();
  // Keeps only the first n bytes of what Build answers.
  RecordBuilder& Truncate(std::size_t n);

  [[nodiscard]] Bytes Build() const;
  [[nodiscard]] std::size_t size() const { return mBytes.size(); }

 private:
  struct Open {
    std::uint16_t tag;
    std::size_t lengthAt;  // offset of the length field, or SIZE_MAX
  };

  Bytes mBytes;
  std::vector<Open> mOpen;
  std::optional<std::size_t> mTruncate;
};

// The geometry parts of a record body by their documented layout, appended
// to a RecordBuilder: the packed vertex flags with the vertex entries, the
// face block of a shape, and a whole shape body.
struct VertexDataPlan {
  bool sevenBits = true;  // the record body; the part data has six bits
  bool colours = false;   // bit 1
  bool texCoords = false; // bit 2
  bool keepBase = false;  // bit 3
  bool frozen = false;    // bit 4
  bool flipped = false;   // bit 5
  bool dataBit = true;    // bit 6 (record body only)
  // Whether N and the entries follow; by default as bit 6 says.
  std::optional<bool> writeData;
  std::int32_t vertexCount = 0;
  std::optional<std::int32_t> countField;  // overrides the N written
  // The floats of the entries in order: position, then the colour and the
  // texture coordinates when their bits are set.
  std::vector<float> entries;
};

struct FacePlan {
  std::int32_t corners[4] = {0, 0, 0, 0};  // three used for a triangle
  float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  bool ownTexCoords = false;
  float texCoords[8] = {};
};

struct FaceBlockPlan {
  bool present = true;
  bool colours = false;     // colour binding 1: each entry starts with a colour
  bool colourOnly = false;  // streams up to 1.0.808: no texture-coordinate flag
  std::vector<FacePlan> triangles;
  std::vector<FacePlan> quads;
  std::optional<std::int32_t> triangleCountField;
  std::optional<std::int32_t> quadCountField;
};

struct ShapeBodyPlan {
  std::string name;
  bool nameStored = false;  // with an empty name: the NUL alone is stored
  VertexDataPlan vertices;
  bool singleSided = true;
  std::uint8_t smoothingMode = 1;
  std::uint8_t colourBinding = 0;
  std::uint8_t texCoordMode = 0;
  float creaseAngle = 1.0471976f;
  float secondAngle = 0.5235988f;
  bool smoothingOn = true;
  bool creaseOn = false;
  FaceBlockPlan faces;
};

void AppendVertexData(RecordBuilder* builder, const VertexDataPlan& plan);
void AppendFaceBlock(RecordBuilder* builder, const FaceBlockPlan& plan);
// The ObjectBase body of streams from 1.5.123 on (packed bools, the name),
// the vertex data, then the shape's fields and face block.
void AppendShapeBody(RecordBuilder* builder, const ShapeBodyPlan& plan);
// The cube of a BoxShape of size 1 as a frozen shape body: eight corners and
// six quads counter-clockwise from outside.
ShapeBodyPlan MakeCubeShapeBody();

// A universe block of one world group as its version lays it out: the root
// clock record, the group block (streams not newer than 1.5.109 without the
// trigger-action-group sections, the resources' links only after 1.0.811),
// the current index, no ray-tracing data, no published parameters (with the
// empty group section after 3.0.4) and, from 3.0.4, the graph flag and an
// empty graph. The group holds the root's component (r0) and transform (a0),
// child groups v0.. with components r1.. and transforms a1.., and
// root-clock nodes "Clock0".. with the given Active bytes. Every record is
// written field by field as its class reads it at the version.
struct UniverseBlockPlan {
  std::int16_t major = 1;
  std::int16_t minor = 5;
  std::int16_t build = 110;
  float clockValue = 0.0f;
  float clockEnd = 120.0f;
  std::int32_t sourceId = 0;
  int childGroups = 0;
  std::vector<bool> nodes;
  std::uint16_t nodeType = 10000;  // the nodes' record type: the root clock node's
  std::int32_t currentIndex = 0;
  std::uint16_t componentType = 20218;  // the first resource's record type
  std::uint16_t groupTag = 106;         // the root group's record tag
  bool rootHoldsItself = false;         // the root lists itself as a child
  bool graph = true;                    // from 3.0.4: the graph flag and graph
};

// The ObjectRef of an object of the block's group.
std::uint32_t GroupObjectRef(std::int32_t source, int category, int index);
Bytes BuildUniverseBlock(const UniverseBlockPlan& plan);

}  // namespace kestrane::test
