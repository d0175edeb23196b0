// Movie and text textures end to end through kvs-host: a stream of three
// boxes whose materials carry a movie texture named by a relative URL (an
// AVI beside the stream, which the browser fetches), a movie texture with a
// GIF embedded in the stream, and a text texture. The page reads the movie's
// size and duration, and the snapshot shows the movie's and the GIF's first
// colours and the white text.
#include "media/MovieTexture.h"
#include "media/TextTexture.h"

#include "scene/BoxShape.h"
#include "scene/Camera.h"
#include "scene/GroupComponent.h"
#include "scene/Light.h"
#include "scene/Material.h"
#include "scene/MeshNode.h"
#include "scene/PointLight.h"
#include "scene/SettingsGroup.h"
#include "scene/Transform.h"
#include "tests/support/KvsHostProcess.h"
#include "tests/support/MediaBuilder.h"
#include "world/Universe.h"
#include "world/UniverseRegistry.h"
#include "core/BinaryStream.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <string>
#include <vector>

namespace kestrane::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kMovieFirst[3] = {210, 30, 30};  // red, then blue
constexpr std::uint8_t kMovieSecond[3] = {30, 30, 210};

Bytes clipAvi() {
  MovieRecipe recipe{"avi", "mpeg4", 320, 240, 50, 25, {}, {}};
  std::memcpy(recipe.first, kMovieFirst, 3);
  std::memcpy(recipe.second, kMovieSecond, 3);
  return makeMovie(recipe);
}

// Green, then blue (palette entries 2 and 3).
Bytes greenThenBlueGif() {
  return makeAnimatedGif(16, 16, {{16, 16, GifIndexes(16 * 16, 2), 50},
                                  {16, 16, GifIndexes(16 * 16, 3), 50}});
}

// The movie texture body of 4.5.0 in format 2 that embeds the bytes: so the
// texture keeps them and the written stream carries them.
bool embed(MovieTexture* texture, const char* source, int kind, const Bytes& media) {
  BinaryStreamWriter body;
  body.setVersion(4, 5, 0, 0);
  body.setFormat(2);
  (void)body.WriteBool(false);  // no name, no custom properties
  (void)body.WriteString(source);
  (void)body.WriteSizedInt(10, static_cast<std::uint32_t>(kind));
  (void)body.WriteBool(false);
  (void)body.WriteInt32(static_cast<std::int32_t>(media.size()));
  (void)body.WriteBytes(media.data(), media.size());
  MemoryStreamReader reader(body.bytes().data(), body.bytes().size());
  reader.setVersion(4, 5, 0, 0);
  reader.setFormat(2);
  return texture->ReadBody(reader) == kOk && texture->player() != nullptr;
}

// Three white boxes left to right under a camera and a light, textured by
// a movie from a URL, an embedded GIF and a text.
Bytes threeBoxes() {
  Universe universe(false, false);
  if (universe.Initialize() != kOk) return {};
  auto* root = static_cast<SettingsGroup*>(universe.CreateVisual(kClassSettingsGroup));
  const int source = universe.registry()->AddRoot(root);
  const auto place = [&](float x, float z) {
    auto* t = static_cast<Transform*>(universe.CreateAttribute(kClassTransform));
    t->SetPositionXyz(x, 0.0f, z);
    universe.AddAttributeAt(t, source);
    return t;
  };
  const auto visual = [&](ClassCode code, const char* name, Transform* t) {
    auto* node = static_cast<SpatialNode*>(universe.CreateVisual(code));
    node->SetName(name);
    node->SetTransform(t);
    universe.AddVisualAt(node, source);
    root->AppendChild(node, nullptr);
    return node;
  };
  root->SetTransform(place(0.0f, 0.0f));
  auto* component = static_cast<GroupComponent*>(universe.CreateResource(kClassGroupComponent));
  universe.AddResourceAt(component, source);
  root->attachComponent(component);
  auto* camera = static_cast<Camera*>(visual(kClassCamera, "Camera", place(0.0f, 9.0f)));
  camera->SetBackgroundColor(0.2f, 0.2f, 0.2f);
  camera->SetRenderMode(0);
  auto* light = static_cast<Light*>(visual(kClassPointLight, "Light", place(0.0f, 8.0f)));
  light->SetIntensity(1.0f);
  light->SetOn(true);
  auto* box = static_cast<BoxShape*>(universe.CreateResource(kClassBoxShape));
  box->SetName("Box");
  box->SetTexCoordMode(Shape::kTexCoordsAuto);
  universe.AddResourceAt(box, source);

  auto* movie = static_cast<MovieTexture*>(universe.CreateResource(kClassMovieTextureClass));
  movie->SetName("Clip");
  universe.AddResourceAt(movie, source);
  movie->setFromUrl(true);
  movie->setUrl("clip.avi");
  auto* gif = static_cast<MovieTexture*>(universe.CreateResource(kClassMovieTextureClass));
  gif->SetName("Anim");
  universe.AddResourceAt(gif, source);
  if (!embed(gif, "anim.gif", 9, greenThenBlueGif())) return {};
  auto* text = static_cast<TextTexture*>(universe.CreateResource(kClassTextTextureClass));
  text->SetName("Caption");
  universe.AddResourceAt(text, source);
  text->setText("HI");
  text->setPointSize(48);
  text->setStyle(2);  // bold: thick strokes

  const struct {
    const char* node;
    float x;
    Texture* texture;
  } boxes[] = {{"Left", -3.0f, movie}, {"Middle", 0.0f, gif}, {"Right", 3.0f, text}};
  for (const auto& entry : boxes) {
    auto* material = static_cast<Material*>(universe.CreateAttribute(kClassMaterial));
    material->SetName(entry.node);
    (void)material->SetMainColor(RgbaColor(1.0f, 1.0f, 1.0f, 1.0f));
    (void)material->SetEmissiveFraction(0.6f);
    material->AttachTexture(entry.texture);
    universe.AddAttributeAt(material, source);
    Transform* t = place(entry.x, 0.0f);
    t->SetScale(Vector3{2.0f, 2.0f, 2.0f});
    auto* mesh = static_cast<MeshNode*>(visual(kClassMeshNode, entry.node, t));
    mesh->SetGeometry(box);
    mesh->SetMaterial(material, false);
  }
  Bytes stream = packedStreamOf(universe);
  universe.Teardown();
  return stream;
}

Bytes readPng(const std::string& path, int* width) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  image.format = PNG_FORMAT_RGB;
  Bytes pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
  *width = static_cast<int>(image.width);
  return pixels;
}

class MovieTextureKvsHostTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    const Bytes avi = clipAvi();
    const Bytes stream = threeBoxes();
    if (avi.empty() || stream.empty()) return;
    writeScratchFile("clip.avi", avi);
    const std::string path = writeScratchFile("movies.kvs", stream);
    sSnapshot = scratchFolder() + "/movies.png";
    sLines = runKvsHostScript(KVS_HOST_PATH, path,
                              {"frames 5", "get Left.Texture_ZPID_10210002",
                               "get Left.Texture_ZPID_10210003", "get Left.Texture_ZPID_10210004",
                               "get Middle.Texture_ZPID_10210002", "snapshot " + sSnapshot},
                              &sStatus);
  }

  // The colour at a pixel of the 160 x 120 snapshot, from the top left.
  static const std::uint8_t* at(const Bytes& pixels, int width, int x, int y) {
    return &pixels[(static_cast<std::size_t>(y) * width + x) * 3];
  }

  static Lines sLines;
  static int sStatus;
  static std::string sSnapshot;
};

Lines MovieTextureKvsHostTest::sLines;
int MovieTextureKvsHostTest::sStatus = -1;
std::string MovieTextureKvsHostTest::sSnapshot;

TEST_F(MovieTextureKvsHostTest, PageReadsTheFetchedMoviesSizeAndDuration) {
  ASSERT_EQ(sStatus, 0);
  const Lines results = linesStartingWith(sLines, "result ");
  ASSERT_EQ(results.size(), 4u) << testing::PrintToString(sLines);
  EXPECT_EQ(results[0], "result Left.Texture_ZPID_10210002 = 320");
  EXPECT_EQ(results[1], "result Left.Texture_ZPID_10210003 = 240");
  EXPECT_EQ(results[2], "result Left.Texture_ZPID_10210004 = 2.00");
  EXPECT_EQ(results[3], "result Middle.Texture_ZPID_10210002 = 16");
}

TEST_F(MovieTextureKvsHostTest, SnapshotShowsTheFirstColoursAndTheWhiteText) {
  ASSERT_EQ(sStatus, 0);
  int width = 0;
  const Bytes pixels = readPng(sSnapshot, &width);
  ASSERT_EQ(width, 160) << testing::PrintToString(sLines);
  // The movie's first colour, red; the GIF's first frame, green.
  const std::uint8_t* movie = at(pixels, width, 44, 60);
  EXPECT_GT(movie[0], 2 * movie[1]) << int(movie[0]) << "," << int(movie[1]) << "," << int(movie[2]);
  EXPECT_GT(movie[0], 2 * movie[2]);
  const std::uint8_t* gif = at(pixels, width, 80, 60);
  EXPECT_GT(gif[1], 2 * gif[0]) << int(gif[0]) << "," << int(gif[1]) << "," << int(gif[2]);
  EXPECT_GT(gif[1], 2 * gif[2]);
  // The text's box: white ink on dark paper.
  int white = 0;
  int dark = 0;
  for (int y = 48; y < 72; ++y) {
    for (int x = 104; x < 128; ++x) {
      const std::uint8_t* p = at(pixels, width, x, y);
      if (p[0] > 200 && p[1] > 200 && p[2] > 200) ++white;
      if (p[0] < 80 && p[1] < 80 && p[2] < 80) ++dark;
    }
  }
  EXPECT_GT(white, 10);
  EXPECT_GT(dark, 10);
}

}  // namespace
}  // namespace kestrane::test
