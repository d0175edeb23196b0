/*
 * Turns a chain of setter calls into the exact bytes of a stream file or an object record, for use
 * as test input. StreamBuilder's setters only store values, and its Build lays the whole file out
 * from them, so most setters can come in any order; the With... overrides need a block added
 * first. RecordBuilder instead appends at once, so its call order is the byte order. The Append...
 * functions write geometry plans into a RecordBuilder, and BuildUniverseBlock uses one to write a
 * whole block whose section order and fields depend on the version. Numbers go out little-endian
 * throughout.
 */
#include "tests/support/StreamBuilder.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace kestrane::test {

namespace {

// Small linear congruential generator: the same bytes on every machine.
struct Lcg {
  std::uint32_t state;
  std::uint32_t next() {
    state = state * 1664525u + 1013904223u;
    // The low bits of such a generator repeat quickly: multiplier and increment are both odd, so
    // the lowest bit simply alternates. Dropping eight bits leaves 24 better mixed ones for the
    // modulo and byte casts of the callers.
    return state >> 8;
  }
};

constexpr const char* kWords[] = {
    "node ",   "transform ", "camera ", "light ",    "material ", "mesh ",
    "vertex ", "normal ",    "0.25 ",   "1.0 ",      "-3.5 ",     "texture ",
    "group ",  "trigger ",   "action ", "animator ", "\n",        "world ",
};

}  // namespace

Bytes MakeWordyBytes(std::size_t size, std::uint32_t seed) {
  Bytes out;
  // The loop can overshoot by at most 10 bytes, the longest word being 10 characters plus one
  // digit, so 16 spare bytes avoid a reallocation.
  out.reserve(size + 16);
  Lcg lcg{seed};
  while (out.size() < size) {
    const char* word = kWords[lcg.next() % std::size(kWords)];
    for (const char* p = word; *p != '\0'; ++p) out.push_back(static_cast<std::uint8_t>(*p));
    // An occasional digit keeps the text from being too regular.
    if (lcg.next() % 4 == 0) out.push_back(static_cast<std::uint8_t>('0' + lcg.next() % 10));
  }
  // Cuts the last word off where it passes the requested size; the result has exactly `size`
  // bytes.
  out.resize(size);
  return out;
}

Bytes MakeNoiseBytes(std::size_t size, std::uint32_t seed) {
  Bytes out(size);
  Lcg lcg{seed};
  for (auto& b : out) b = static_cast<std::uint8_t>(lcg.next());
  return out;
}

void AppendU8(Bytes* out, std::uint8_t v) { out->push_back(v); }

void AppendU16(Bytes* out, std::uint16_t v) {
  out->push_back(static_cast<std::uint8_t>(v));
  out->push_back(static_cast<std::uint8_t>(v >> 8));
}

void AppendU32(Bytes* out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out->push_back(static_cast<std::uint8_t>(v >> shift));
}

void AppendBytes(Bytes* out, const Bytes& bytes) { out->insert(out->end(), bytes.begin(), bytes.end()); }

// Build copies the header text without checking its length, so it must hold 12 bytes from the
// start; every later setter keeps that length.
StreamBuilder::StreamBuilder() { HeaderText(" Stream"); }

StreamBuilder& StreamBuilder::Magic(const std::string& magic) {
  mMagic = magic;
  return *this;
}

StreamBuilder& StreamBuilder::HeaderText(const std::string& text) {
  // Clearing all 12 bytes first keeps a shorter text from leaving the tail of an earlier one. "
  // Stream" fills 7 bytes and leaves 5 NULs; a text over 12 characters is cut.
  mHeaderText.assign(12, 0);
  std::copy_n(text.begin(), std::min<std::size_t>(text.size(), 12), mHeaderText.begin());
  return *this;
}

StreamBuilder& StreamBuilder::HeaderTextRaw(const Bytes& twelveBytes) {
  mHeaderText = twelveBytes;
  mHeaderText.resize(12, 0);
  return *this;
}

StreamBuilder& StreamBuilder::Version(std::int16_t major, std::int16_t minor, std::int16_t build,
                                      std::int16_t fourth) {
  mVersion[0] = major;
  mVersion[1] = minor;
  mVersion[2] = build;
  mVersion[3] = fourth;
  return *this;
}

StreamBuilder& StreamBuilder::HeaderRecordPadding(std::uint32_t extraBytes) {
  mRecordPadding = extraBytes;
  return *this;
}

StreamBuilder& StreamBuilder::HeaderRecordSizeField(std::uint32_t size) {
  mRecordSizeField = size;
  return *this;
}

StreamBuilder& StreamBuilder::StartBlock(std::uint32_t index) {
  mStartBlock = index;
  return *this;
}

StreamBuilder& StreamBuilder::ClockBlock(std::uint32_t index) {
  mClockBlock = index;
  return *this;
}

StreamBuilder& StreamBuilder::InteractionBlock(std::uint32_t index) {
  mInteractionBlock = index;
  return *this;
}

StreamBuilder& StreamBuilder::Values(std::uint16_t a, std::uint16_t b) {
  mValueA = a;
  mValueB = b;
  return *this;
}

StreamBuilder& StreamBuilder::BlockCountField(std::uint32_t count) {
  mBlockCountField = count;
  return *this;
}

// A size below the natural one changes only the field: entries are still written whole and no
// padding is added.
StreamBuilder& StreamBuilder::EntrySize(std::uint32_t size) {
  mEntrySize = size;
  return *this;
}

StreamBuilder& StreamBuilder::EntrySizeField(std::uint32_t size) {
  mEntrySizeField = size;
  return *this;
}

StreamBuilder& StreamBuilder::EntryHasFlags(bool hasFlags) {
  mEntryHasFlags = hasFlags;
  return *this;
}

StreamBuilder& StreamBuilder::RawBlock(std::uint8_t kind, const Bytes& content) {
  Block block;
  block.content = content;
  block.stored = content;
  block.uncompressedSize = static_cast<std::uint32_t>(content.size());
  block.storedSize = static_cast<std::uint32_t>(content.size());
  block.flags = 0;
  block.kind = kind;
  mBlocks.push_back(std::move(block));
  return *this;
}

StreamBuilder& StreamBuilder::ZlibBlock(std::uint8_t kind, const Bytes& content, int level) {
  Block block;
  block.content = content;
  // compress2 reads storedLength as the buffer's capacity and overwrites it with the bytes
  // produced. compressBound gives the worst case, so the buffer is large enough even for noise;
  // the second resize drops the unused rest.
  uLongf storedLength = compressBound(static_cast<uLong>(content.size()));
  block.stored.resize(storedLength);
  const int rc = compress2(block.stored.data(), &storedLength, content.data(),
                           static_cast<uLong>(content.size()), level);
  // An unsupported compression level also ends here, before the block is added.
  if (rc != Z_OK) throw std::runtime_error("compress2 failed");
  block.stored.resize(storedLength);
  block.uncompressedSize = static_cast<std::uint32_t>(content.size());
  block.storedSize = static_cast<std::uint32_t>(storedLength);
  block.flags = 1;
  block.kind = kind;
  mBlocks.push_back(std::move(block));
  return *this;
}

// The overrides go through here, so calling one before any block has been added throws instead of
// touching an empty vector.
StreamBuilder::Block& StreamBuilder::lastBlock() {
  if (mBlocks.empty()) throw std::logic_error("no block to override");
  return mBlocks.back();
}

StreamBuilder& StreamBuilder::WithUncompressedSize(std::uint32_t size) {
  lastBlock().uncompressedSize = size;
  return *this;
}

StreamBuilder& StreamBuilder::WithStoredSize(std::uint32_t size) {
  lastBlock().storedSize = size;
  return *this;
}

StreamBuilder& StreamBuilder::WithFlags(std::uint8_t flags) {
  lastBlock().flags = flags;
  return *this;
}

// Resets the stored size too, so a deliberately wrong WithStoredSize has to come after this call.
// The uncompressed size and `content` keep their earlier values.
StreamBuilder& StreamBuilder::WithStoredBytes(const Bytes& bytes) {
  lastBlock().stored = bytes;
  lastBlock().storedSize = static_cast<std::uint32_t>(bytes.size());
  return *this;
}

// Repeated calls add up, and the bytes follow the last block without any table entry.
StreamBuilder& StreamBuilder::Append(const Bytes& trailing) {
  AppendBytes(&mTrailing, trailing);
  return *this;
}

StreamBuilder& StreamBuilder::Truncate(std::size_t size) {
  mTruncate = size;
  return *this;
}

bool StreamBuilder::versionHasFlags() const {
  // Tests whether an override was given, not its value, so EntryHasFlags(false) also takes effect
  // here.
  if (mEntryHasFlags) return *mEntryHasFlags;
  // The flags byte exists in streams newer than 1.5.101.
  const std::int16_t major = mVersion[0], minor = mVersion[1], build = mVersion[2];
  // Compares the numbers from the most significant down and stops at the first difference: 1.5.101
  // gives false, while 1.5.102, 1.6.0 and 4.5.0 give true. The fourth number plays no part.
  if (major != 1) return major > 1;
  if (minor != 5) return minor > 5;
  return build > 101;
}

// The fields written per entry are 4 + 4 + 1 + 4 + 4 = 17 bytes, plus one for the flags. This must
// stay in step with the table loop in Build, or firstBlockOffset goes wrong.
std::uint32_t StreamBuilder::naturalEntrySize() const { return versionHasFlags() ? 18 : 17; }

std::uint32_t StreamBuilder::entrySize() const {
  return mEntrySize ? *mEntrySize : naturalEntrySize();
}

std::size_t StreamBuilder::tablePadding() const {
  const std::uint32_t natural = naturalEntrySize();
  // The comparison guards the unsigned subtraction, which would wrap for a smaller entry size.
  // With size 20, flags and 3 blocks the surplus is (20 - 18) * 3 = 6 bytes.
  return entrySize() > natural ? std::size_t{entrySize() - natural} * mBlocks.size() : 0;
}

// 28 is the header before the record: 4 magic, 12 text, 8 version and 4 size bytes. 41 is the
// fixed part of the record, 20 + 1 + 6 + 4 + 6 + 4 as Build writes it.
std::size_t StreamBuilder::blockTableOffset() const { return 28 + 41 + mRecordPadding; }

// Counts the bytes really written, so overridden size or count fields do not move it. For 3
// flagged entries of size 20 it is 69 + 54 + 6 = 129.
std::size_t StreamBuilder::firstBlockOffset() const {
  return blockTableOffset() + naturalEntrySize() * mBlocks.size() + tablePadding();
}

Bytes StreamBuilder::Build() const {
  Bytes out;

  // Magic: four bytes, padded or cut.
  std::string magic = mMagic;
  magic.resize(4, '\0');
  for (char c : magic) AppendU8(&out, static_cast<std::uint8_t>(c));

  // Header: 12-byte text, four 16-bit version numbers, record size.
  AppendBytes(&out, mHeaderText);
  for (std::int16_t v : mVersion) AppendU16(&out, static_cast<std::uint16_t>(v));
  // The override replaces the number alone; the record below keeps its real length, which is how a
  // test makes the two disagree.
  AppendU32(&out, mRecordSizeField ? *mRecordSizeField : 41 + mRecordPadding);

  // Header record: 41 bytes, then the padding.
  AppendU32(&out, mBlockCountField ? *mBlockCountField : static_cast<std::uint32_t>(mBlocks.size()));
  AppendU32(&out, 0);  // passed-over word
  AppendU32(&out, mStartBlock);
  AppendU32(&out, mClockBlock);
  AppendU32(&out, mInteractionBlock);
  AppendU8(&out, 0);  // passed-over byte
  for (int i = 0; i < 6; ++i) AppendU8(&out, 0);
  AppendU16(&out, mValueA);
  AppendU16(&out, mValueB);
  for (int i = 0; i < 6; ++i) AppendU8(&out, 0);
  // EntrySizeField wins over EntrySize here, while tablePadding looks at EntrySize only.
  AppendU32(&out, mEntrySizeField ? *mEntrySizeField : entrySize());
  out.insert(out.end(), mRecordPadding, 0xA5);

  // Block table: entries one after the other, surplus of a larger entry
  // size at the end.
  const bool hasFlags = versionHasFlags();
  for (const Block& block : mBlocks) {
    AppendU32(&out, block.uncompressedSize);
    if (hasFlags) AppendU8(&out, block.flags);
    AppendU32(&out, block.storedSize);
    AppendU8(&out, block.kind);
    AppendU32(&out, block.word1);
    AppendU32(&out, block.word2);
  }
  out.insert(out.end(), tablePadding(), 0);

  for (const Block& block : mBlocks) AppendBytes(&out, block.stored);
  AppendBytes(&out, mTrailing);
  // Runs last, so the cut also counts the trailing bytes. It can only shorten; a size at or past
  // the end changes nothing.
  if (mTruncate && *mTruncate < out.size()) out.resize(*mTruncate);
  return out;
}

RecordBuilder& RecordBuilder::U8(std::uint8_t v) {
  AppendU8(&mBytes, v);
  return *this;
}

RecordBuilder& RecordBuilder::U16(std::uint16_t v) {
  AppendU16(&mBytes, v);
  return *this;
}

RecordBuilder& RecordBuilder::U32(std::uint32_t v) {
  AppendU32(&mBytes, v);
  return *this;
}

RecordBuilder& RecordBuilder::I32(std::int32_t v) { return U32(static_cast<std::uint32_t>(v)); }

// Copies the bit pattern, so 1.0f becomes 0x3F800000 and is stored as 00 00 80 3F.
RecordBuilder& RecordBuilder::F32(float v) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  return U32(bits);
}

RecordBuilder& RecordBuilder::Text(const std::string& text) {
  for (char c : text) mBytes.push_back(static_cast<std::uint8_t>(c));
  mBytes.push_back(0);
  return *this;
}

RecordBuilder& RecordBuilder::Raw(const Bytes& bytes) {
  AppendBytes(&mBytes, bytes);
  return *this;
}

RecordBuilder& RecordBuilder::Record(std::uint16_t tag, bool withLength) {
  U16(tag);
  // SIZE_MAX marks a record without a length field, which End then leaves unpatched.
  Open open{tag, SIZE_MAX};
  if (withLength) {
    open.lengthAt = mBytes.size();
    // Placeholder that End overwrites. Build does not check for records still open, so each Record
    // needs its End first, or this zero stays and the end tag is absent.
    U32(0);
  }
  mOpen.push_back(open);
  return *this;
}

RecordBuilder& RecordBuilder::End() {
  if (mOpen.empty()) throw std::logic_error("RecordBuilder::End without Record");
  const Open open = mOpen.back();
  mOpen.pop_back();
  if (open.lengthAt != SIZE_MAX) {
    // Counts the body only: neither the 4 length bytes nor the end tag, which is written
    // afterwards. With the length at offset 2 and a 3-byte body the size here is 9, giving 9 - 2 -
    // 4 = 3.
    const auto length = static_cast<std::uint32_t>(mBytes.size() - open.lengthAt - 4);
    for (int i = 0; i < 4; ++i) mBytes[open.lengthAt + i] = static_cast<std::uint8_t>(length >> (8 * i));
  }
  return U16(static_cast<std::uint16_t>(open.tag + 1));
}

// Leaves the collected bytes alone: later calls still append, size() reports the full count, and
// only the copy from Build is cut.
RecordBuilder& RecordBuilder::Truncate(std::size_t n) {
  mTruncate = n;
  return *this;
}

Bytes RecordBuilder::Build() const {
  Bytes out = mBytes;
  if (mTruncate && *mTruncate < out.size()) out.resize(*mTruncate);
  return out;
}

// The flag bits and the floats are independent: setting `colours` adds no data, so the caller must
// put matching values in `entries`. All entries are written whatever count is stated, which allows
// a count that disagrees with them.
void AppendVertexData(RecordBuilder* builder, const VertexDataPlan& plan) {
  std::uint8_t flags = 0;
  if (plan.colours) flags |= 1u << 1;
  if (plan.texCoords) flags |= 1u << 2;
  if (plan.keepBase) flags |= 1u << 3;
  if (plan.frozen) flags |= 1u << 4;
  if (plan.flipped) flags |= 1u << 5;
  // Bit 6 exists only in the seven-bit form. The default plan with `frozen` set gives 0x10 | 0x40
  // = 0x50.
  if (plan.sevenBits && plan.dataBit) flags |= 1u << 6;
  builder->U8(flags);
  // Without an override the data follows exactly when bit 6 was set, so a six-bit plan needs
  // writeData = true to get its count and entries.
  if (!plan.writeData.value_or(plan.sevenBits && plan.dataBit)) return;
  builder->I32(plan.countField.value_or(plan.vertexCount));
  for (const float f : plan.entries) builder->F32(f);
}

// Both lists are written even when empty, each as a count. The cube's block is 1 presence byte, 4
// for zero triangles, 4 for the quad count, 6 flag bytes and 6 * 4 * 4 = 96 index bytes, 111 in
// all.
void AppendFaceBlock(RecordBuilder* builder, const FaceBlockPlan& plan) {
  builder->U8(plan.present ? 1 : 0);
  if (!plan.present) return;
  auto faces = [&](const std::vector<FacePlan>& list, std::optional<std::int32_t> countField, int corners) {
    builder->I32(countField.value_or(static_cast<std::int32_t>(list.size())));
    for (const FacePlan& face : list) {
      if (plan.colours) {
        for (const float c : face.colour) builder->F32(c);
      }
      // Skips the flag and the coordinates together, even when the face has ownTexCoords set.
      if (plan.colourOnly) continue;
      builder->U8(face.ownTexCoords ? 1 : 0);
      if (face.ownTexCoords) {
        // Two floats per corner: 6 for a triangle, 8 for a quad.
        for (int k = 0; k < 2 * corners; ++k) builder->F32(face.texCoords[k]);
      }
    }
    // A second pass, because the corner indices of a list come after the attribute entries of all
    // its faces, not next to each one.
    for (const FacePlan& face : list) {
      for (int k = 0; k < corners; ++k) builder->I32(face.corners[k]);
    }
  };
  faces(plan.triangles, plan.triangleCountField, 3);
  faces(plan.quads, plan.quadCountField, 4);
}

void AppendShapeBody(RecordBuilder* builder, const ShapeBodyPlan& plan) {
  // An empty name with nameStored set still writes the flag and a lone NUL; without it, the flag
  // is 0 and no name bytes follow.
  const bool stored = plan.nameStored || !plan.name.empty();
  builder->U8(stored ? 0x01 : 0x00);
  if (stored) builder->Text(plan.name);
  AppendVertexData(builder, plan.vertices);
  builder->U8(plan.singleSided ? 1 : 0);
  builder->U8(plan.smoothingMode).U8(plan.colourBinding).U8(plan.texCoordMode);
  builder->F32(plan.creaseAngle).F32(plan.secondAngle);
  // Bit 0 is smoothing and bit 1 is crease, so the default plan writes 1.
  builder->U8(static_cast<std::uint8_t>((plan.smoothingOn ? 1 : 0) | (plan.creaseOn ? 2 : 0)));
  AppendFaceBlock(builder, plan.faces);
}

ShapeBodyPlan MakeCubeShapeBody() {
  ShapeBodyPlan plan;
  plan.vertices.frozen = true;
  plan.vertices.vertexCount = 8;
  const float h = 0.5f;
  // Corners 0 to 3 lie at z = +h and 4 to 7 behind them at z = -h in the same order. The quads
  // below index into this order, so moving a corner means renumbering them.
  const float corners[8][3] = {{-h, -h, h}, {h, -h, h}, {h, h, h}, {-h, h, h},
                               {-h, -h, -h}, {h, -h, -h}, {h, h, -h}, {-h, h, -h}};
  for (const auto& c : corners) plan.vertices.entries.insert(plan.vertices.entries.end(), c, c + 3);
  const std::int32_t quads[6][4] = {{0, 1, 2, 3}, {3, 2, 6, 7}, {7, 6, 5, 4},
                                    {4, 5, 1, 0}, {1, 5, 6, 2}, {4, 0, 3, 7}};
  for (const auto& q : quads) {
    FacePlan face;
    for (int k = 0; k < 4; ++k) face.corners[k] = q[k];
    plan.faces.quads.push_back(face);
  }
  return plan;
}

// --- universe blocks -------------------------------------------------------------------

namespace {

struct BlockVersion {
  int major;
  int minor;
  int build;
  // Strictly newer, so a version is not newer than itself; the first differing number decides.
  // 3.0.35 fails newerThan(3, 0, 35) but passes atLeast(3, 0, 35), and the layout choices below
  // depend on that difference.
  bool newerThan(int a, int b, int c) const {
    if (major != a) return major > a;
    if (minor != b) return minor > b;
    return build > c;
  }
  // Asks the reverse question: this version is at least a.b.c when a.b.c is not newer than it.
  bool atLeast(int a, int b, int c) const { return !BlockVersion{a, b, c}.newerThan(major, minor, build); }
};

constexpr std::uint16_t kRootClockRecordTag = 100;
constexpr std::uint16_t kComponentTag = 20218;
constexpr std::uint16_t kTransformTag = 4002;
constexpr std::uint16_t kShapeGroupTag = 102;
constexpr std::uint8_t kMainPartFlags = 0x02;
constexpr int kVisualItems = 0;
constexpr int kAttributes = 1;
constexpr int kResources = 3;
constexpr int kRootCategory = 14;

// The object body: from 1.5.123 two packed bools (name stored, dynamic
// properties), before one bool; then the name.
void objectBody(RecordBuilder& b, const char* name) {
  // The value 1 sets the lowest bit, so the same byte serves both layouts. A null name writes only
  // the 0; an empty one would write 1 and a NUL.
  b.U8(name != nullptr ? 1 : 0);
  if (name != nullptr) b.Text(name);
}

// The visual-node body after the object body: the stored integer (one
// byte), the node flags (visible) and, from 3.0.43, the transparency.
void visualNodeBody(RecordBuilder& b, const BlockVersion& v) {
  b.U8(0);
  if (!v.newerThan(3, 0, 35)) {
    b.U8(0x01);  // visible; three packed bools up to 3.0.14, five after
  } else {
    b.U8(0x33);
    if (v.atLeast(3, 0, 43)) b.F32(0.0f);
  }
}

// The settings group's own fields, by version.
void settingsFields(RecordBuilder& b, const BlockVersion& v) {
  if (v.atLeast(3, 0, 47)) b.F32(0.01f);
  if (!v.atLeast(3, 0, 51)) return;
  // Tested newest first, since a 3.0.54 stream also passes the 3.0.53 test.
  if (v.atLeast(3, 0, 54)) {
    b.U8(0x17);  // switches A, B, show changed, switch C
  } else if (v.atLeast(3, 0, 53)) {
    b.U8(0x0B);  // switch B, show changed, switch C
  } else {
    b.U8(0x03);  // switch B, show changed
  }
  b.I32(4).I32(1).I32(500).U8(5);
  if (v.atLeast(3, 0, 53)) b.U8(2).I32(5).F32(0.1f);
  b.U8(1).I32(20000).I32(4).F32(0.07f).F32(0.5f);
}

void clockBody(RecordBuilder& b, float value, float end) {
  b.U8(0);  // the scene-node flags
  b.F32(value).F32(1.0f).U8(0).U8(1).U8(1).F32(0.0f).F32(end);
}

void groupLinks(RecordBuilder& b, std::int32_t source, int transform, int component,
                const std::vector<std::uint32_t>& children) {
  b.U32(GroupObjectRef(source, kAttributes, transform));
  b.U32(GroupObjectRef(source, kResources, component));
  b.U32(static_cast<std::uint32_t>(children.size()));
  for (std::uint32_t child : children) b.U32(child);
}

}  // namespace

// Packs 12 bits of source, 4 of category and 16 of index. Source 2, category 3, index 1 gives
// 0x00230001. Wider values are masked without an error, so sources that differ by 4096 yield the
// same reference.
std::uint32_t GroupObjectRef(std::int32_t source, int category, int index) {
  return (static_cast<std::uint32_t>(source & 0xFFF) << 20) |
         (static_cast<std::uint32_t>(category & 0xF) << 16) | static_cast<std::uint32_t>(index & 0xFFFF);
}

Bytes BuildUniverseBlock(const UniverseBlockPlan& plan) {
  const BlockVersion v{plan.major, plan.minor, plan.build};
  const std::int32_t source = plan.sourceId;
  const int groups = plan.childGroups;
  RecordBuilder b;
  // The length covers the 1-byte object body and the 20-byte clock body, so it reads 21.
  b.Record(kRootClockRecordTag, true);
  objectBody(b, nullptr);
  clockBody(b, plan.clockValue, plan.clockEnd);
  b.End();
  b.U32(1).U32(static_cast<std::uint32_t>(source));

  // The sections are lambdas so that the version branch below can order them without duplicating
  // their fields. Item 0 of resources and attributes belongs to the root group and items 1 onwards
  // to the children.
  const auto resources = [&] {
    b.U32(static_cast<std::uint32_t>(1 + groups));
    for (int i = 0; i <= groups; ++i) {
      b.Record(i == 0 ? plan.componentType : kComponentTag).U8(kMainPartFlags);
      objectBody(b, nullptr);
      b.End();
    }
  };
  const auto resourceLinks = [&] {
    for (int i = 0; i <= groups; ++i) b.U8(0);
  };
  const auto attributes = [&] {
    b.U32(static_cast<std::uint32_t>(1 + groups));
    for (int i = 0; i <= groups; ++i) {
      b.Record(kTransformTag).U8(kMainPartFlags);
      objectBody(b, i == 0 ? nullptr : "Place");
      b.F32(static_cast<float>(i)).F32(0.0f).F32(0.0f);  // position
      b.U8(0);                                            // no auxiliary records
      b.U8(0);                                            // rotation: identity
      b.F32(1.0f).F32(1.0f).F32(1.0f);                    // scale
      b.End();
    }
  };
  const auto visuals = [&] {
    b.U32(static_cast<std::uint32_t>(groups));
    for (int i = 0; i < groups; ++i) {
      b.Record(kShapeGroupTag).U8(kMainPartFlags);
      objectBody(b, "Group");
      visualNodeBody(b, v);
      b.End();
    }
    // All group bodies come first, then a second record per group with its links. Index 0 is the
    // root's, so child i refers to transform and component 1 + i; its own child list is empty.
    for (int i = 0; i < groups; ++i) {
      b.Record(kShapeGroupTag).U8(kMainPartFlags);
      groupLinks(b, source, 1 + i, 1 + i, {});
      b.End();
    }
  };
  const auto rootGroup = [&] {
    b.Record(plan.groupTag).U8(kMainPartFlags);
    objectBody(b, nullptr);
    visualNodeBody(b, v);
    settingsFields(b, v);
    std::vector<std::uint32_t> children;
    for (int i = 0; i < groups; ++i) children.push_back(GroupObjectRef(source, kVisualItems, i));
    // Added after the real children, and counted with them by groupLinks.
    if (plan.rootHoldsItself) children.push_back(GroupObjectRef(source, kRootCategory, 0xFFFE));
    groupLinks(b, source, 0, 0, children);
    b.End();
  };
  const auto nodes = [&] {
    b.U32(static_cast<std::uint32_t>(plan.nodes.size()));
    for (std::size_t i = 0; i < plan.nodes.size(); ++i) {
      b.Record(plan.nodeType).U8(kMainPartFlags);
      objectBody(b, ("Clock" + std::to_string(i)).c_str());
      clockBody(b, 0.0f, 10.0f);
      b.End();
    }
  };
  const auto nodeLinks = [&] {
    // One bare record per node with the Active byte after its end tag, in the same order as the
    // nodes section.
    for (bool active : plan.nodes) b.Record(plan.nodeType).U8(kMainPartFlags).End().U8(active ? 1 : 0);
  };

  // The default 1.5.110 takes this branch and 1.5.109 the other. Here the nodes precede the
  // attributes and three zero counts are written; the older layout has two and puts the resource
  // links last.
  if (v.newerThan(1, 5, 109)) {
    resources();
    nodes();
    b.U32(0).U32(0).U32(0);  // actions, triggers, trigger-action groups
    attributes();
    visuals();
    rootGroup();
    resourceLinks();
    nodeLinks();
  } else {
    resources();
    attributes();
    visuals();
    rootGroup();
    nodes();
    nodeLinks();
    b.U32(0);  // actions
    b.U32(0);  // triggers
    if (v.newerThan(1, 0, 811)) resourceLinks();
  }
  b.U32(static_cast<std::uint32_t>(plan.currentIndex));
  b.U32(0);  // no ray-tracing data
  b.U32(0);  // no published parameters
  if (v.newerThan(3, 0, 4)) b.U32(4).U32(0);
  // The two tests differ on purpose at 3.0.4 itself: that version gets the graph bytes but not the
  // section before them, which starts with 3.0.5.
  if (v.atLeast(3, 0, 4) && plan.graph) b.U8(0).U32(0);
  return b.Build();
}

}  // namespace kestrane::test
