// 3D text end to end: a stream with an extruded "AB" on a mesh node tilted
// back about x, played by kvs-host. The snapshot shows both letters, the top
// side of the B between its front face and a depth of 0.5 em, and nothing
// beyond that depth.
#include "core/ClassCode.h"
#include "core/Rotation.h"
#include "scene/Camera.h"
#include "scene/FontOutline.h"
#include "scene/GroupComponent.h"
#include "scene/Material.h"
#include "scene/MeshNode.h"
#include "scene/SettingsGroup.h"
#include "scene/TextShape.h"
#include "scene/Transform.h"
#include "tests/support/KvsHostProcess.h"
#include "world/Universe.h"
#include "world/UniverseRegistry.h"

#include <gtest/gtest.h>

#include <png.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace kestrane {
namespace {

using test::CommandOutcome;
using test::runCommand;
using test::scratchFolder;
using test::writeScratchFile;

constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr float kTilt = 0.6f;  // radians about x: the top of the text leans back

using Pixel = std::pair<int, int>;  // column, row from the top

// Where the snapshot must show text and where it must not, as points in the
// text's own frame.
struct Probes {
  Vector3 letterA;    // inside a front triangle of A
  Vector3 letterB;    // inside a front triangle of B
  Vector3 topOfB;     // on the top side of B's flat top, 0.25 em deep
  Vector3 beyondB;    // behind that top, 1 em deep: past the back face
};

// The centroid of the largest front triangle (all corners at z = 0) whose
// corners lie on the side of x = split asked for.
bool largestFrontTriangle(const TextShape& shape, float split, bool right, Vector3* out) {
  float best = 0.0f;
  for (int t = 0; t < shape.triangleCount(); ++t) {
    Vector3 p[3];
    bool keep = true;
    for (int c = 0; c < 3; ++c) {
      shape.GetVertexPosition(shape.triangles()[t].v[c], &p[c]);
      keep = keep && p[c].z == 0.0f && ((p[c].x > split) == right);
    }
    if (!keep) continue;
    const Vector3 a = p[1].minus(p[0]);
    const Vector3 b = p[2].minus(p[0]);
    const float area = std::fabs(a.x * b.y - a.y * b.x);
    if (area > best) {
      best = area;
      *out = p[0].plus(p[1]).plus(p[2]).times(1.0f / 3.0f);
    }
  }
  return best > 0.0f;
}

class TextWorld {
 public:
  TextWorld() : mUniverse(false, false) { (void)mUniverse.Initialize(); }
  ~TextWorld() { mUniverse.Teardown(); }

  ObjectBase* attribute(ClassCode code, const char* name) {
    ObjectBase* object = mUniverse.CreateAttribute(code);
    object->SetName(name);
    mUniverse.AddAttributeAt(object, mSource);
    return object;
  }
  ObjectBase* resource(ClassCode code, const char* name) {
    ObjectBase* object = mUniverse.CreateResource(code);
    object->SetName(name);
    mUniverse.AddResourceAt(object, mSource);
    return object;
  }
  Transform* place(const char* name, float x, float y, float z) {
    auto* transform = static_cast<Transform*>(attribute(kClassTransform, name));
    transform->SetPositionXyz(x, y, z);
    return transform;
  }
  SpatialNode* visual(ClassCode code, const char* name, Transform* transform) {
    auto* node = static_cast<SpatialNode*>(mUniverse.CreateVisual(code));
    node->SetName(name);
    node->SetTransform(transform);
    mUniverse.AddVisualAt(node, mSource);
    mRoot->AppendChild(node, nullptr);
    return node;
  }

  // The world, and the probes' pixels in a snapshot of it.
  bool build(std::string* problem, std::vector<Pixel>* inked, std::vector<Pixel>* empty) {
    mRoot = static_cast<SettingsGroup*>(mUniverse.CreateVisual(kClassSettingsGroup));
    mSource = mUniverse.registry()->AddRoot(mRoot);
    if (mSource < 0) return false;
    mRoot->SetTransform(place(nullptr, 0.0f, 0.0f, 0.0f));
    mRoot->attachComponent(static_cast<GroupComponent*>(resource(kClassGroupComponent, nullptr)));
    auto* camera = static_cast<Camera*>(visual(kClassCamera, "Eye", place("Eye", 0.0f, 0.0f, 4.0f)));
    camera->SetBackgroundColor(0.0f, 0.0f, 0.0f);
    camera->SetRenderMode(0);
    camera->SetOrthographic(true);
    camera->SetViewHeight(1.6f);  // the text fills two thirds of the view's width

    auto* text = static_cast<TextShape*>(resource(kClassTextShape, "TitleText"));
    if (text->SetText("AB") != kOk) return false;
    text->SetExtruded(true);
    auto* material = static_cast<Material*>(attribute(kClassMaterial, "Title"));
    (void)material->SetMainColor({1.0f, 0.0f, 0.0f, 1.0f});
    (void)material->SetEmissiveFraction(1.0f);
    Transform* tilted = place("Title", -0.7f, -0.3f, 0.0f);
    Rotation rotation;
    rotation.SetEulerAngles(kTilt, 0.0f, 0.0f);
    tilted->SetOrientation(rotation);
    auto* mesh = static_cast<MeshNode*>(visual(kClassMeshNode, "Title", tilted));
    mesh->SetGeometry(text);
    mesh->SetMaterial(material, false);

    Probes probes;
    if (!findProbes(*text, &probes, problem)) return false;
    const PixelRect viewport{0, 0, kWidth, kHeight};
    auto project = [&](const Vector3& local, std::vector<Pixel>* into) {
      Vector3 world = local;
      tilted->TransformPoint(&world);
      Vector3 pixel;
      if (!camera->WorldToPixel(world, viewport, &pixel)) return false;
      into->push_back({static_cast<int>(pixel.x), kHeight - 1 - static_cast<int>(pixel.y)});
      return true;
    };
    return project(probes.letterA, inked) && project(probes.letterB, inked) && project(probes.topOfB, inked) &&
           project(probes.beyondB, empty);
  }

  Universe& universe() { return mUniverse; }

 private:
  static bool findProbes(TextShape& text, Probes* out, std::string* problem) {
    FontOutline font;
    if (font.CreateFont(nullptr, 0, 2048) != kOk) {
      *problem = "no font";
      return false;
    }
    OutlineContourSet a;
    font.GetGlyph('A', 1.0f / 2048.0f, &a);
    font.DeleteFont();
    const float split = a.advance().x;
    // The count is read through the change protocol, which builds the mesh.
    if (text.GetInt(kPropertyShapeVertexCount, 0) == 0 || !largestFrontTriangle(text, split, false, &out->letterA) ||
        !largestFrontTriangle(text, split, true, &out->letterB)) {
      *problem = "no front triangles for A and B";
      return false;
    }
    // B's flat top: the front vertices of B at its greatest height.
    float top = -1.0f;
    for (int v = 0; v < text.vertexCount(); ++v) {
      Vector3 p;
      text.GetVertexPosition(v, &p);
      if (p.z == 0.0f && p.x > split) top = std::max(top, p.y);
    }
    float left = 1e9f;
    float right = -1e9f;
    for (int v = 0; v < text.vertexCount(); ++v) {
      Vector3 p;
      text.GetVertexPosition(v, &p);
      if (p.z != 0.0f || p.x <= split || p.y < top - 1e-4f) continue;
      left = std::min(left, p.x);
      right = std::max(right, p.x);
    }
    if (!(right - left > 0.1f)) {
      *problem = "this font's B has no flat top";
      return false;
    }
    const float middle = (left + right) / 2.0f;
    out->topOfB = {middle, top, -0.25f};
    out->beyondB = {middle, top, -1.0f};
    return true;
  }

  Universe mUniverse;
  SettingsGroup* mRoot = nullptr;
  int mSource = -1;
};

std::vector<std::uint8_t> readPng(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
  if (image.width != kWidth || image.height != kHeight) return {};
  return pixels;
}

// The brightest red within one pixel of p.
int brightestRedNear(const std::vector<std::uint8_t>& pixels, const Pixel& p) {
  int best = 0;
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      const int x = p.first + dx;
      const int y = p.second + dy;
      if (x < 0 || y < 0 || x >= kWidth || y >= kHeight) continue;
      best = std::max<int>(best, pixels[static_cast<std::size_t>(y * kWidth + x) * 3]);
    }
  }
  return best;
}

TEST(TextKvsHostTest, TheSnapshotShowsTheExtrudedLetters) {
  std::vector<Pixel> inked;
  std::vector<Pixel> empty;
  std::string stream;
  {
    TextWorld world;
    std::string problem;
    ASSERT_TRUE(world.build(&problem, &inked, &empty)) << problem;
    stream = writeScratchFile("extruded_text.kvs", test::packedStreamOf(world.universe()));
  }
  const std::string png = scratchFolder() + "/extruded_text.png";
  const CommandOutcome result = runCommand(std::string(KVS_HOST_PATH) +
                                           " --virtual-time --size 160x120 --frames 3 --snapshot " + png + " " + stream);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, "loaded\n");
  const std::vector<std::uint8_t> pixels = readPng(png);
  ASSERT_FALSE(pixels.empty());
  const char* names[] = {"inside A", "inside B", "the top side of B"};
  for (std::size_t i = 0; i < inked.size(); ++i) {
    EXPECT_GT(brightestRedNear(pixels, inked[i]), 150)
        << names[i] << " at " << inked[i].first << ", " << inked[i].second << " in " << png;
  }
  EXPECT_LT(brightestRedNear(pixels, empty[0]), 30) << "past the back face at " << empty[0].first << ", "
                                                     << empty[0].second << " in " << png;
  EXPECT_LT(brightestRedNear(pixels, {5, 5}), 30) << "the background";
}

}  // namespace
}  // namespace kestrane
