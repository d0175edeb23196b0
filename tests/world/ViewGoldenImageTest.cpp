// A small world drawn through the whole view on llvmpipe: an orthographic
// camera, a white light shining straight at the scene, an opaque red box
// and a half-transparent blue box in front of it. The pixels are compared
// within a tolerance at chosen regions; the image is saved when they differ.
#include "world/View.h"

#include "raytracer/RayTracer.h"
#include "scene/BoxShape.h"
#include "scene/Camera.h"
#include "scene/Light.h"
#include "scene/Material.h"
#include "scene/MeshNode.h"
#include "scene/SettingsGroup.h"
#include "scene/Transform.h"
#include "tests/render/GlTestSupport.h"
#include "world/RenderManager.h"
#include "world/Universe.h"
#include "world/UniverseRegistry.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

namespace kestrane {
namespace {

using test::Image;
using test::readImage;
using test::regionIs;

constexpr int kSize = 64;

class GoldenView : public View {
 public:
  void setBinding(int binding) { mBinding = binding; }
};

// Pixels: the view is 4 x 4 units, 16 pixels a unit, x and y from -2 to 2.
// The red box covers columns 12..35, the blue one 28..51, both rows 20..43.
class GoldenWorld : public ::testing::Test {
 protected:
  void SetUp() override {
    KESTRANE_REQUIRE_GL();
    universe = std::make_unique<Universe>(false, false);
    ASSERT_EQ(universe->Initialize(), kOk);
    manager = universe->renderManager()->asRenderManager();
    ASSERT_NE(manager, nullptr);
    group = static_cast<SettingsGroup*>(universe->CreateVisual(kClassSettingsGroup));
    ASSERT_EQ(universe->registry()->AddRoot(group), 0);
    group->setPublicRenderMode(0);  // the world draws shaded (mode 2)

    camera = static_cast<Camera*>(universe->CreateVisual(kClassCamera));
    camera->SetTransform(addTransform({0.0f, 0.0f, 5.0f}));
    camera->SetOrthographic(true);
    camera->SetNearDistance(1.0f);
    camera->SetFarDistance(20.0f);
    camera->SetViewHeight(4.0f);
    camera->SetRenderMode(2);
    camera->setAntialiasMode(2);
    camera->SetBackgroundColor(0.1f, 0.2f, 0.3f);
    ASSERT_TRUE(universe->AddVisual(camera));

    // Diffuse white only, travelling along -z: front faces get N.L = 1.
    auto* light = static_cast<DirectionalLight*>(universe->CreateVisual(kClassDirectionalLight));
    light->SetTransform(addTransform({0.0f, 0.0f, 5.0f}));
    light->SetAmbientFactor(0.0f);
    light->SetThirdColor(RgbaColor(0.0f, 0.0f, 0.0f));
    ASSERT_TRUE(universe->AddVisual(light));

    addBox({-0.5f, 0.0f, 0.0f}, RgbaColor(0.8f, 0.2f, 0.2f), 0.0f);
    // Both faces of the glass are lit alike, so the order they blend in
    // does not matter.
    addBox({0.5f, 0.0f, 2.0f}, RgbaColor(0.2f, 0.2f, 0.9f), 0.5f)->setSingleSided(false);

    view.AttachUniverse(false, universe.get());
    universe->RegisterView(&view);
    ASSERT_EQ(view.AttachDeviceContext(nullptr, nullptr, kSize, kSize), kOk);
    manager->SetViewCamera(&view, camera);
  }

  void TearDown() override {
    if (universe == nullptr) return;
    universe->UnregisterView(&view);
    view.setBinding(View::kBindingDeviceContext);
    view.DetachDeviceContext();
    view.Reset();
    universe->Teardown();
    universe.reset();
  }

  Transform* addTransform(const Vector3& position) {
    auto* transform = static_cast<Transform*>(universe->CreateAttribute(kClassTransform));
    transform->SetPosition(position);
    EXPECT_TRUE(universe->AddAttribute(transform));
    return transform;
  }

  BoxShape* addBox(const Vector3& position, const RgbaColor& color, float transparency) {
    auto* box = static_cast<BoxShape*>(universe->CreateResource(kClassBoxShape));
    EXPECT_TRUE(universe->AddResourceAt(box, 0));
    for (int axis = 0; axis < 3; ++axis) box->setSize(axis, 1.5f);
    box->SetSmoothingMode(Shape::kSmoothingFaceted);
    auto* material = static_cast<Material*>(universe->CreateAttribute(kClassMaterial));
    EXPECT_TRUE(universe->AddAttribute(material));
    material->SetExplicitColors(true);
    material->SetMainColor(color);
    const RgbaColor black(0.0f, 0.0f, 0.0f);
    material->SetLightingColor(kPropertyMaterialAmbient, black);
    material->SetLightingColor(kPropertyMaterialSpecular, black);
    material->SetLightingColor(kPropertyMaterialEmission, black);
    material->SetTransparency(transparency);
    auto* mesh = static_cast<MeshNode*>(universe->CreateVisual(kClassMeshNode));
    mesh->SetTransformAndGeometry(addTransform(position), box);
    mesh->SetMaterial(material, false);
    EXPECT_TRUE(universe->AddVisual(mesh));
    return box;
  }

  // The regions of the picture: background, red alone, blue over red, blue
  // over the background.
  void expectPicture(const Image& image) {
    EXPECT_TRUE(regionIs(image, 2, 2, 10, 10, 26, 51, 77, 2)) << "the background";
    EXPECT_TRUE(regionIs(image, 14, 22, 26, 42, 204, 51, 51, 3)) << "the lit red box";
    // 0.75 blue + 0.25 red: two faces of alpha 0.5 each.
    EXPECT_TRUE(regionIs(image, 30, 22, 34, 42, 89, 51, 185, 3)) << "the glass over the red box";
    EXPECT_TRUE(regionIs(image, 38, 22, 50, 42, 45, 51, 191, 3)) << "the glass over the background";
    EXPECT_TRUE(regionIs(image, 56, 22, 62, 42, 26, 51, 77, 2)) << "right of the glass";
  }

  std::unique_ptr<Universe> universe;
  RenderManager* manager = nullptr;
  SettingsGroup* group = nullptr;
  Camera* camera = nullptr;
  GoldenView view;
};

TEST_F(GoldenWorld, TheOpaqueBoxBehindTheBlendedOne) {
  ASSERT_EQ(view.Render(false, false, false), kOk);
  ASSERT_EQ(view.target()->MakeCurrent(), kOk);
  expectPicture(readImage(kSize, kSize));
}

TEST_F(GoldenWorld, RenderMode6ShowsTheFallbackFrameAndKeepsItAsTheSnapshot) {
  camera->SetRenderMode(6);
  // A window view: the redraw runs the tracer step, the paint draws.
  view.setBinding(View::kBindingWindow);
  ASSERT_EQ(view.Render(false, false, false), kOk);
  RayTracer* tracer = manager->GetRayTracer(&view);
  ASSERT_NE(tracer, nullptr);
  EXPECT_EQ(tracer->state(), kTracerIdle);

  view.PaintWindow(false, false, nullptr);
  ASSERT_EQ(view.target()->MakeCurrent(), kOk);
  const Image image = readImage(kSize, kSize);
  expectPicture(image);
  EXPECT_EQ(camera->renderMode(), 6);
  EXPECT_EQ(view.presentedMode(), 6);

  // The frame just drawn became the snapshot (RGB, bottom-up).
  const ViewImage& snapshot = view.snapshot();
  ASSERT_FALSE(snapshot.isEmpty());
  EXPECT_FALSE(view.snapshotStale());
  ASSERT_EQ(snapshot.width, kSize);
  ASSERT_EQ(snapshot.height, kSize);
  for (const auto& [x, y] : {std::pair{5, 5}, std::pair{20, 30}, std::pair{32, 30}, std::pair{44, 30}}) {
    const std::uint8_t* rgb = &snapshot.pixels[(static_cast<std::size_t>(y) * kSize + x) * 3];
    const std::uint8_t* rgba = image.at(x, y);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(rgb[c], rgba[c]) << x << "," << y << " channel " << c;
  }
}

}  // namespace
}  // namespace kestrane
