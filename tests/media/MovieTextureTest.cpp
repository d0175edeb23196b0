/*
 * Tests how a movie texture reads its stream body, chooses a player, hands frames to a renderer,
 * answers property queries and turns a URL into a download. Bodies are put together byte by byte
 * and read through an in-memory reader whose version and format are set first, because the layout
 * depends on both. Results are then read from the texture, its player and the universe's media
 * lists. The fixture gives its tests an initialised universe, in which textures are created and
 * added before they read anything. Movies and GIFs are generated in memory, so no media files are
 * needed.
 */
#include "media/MovieTexture.h"

#include "media/GifPlayer.h"
#include "media/MediaPlayerTasks.h"
#include "media/MoviePlayer.h"
#include "platform/MonotonicClock.h"
#include "render/ImageGlRenderer.h"
#include "render/RecordingRenderer.h"
#include "tests/render/GlTestSupport.h"
#include "scene/SettingsGroup.h"
#include "world/Universe.h"
#include "world/UniverseRegistry.h"
#include "core/BinaryStream.h"
#include "tests/support/MediaBuilder.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace kestrane {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Least significant byte first: 0x80000000 is appended as 00 00 00 80.
void put32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF));
}

// The movie texture body of 4.5.0 in format 2: the texture body, the kind,
// from URL off, then the embedded bytes with their count.
Bytes embeddedBody(const char* source, int kind, const Bytes& media, std::int64_t count = -1) {
  // This single 0 is the object's body in format 2, an empty name; the source name that follows is
  // zero-terminated as well.
  Bytes b = {0};
  for (const char* p = source; *p != '\0'; ++p) b.push_back(static_cast<std::uint8_t>(*p));
  b.push_back(0);
  b.push_back(static_cast<std::uint8_t>(kind));
  b.push_back(0);
  // The default count of -1 writes the true size of the media. An explicit count is written as
  // given, so a test can make it disagree with the bytes that follow.
  put32(b, static_cast<std::uint32_t>(count >= 0 ? count : static_cast<std::int64_t>(media.size())));
  b.insert(b.end(), media.begin(), media.end());
  return b;
}

class MovieTextureTest : public ::testing::Test {
 protected:
  void SetUp() override { makeUniverse(universe); }

  // Fills an out parameter because the ASSERT macros only compile in functions returning void. A
  // failure here during SetUp keeps the test body from running, but when a test calls this itself,
  // only the helper is left early.
  static void makeUniverse(std::unique_ptr<Universe>& u) {
    u = std::make_unique<Universe>(false, false);
    ASSERT_EQ(u->Initialize(), kOk);
    auto* group = u->CreateVisual(kClassSettingsGroup);
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(u->registry()->AddRoot(static_cast<SettingsGroup*>(group)), 0);
  }

  // Uses EXPECT since a function that returns a value cannot use ASSERT. The cast relies on class
  // 128 creating a MovieTexture. Each texture goes in at position 0, also when one test makes
  // several in the same universe.
  static MovieTexture* make(Universe& u) {
    auto* texture = static_cast<MovieTexture*>(u.CreateResource(128));
    EXPECT_NE(texture, nullptr);
    EXPECT_TRUE(u.AddResourceAt(texture, 0));
    return texture;
  }

  // Reads a body as version 4.5.0, format 2, the form embeddedBody writes. outLeft receives the
  // unread byte count even if the read fails; 0 together with kOk means the body was consumed
  // exactly, so whatever followed it in a stream would still line up.
  static ResultCode read(MovieTexture* texture, const Bytes& body, std::int64_t* outLeft = nullptr) {
    MemoryStreamReader reader(body.data(), body.size());
    reader.setVersion(4, 5, 0, 0);
    reader.setFormat(2);
    const ResultCode result = texture->ReadBody(reader);
    if (outLeft != nullptr) *outLeft = reader.Remaining();
    return result;
  }

  std::unique_ptr<Universe> universe;
};

// Two 40 by 30 frames from different patterns, each shown for 10 hundredths of a second, which
// gives the 0.2 s the tests expect and puts the change of frame at 0.1 s.
Bytes twoFrameGif() {
  const auto a = test::gifPattern(40, 30, 0);
  const auto b = test::gifPattern(40, 30, 4);
  return test::makeAnimatedGif(40, 30, {{40, 30, a, 10}, {40, 30, b, 10}});
}

TEST_F(MovieTextureTest, EmbeddedGifPlaysAndSurvivesARoundTrip) {
  MovieTexture* texture = make(*universe);
  // Starts at -1 so that the 0 checked below can only have come from the reader.
  std::int64_t left = -1;
  ASSERT_EQ(read(texture, embeddedBody("anim.gif", 9, twoFrameGif()), &left), kOk);
  EXPECT_EQ(left, 0);
  ASSERT_NE(dynamic_cast<GifPlayer*>(texture->player()), nullptr);
  EXPECT_TRUE(texture->IsLoaded());
  EXPECT_TRUE(texture->IsReady());
  EXPECT_EQ(texture->GetInt(kPropertyMovieWidth, 0), 40);
  EXPECT_EQ(texture->GetInt(kPropertyMovieHeight, 0), 30);
  EXPECT_NEAR(texture->GetFloat(kPropertyMovieDuration, 0), 0.2f, 1e-5);
  EXPECT_EQ(texture->GetPixelFormat(), 2);

  // The writer needs the same version and format that read() sets, or the copy would be parsed by
  // the wrong layout.
  BinaryStreamWriter writer;
  writer.setVersion(4, 5, 0, 0);
  writer.setFormat(2);
  ASSERT_EQ(texture->WriteBody(writer), kOk);
  // A second universe has media lists of its own, so the lookups below cannot find the first
  // texture, which has the same source name.
  std::unique_ptr<Universe> other;
  makeUniverse(other);
  MovieTexture* copy = make(*other);
  ASSERT_EQ(read(copy, writer.bytes()), kOk);
  EXPECT_EQ(copy->mediaKind(), 9);
  ASSERT_NE(copy->player(), nullptr);
  EXPECT_EQ(copy->GetWidth(), 40);
  // The movie lists find it by its source.
  EXPECT_EQ(other->mediaLists()->findMovieTexture("anim.gif", true), copy);
  // With false the same name finds nothing; PropertyRules uses false to find a texture by its URL,
  // and this one was embedded.
  EXPECT_EQ(other->mediaLists()->findMovieTexture("anim.gif", false), nullptr);
}

TEST_F(MovieTextureTest, EmbeddedAviGivesSizeAndDuration) {
  // 24 frames at 12 per second make the 2 s checked below; the colours are red for the first part
  // and blue for the second.
  test::MovieRecipe recipe{"avi", "mpeg4", 320, 240, 24, 12, {200, 20, 20}, {20, 20, 200}};
  const Bytes avi = test::makeMovie(recipe);
  ASSERT_FALSE(avi.empty());
  MovieTexture* texture = make(*universe);
  ASSERT_EQ(read(texture, embeddedBody("clip.avi", 6, avi)), kOk);
  ASSERT_NE(dynamic_cast<MoviePlayer*>(texture->player()), nullptr);
  EXPECT_EQ(texture->GetInt(kPropertyMovieWidth, 0), 320);
  EXPECT_EQ(texture->GetInt(kPropertyMovieHeight, 0), 240);
  EXPECT_NEAR(texture->GetFloat(kPropertyMovieDuration, 0), 2.0f, 0.1f);
  // The player's frame is larger than the movie: 320 by 240 becomes 512 by 256, the next powers of
  // two, while the width and height properties keep reporting the movie's own size.
  EXPECT_EQ(texture->player()->GetFrameWidth(), 512);
  EXPECT_EQ(texture->player()->GetFrameHeight(), 256);
  texture->StartMedia();
  EXPECT_TRUE(texture->player()->IsPlaying());
  texture->PauseMedia();
  EXPECT_FALSE(texture->player()->IsPlaying());
  // Unload drops the player, and the width then reads 0 instead of keeping the last movie's 320.
  texture->Unload();
  EXPECT_EQ(texture->player(), nullptr);
  EXPECT_EQ(texture->GetInt(kPropertyMovieWidth, 0), 0);
}

TEST_F(MovieTextureTest, BadEmbeddedMediaIsRefusedOrLeftEmpty) {
  // One texture takes all the reads in turn, so this also covers reading again after a refusal.
  MovieTexture* texture = make(*universe);
  const Bytes gif = twoFrameGif();
  // A count beyond the bytes left, or negative.
  EXPECT_EQ(read(texture, embeddedBody("a.gif", 9, gif, static_cast<std::int64_t>(gif.size()) + 1)),
            kReadFailed);
  // The value is positive as a 64-bit count, so embeddedBody writes it unchanged; its top bit
  // makes it negative when taken as a signed 32-bit number.
  EXPECT_EQ(read(texture, embeddedBody("a.gif", 9, gif, 0x80000000u)), kReadFailed);
  EXPECT_EQ(texture->player(), nullptr);
  // Bytes that are no movie: read, nothing plays.
  const Bytes junk(64, 0x5A);
  std::int64_t left = -1;
  // Unplayable media is not a read error. The 64 bytes are still consumed, so the rest of a stream
  // could be read after them.
  EXPECT_EQ(read(texture, embeddedBody("a.avi", 6, junk), &left), kOk);
  EXPECT_EQ(left, 0);
  EXPECT_EQ(texture->player(), nullptr);
  // A kind over 9 counts as none.
  EXPECT_EQ(read(texture, embeddedBody("a.gif", 10, gif)), kOk);
  EXPECT_EQ(texture->mediaKind(), 0);
}

TEST_F(MovieTextureTest, FramesUploadOnlyWhenNew) {
  MovieTexture* texture = make(*universe);
  ASSERT_EQ(read(texture, embeddedBody("anim.gif", 9, twoFrameGif())), kOk);
  RecordingRenderer software;
  // The first bind creates the texture. The second shows the same frame, so it binds again without
  // creating or updating anything.
  EXPECT_TRUE(texture->Bind(software, 0));
  EXPECT_TRUE(texture->Bind(software, 1));
  EXPECT_EQ(software.countOf("CreateBgrTexture2"), 1);
  EXPECT_EQ(software.countOf("UpdateBgrTexture"), 0);
  // 0.15 s lies past the first frame's 0.1 s, so the second frame becomes current. Of the two
  // binds that follow, only the first has something new to upload.
  texture->player()->SetTime(0.15f);
  EXPECT_TRUE(texture->Bind(software, 0));
  EXPECT_TRUE(texture->Bind(software, 0));
  EXPECT_EQ(software.countOf("UpdateBgrTexture"), 1);
  EXPECT_EQ(software.countOf("BindTexture"), 4);
  // A renderer that has not seen the texture needs its own creation, and one that reports hardware
  // acceleration gets it through CreateBgrTexture rather than CreateBgrTexture2.
  RecordingRenderer accelerated;
  accelerated.SetAnswer("IsHardwareAccelerated", 1);
  EXPECT_TRUE(texture->Bind(accelerated, 0));
  EXPECT_EQ(accelerated.countOf("CreateBgrTexture"), 1);
  // Without a body there is no player and so no frame to bind.
  MovieTexture* empty = make(*universe);
  EXPECT_FALSE(empty->Bind(software, 0));
}

// The texture's level 0 as RGB bytes, as llvmpipe holds it.
Bytes readBack(int name, int width, int height) {
  // Widening before the multiplication keeps the product out of int arithmetic.
  Bytes rgb(static_cast<std::size_t>(width) * height * 3, 0);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(name));
  // Rows must be packed tightly to match the buffer's size. With OpenGL's default alignment of 4,
  // a width whose row is not a multiple of 4 bytes would be padded and written past the end.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
  return rgb;
}

// Every texel equals the frame's pixel with red and blue swapped back.
::testing::AssertionResult equalsFrameAsRgb(const Bytes& rgb, const std::uint8_t* bgr) {
  // The length comes from rgb alone, so bgr must point to at least as many bytes, with no padding
  // between rows. The message names the first texel that differs: i = 6 is texel 2.
  for (std::size_t i = 0; i < rgb.size(); i += 3) {
    if (rgb[i] != bgr[i + 2] || rgb[i + 1] != bgr[i + 1] || rgb[i + 2] != bgr[i]) {
      return ::testing::AssertionFailure() << "texel " << i / 3 << " differs";
    }
  }
  return ::testing::AssertionSuccess();
}

TEST_F(MovieTextureTest, LlvmpipeHoldsEachNewFrameAsUploaded) {
  KESTRANE_REQUIRE_GL();
  test::MovieRecipe recipe{"avi", "mpeg4", 320, 240, 24, 12, {200, 20, 20}, {20, 20, 200}};
  // In a flat picture, a shifted or mirrored upload would compare equal to the frame; with
  // distinct texels it does not.
  recipe.detailed = true;  // every texel its own value
  MovieTexture* texture = make(*universe);
  ASSERT_EQ(read(texture, embeddedBody("clip.avi", 6, test::makeMovie(recipe))), kOk);
  MediaPlayer* player = texture->player();
  ASSERT_NE(player, nullptr);
  ImageGlRenderer device;
  ASSERT_EQ(device.Create(8, 8, nullptr, nullptr), kOk);
  // Bind and the direct GL calls below work on the current context, so this has to come first.
  ASSERT_EQ(device.MakeCurrent(), kOk);
  // The player's enlarged frame size, not the movie's 320 by 240, is the size of the texture and
  // of the buffer read back.
  const int width = player->GetFrameWidth();
  const int height = player->GetFrameHeight();
  ASSERT_TRUE(texture->Bind(device, 0));
  const int name = texture->GetGlName(false, 0);
  ASSERT_GT(name, 0);
  GLint side = 0;
  // Queries whatever is bound to GL_TEXTURE_2D, so it relies on Bind having left this texture
  // bound.
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &side);
  EXPECT_EQ(side, width);
  EXPECT_TRUE(equalsFrameAsRgb(readBack(name, width, height), player->GetFrameBits()));
  // A later frame replaces the texels in the same name.
  player->SetTime(1.5f);
  ASSERT_TRUE(texture->Bind(device, 0));
  EXPECT_EQ(texture->GetGlName(false, 0), name);
  const Bytes later = readBack(name, width, height);
  EXPECT_TRUE(equalsFrameAsRgb(later, player->GetFrameBits()));
  // Byte offset of the centre texel, three bytes each: (128 * 512 + 256) * 3 = 197376 for a 512 by
  // 256 frame. The read-back is RGB, so offset 0 is red and offset 2 is blue.
  const std::size_t centre = (static_cast<std::size_t>(height / 2) * width + width / 2) * 3;
  EXPECT_GT(later[centre + 2], later[centre]) << "the second colour is blue";
  // Done while the device still exists and is current. The fixture's universe outlives this local
  // device.
  texture->Unload();
}

TEST_F(MovieTextureTest, PropertyRules) {
  MovieTexture* texture = make(*universe);
  struct Row {
    PropertyId id;
    bool writable;
    bool second;
    ValueType type;
  };
  // These answers hold while from URL is off, as it is on a new texture; the lines after the loop
  // turn it on.
  for (const Row& row : {Row{10210000, true, true, ValueType::kString},
                         Row{10210002, false, false, ValueType::kInt},
                         Row{10210003, false, false, ValueType::kInt},
                         Row{10210004, false, false, ValueType::kFloat},
                         Row{10210005, true, false, ValueType::kBool},
                         Row{10210006, true, false, ValueType::kInt},
                         Row{10210007, true, true, ValueType::kBool},
                         Row{10210008, false, true, ValueType::kString}}) {
    EXPECT_EQ(texture->IsPropertyWritable(row.id), row.writable) << row.id;
    EXPECT_EQ(texture->SecondPropertyTest(row.id), row.second) << row.id;
    EXPECT_EQ(texture->PropertyType(row.id), row.type) << row.id;
  }
  // Switching to from URL swaps which of the two strings can be written: 10210000 becomes
  // read-only and 10210008 writable.
  texture->setFromUrl(true);
  EXPECT_FALSE(texture->IsPropertyWritable(10210000));
  EXPECT_TRUE(texture->IsPropertyWritable(10210008));
  // Setting the URL is enough for the media lists to find the texture by it; nothing has been
  // prepared or downloaded.
  texture->setUrl("movies/clip.avi");
  EXPECT_STREQ(texture->url(), "movies/clip.avi");
  EXPECT_EQ(universe->mediaLists()->findMovieTexture("movies/clip.avi", false), texture);
}

// --- older stream forms ----------------------------------------------------------------------

Bytes text(const char* t) {
  Bytes b(t, t + std::strlen(t));
  b.push_back(0);
  return b;
}

// In the lists passed here, Bytes{0} is one byte of value 0 and not an empty vector, because
// braces choose the element list.
Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

Bytes count32(std::size_t n) {
  Bytes b;
  put32(b, static_cast<std::uint32_t>(n));
  return b;
}

// One old body and the state it should leave behind. When result is not kOk, the fields after it
// are not checked.
struct OldFormCase {
  const char* name;
  std::int16_t build;  // of 1.0.x
  int format;
  Bytes body;          // after the object's own body
  ResultCode result;
  bool fromUrl;
  const char* url;     // null: none
  const char* source;
  int kind;
  bool plays;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name; without it the
// struct would be dumped as raw bytes.
void PrintTo(const OldFormCase& c, std::ostream* os) { *os << c.name; }

// Adds parameters to a fixture that already derives from Test, which is why it uses
// WithParamInterface; TestWithParam would bring in a second Test base.
class MovieOldFormTest : public MovieTextureTest, public testing::WithParamInterface<OldFormCase> {};

TEST_P(MovieOldFormTest, ReadsAsItsVersionWrote) {
  const OldFormCase& c = GetParam();
  MovieTexture* texture = make(*universe);
  // The object's body: no name, and in format 1 one more byte.
  const Bytes body = join({c.format == 1 ? Bytes{0, 0} : Bytes{0}, c.body});
  MemoryStreamReader reader(body.data(), body.size());
  reader.setVersion(1, 0, c.build, 0);
  reader.setFormat(c.format);
  EXPECT_EQ(texture->ReadBody(reader), c.result);
  // A refused body is judged by its result alone.
  if (c.result != kOk) return;
  EXPECT_EQ(reader.Remaining(), 0);
  EXPECT_EQ(texture->fromUrl(), c.fromUrl);
  // EXPECT_STREQ takes two nulls as equal but null and an empty string as different, so a null in
  // the table demands that none was set.
  EXPECT_STREQ(texture->url(), c.url);
  EXPECT_STREQ(texture->source(), c.source);
  EXPECT_EQ(texture->mediaKind(), c.kind);
  EXPECT_EQ(texture->player() != nullptr, c.plays);
}

// Built once on first use and shared, since several table rows need the same bytes and their exact
// count. Being local to the function, it is ready whenever the table is evaluated.
const Bytes& smallAvi() {
  static const Bytes avi = [] {
    test::MovieRecipe recipe{"avi", "mpeg4", 64, 48, 6, 12, {200, 20, 20}, {20, 20, 200}};
    return test::makeMovie(recipe);
  }();
  return avi;
}

// The source comes from the last part of a URL unless a format 1 body carries its own. A URL
// leaves the kind at 0 on reading, while an embedded body takes it from the extension, whatever
// its case: .AVI gives 6, and .mov gives 5 even with no bytes behind it. In the 831 form the order
// is flag, count, extension, bytes, so a body ending after the count fails for lack of an
// extension.
INSTANTIATE_TEST_SUITE_P(
    Versions, MovieOldFormTest,
    testing::Values(
        // Up to 1.0.819: format 2 carries only a URL, which turns from-URL on.
        OldFormCase{"v819Url", 819, 2, text("http://example.com/films/clip.mov"), kOk, true,
                    "http://example.com/films/clip.mov", "clip.mov", 0, false},
        // Format 1 bodies carry the source name and nothing more then.
        OldFormCase{"v819Format1", 819, 1, text("old.mov"), kOk, false, nullptr, "old.mov", 0,
                    false},
        OldFormCase{"v819CutUrl", 819, 2, Bytes{'h', 't'}, kReadFailed, false, nullptr, nullptr,
                    0, false},
        // Up to 1.0.831: from URL, then the URL or the embedded bytes with
        // their extension; no kind byte.
        OldFormCase{"v831Url", 831, 2, join({Bytes{1}, text("movies/a.mpg")}), kOk, true,
                    "movies/a.mpg", "a.mpg", 0, false},
        OldFormCase{"v831Format1", 831, 1,
                    join({text("clip.mov"), Bytes{0}, text("http://example.com/b.avi")}), kOk,
                    false, "http://example.com/b.avi", "clip.mov", 0, false},
        OldFormCase{"v831EmbeddedAvi", 831, 2,
                    join({Bytes{0}, count32(smallAvi().size()), text(".AVI"), smallAvi()}), kOk,
                    false, nullptr, nullptr, 6, true},
        // ".gif" was not one of that version's extensions: nothing plays.
        OldFormCase{"v831EmbeddedGifExtension", 831, 2,
                    join({Bytes{0}, count32(smallAvi().size()), text(".gif"), smallAvi()}), kOk,
                    false, nullptr, nullptr, 0, false},
        OldFormCase{"v831NothingEmbedded", 831, 2, join({Bytes{0}, count32(0), text(".mov")}),
                    kOk, false, nullptr, nullptr, 5, false},
        OldFormCase{"v831CountPastTheEnd", 831, 2,
                    join({Bytes{0}, count32(smallAvi().size() + 1), text(".avi"), smallAvi()}),
                    kReadFailed, false, nullptr, nullptr, 0, false},
        OldFormCase{"v831NoExtension", 831, 2, join({Bytes{0}, count32(4)}), kReadFailed, false,
                    nullptr, nullptr, 0, false}),
    [](const testing::TestParamInfo<OldFormCase>& info) { return std::string(info.param.name); });

// --- the per-frame media task ----------------------------------------------------------------

TEST_F(MovieTextureTest, TheMediaTaskMovesPlayingMovies) {
  platform::ManualClock clock{1000};
  // The clock pointer is process-wide, so it is cleared again at the end, before the local clock
  // goes out of scope.
  platform::SetMonotonicClock(&clock);
  test::MovieRecipe recipe{"avi", "mpeg4", 64, 48, 24, 12, {200, 20, 20}, {20, 20, 200}};
  MovieTexture* texture = make(*universe);
  ASSERT_EQ(read(texture, embeddedBody("clip.avi", 6, test::makeMovie(recipe))), kOk);
  ASSERT_NE(texture->player(), nullptr);
  // The serial changes when the player moves to another frame, which makes movement visible
  // without comparing pixels.
  const std::uint32_t first = texture->player()->GetFrameSerial();
  // Stopped: the task leaves the frame alone.
  clock.Advance(1500);
  MediaPlayerTasks::Shared().UpdatePlayers(*universe->mediaLists());
  EXPECT_EQ(texture->player()->GetFrameSerial(), first);
  // Only time after the start should count: the next 1500 ms fall inside the 2 s movie, so a later
  // frame is due.
  texture->StartMedia();
  clock.Advance(1500);
  MediaPlayerTasks::Shared().UpdatePlayers(*universe->mediaLists());
  EXPECT_NE(texture->player()->GetFrameSerial(), first);
  texture->Unload();
  platform::SetMonotonicClock(nullptr);
}

// Every kind goes through the browser's download, named as image textures
// are: http, https and relative names, file: only for a file: stream, and
// only the kinds' extensions.
TEST_F(MovieTextureTest, UrlsBecomeDownloadsUnderThePictureRules) {
  struct Row {
    const char* url;
    const char* base;
    const char* resolved;  // null: refused with kFailed before any download
    int kind;
  } rows[] = {
      {"clip.mov", "http://example.com/w/a.kvs", "http://example.com/w/clip.mov", 5},
      {"anim.gif", "http://example.com/w/a.kvs", "http://example.com/w/anim.gif", 9},
      {"https://cdn.example/f/c.MPEG", "http://example.com/a.kvs", "https://cdn.example/f/c.MPEG", 7},
      {"clip.avi", "file:///tmp/w/a.kvs", "file:///tmp/w/clip.avi", 6},
      {"file:///tmp/w/clip.avi", "file:///tmp/w/a.kvs", "file:///tmp/w/clip.avi", 6},
      {"file:///etc/clip.avi", "http://example.com/a.kvs", nullptr, 6},
      {"javascript:alert(1)//.mov", "http://example.com/a.kvs", nullptr, 5},
      {"data:video/avi;base64,AAAA.avi", "http://example.com/a.kvs", nullptr, 6},
      {"clip.txt", "http://example.com/a.kvs", nullptr, 0},
      {"clip.m", "http://example.com/a.kvs", nullptr, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url);
    MovieTexture* texture = make(*universe);
    texture->setBaseUrl(row.base);
    texture->setFromUrl(true);
    texture->setUrl(row.url);
    // The result is checked only for refused rows. The kind is checked for all of them, and it
    // follows the extension even when the address itself is refused, as the file: and data: rows
    // show.
    const int result = texture->Prepare();
    EXPECT_EQ(texture->mediaKind(), row.kind);
    if (row.resolved == nullptr) {
      EXPECT_EQ(result, kFailed);
      EXPECT_EQ(texture->resolvedUrl(), nullptr);
      EXPECT_EQ(texture->downloadState(), MovieTexture::kIdle);
    } else {
      EXPECT_STREQ(texture->resolvedUrl(), row.resolved);
    }
    // Even an accepted URL has no player yet, as Prepare does not wait for the movie.
    EXPECT_EQ(texture->player(), nullptr);
  }
}

// Needs no universe, since the kind depends on the name alone.
TEST(MovieKindTest, WholeExtensionsOnly) {
  MovieTexture texture;
  EXPECT_EQ(texture.MediaKindFromExtension("a.MPEG"), kOk);
  EXPECT_EQ(texture.mediaKind(), 7);
  // Beginnings of known extensions do not match, nor do unknown or absent ones, and a failed
  // lookup leaves the earlier kind 7 in place.
  for (const char* name : {"a.m", "a.mp", "a.png", "noext"}) {
    EXPECT_EQ(texture.MediaKindFromExtension(name), kFailed) << name;
    EXPECT_EQ(texture.mediaKind(), 7) << name;
  }
}

}  // namespace
}  // namespace kestrane
