/*
 * Exercises a render manager mostly as a universe uses it: views, cameras, lights, materials,
 * texture images, queued GL deletions, ray tracer data and the picking cache. A factory hands the
 * universe a test subclass of the manager and keeps a raw pointer to it, through which the tests
 * inspect what calls on the universe have caused. Views are owned by the fixture and only
 * registered with the universe, so they are unregistered before it is destroyed. A recording
 * renderer serves as the device for ordinary views, and the tests that need real contexts require
 * GL first. The tracer tests write or assemble byte streams and check how far the reader has
 * advanced, because data that follows must remain readable.
 */
#include "world/RenderManager.h"

#include "media/TextureImage.h"
#include "raytracer/RayTracer.h"
#include "render/ImageGlRenderer.h"
#include "render/RecordingRenderer.h"
#include "scene/Camera.h"
#include "scene/Light.h"
#include "scene/Material.h"
#include "scene/MeshNode.h"
#include "scene/Shape.h"
#include "scene/CameraAnchor.h"
#include "scene/SettingsGroup.h"
#include "tests/render/GlTestSupport.h"
#include "tests/scene/MeshTestSupport.h"
#include "tests/support/StreamBuilder.h"
#include "world/ImageView.h"
#include "world/Universe.h"
#include "world/View.h"
#include "core/BinaryStream.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kestrane {
namespace {

// A view whose target the test sets; it never owns the target.
class TestView : public View {
 public:
  // The target is cleared before the base destructor runs, so the base finds no device in a view
  // that merely borrowed one.
  ~TestView() override { mTarget = nullptr; }
  // The target is stored before Enable is called, so the view already has its device when it
  // becomes active. Passing null takes the device away and disables the view, which the manager's
  // active and pick view getters then report as null.
  void bindTarget(Renderer* target) {
    mTarget = target;
    if (target != nullptr) {
      Enable();
    } else {
      Disable();
    }
  }
};

// The tracer data steps as the tests want them: the data stored whenever
// persistence is on, a fixed payload written, and the reader's view of the
// data recorded (optionally refused after a few bytes).
class TestRenderManager : public RenderManager {
 public:
  // Drops the condition that the trace be finished, which the plain manager also asks for, so data
  // can be written without running a trace.
  bool storesTracerData(const RayTracer& tracer) const override { return tracer.persistsData(); }
  ResultCode writeTracerData(RayTracer&, BinaryStreamWriter& writer) override {
    return writer.WriteBytes(payload.data(), payload.size());
  }
  // Without interception the real reader runs. With it, bytes are collected until the stream ends
  // or the limit is reached. The limit is tested before each read, so a limit of 2 consumes
  // exactly two bytes. Lowering the limit also makes the call return a failure, which imitates a
  // tracer that gives up part of the way through.
  ResultCode readTracerData(RayTracer& tracer, BinaryStreamReader& reader) override {
    if (!intercept) return RenderManager::readTracerData(tracer, reader);
    ++reads;
    seenSize = reader.size();
    seen.clear();
    std::uint8_t byte = 0;
    while (static_cast<int>(seen.size()) < refuseAfter && reader.ReadByte(&byte) == kOk) {
      seen.push_back(byte);
    }
    return refuseAfter < INT_MAX ? kReadFailed : kOk;
  }

  std::vector<std::uint8_t> payload = {9, 8, 7, 6, 5};
  bool intercept = false;
  int refuseAfter = INT_MAX;
  int reads = 0;
  // Stays at -1 until an intercepted read happens, so a stream of size 0 can be told from no read
  // at all.
  std::int64_t seenSize = -1;
  std::vector<std::uint8_t> seen;
};

// The universe owns the manager made here and this factory only remembers the latest one. The
// pointer is stale from the moment that universe is destroyed until another is initialised.
class TestFactory : public UniverseMemberFactory {
 public:
  std::unique_ptr<RenderManagerInterface> createRenderManager(Universe& universe,
                                                              OverlayHandler* handler) override {
    auto made = std::make_unique<TestRenderManager>();
    made->Initialize(&universe, handler);
    manager = made.get();
    return made;
  }
  TestRenderManager* manager = nullptr;
};

class RenderManagerTest : public ::testing::Test {
 protected:
  // The picker's cache would bring a picking device of its own: the tests
  // count devices without it.
  void SetUp() override {
    // The hooks are static state of the manager class, so they are saved here and put back at the
    // end; otherwise they would carry over into other tests. They are cleared before the universe
    // is built because the cache is made during that step.
    savedHooks = RenderManager::pickingCacheHooks();
    RenderManager::setPickingCacheHooks({});
    makeUniverse(false);
  }
  void TearDown() override {
    // Views are unregistered while the universe still exists and destroyed only after it is gone.
    // The hooks are restored last, so that a cache is freed by the same pair of hooks that made
    // it.
    for (auto& view : views) universe->UnregisterView(view.get());
    universe.reset();
    views.clear();
    RenderManager::setPickingCacheHooks(savedHooks);
  }

  // Replaces any earlier universe. On the first call there are no views, so the loop does not run
  // and the null pointer is not used. A failed ASSERT in here leaves only this function, not the
  // test that called it.
  void makeUniverse(bool noRealTime) {
    for (auto& view : views) universe->UnregisterView(view.get());
    universe.reset();
    universe = std::make_unique<Universe>(false, noRealTime);
    universe->setMemberFactory(&factory);
    ASSERT_EQ(universe->Initialize(), kOk);
    // Fetched again for each universe, since the previous manager died with its owner.
    rm = factory.manager;
    ASSERT_NE(rm, nullptr);
    // Gives the universe a root section and insists that it gets index 0, the source that tests
    // later pass to AddResourceAt and UnloadSource.
    auto* group = universe->CreateVisual(kClassSettingsGroup);
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(universe->registry()->AddRoot(static_cast<SettingsGroup*>(group)), 0);
  }

  // A registered view, bound to the recording target unless asked not to.
  TestView* addView(bool bound = true) {
    // The vector holds unique pointers, so a returned view keeps its address when further views
    // are added. The universe is attached and the device bound before the view is registered. All
    // bound views share one recording target.
    views.push_back(std::make_unique<TestView>());
    TestView* view = views.back().get();
    view->AttachUniverse(false, universe.get());
    if (bound) view->bindTarget(&target);
    universe->RegisterView(view);
    return view;
  }

  // The camera is named before it joins, and it joins without being bound to any view; tests do
  // that separately.
  Camera* addCamera(const char* name) {
    auto* camera = static_cast<Camera*>(universe->CreateVisual(kClassCamera));
    camera->SetName(name);
    EXPECT_TRUE(universe->AddVisual(camera));
    return camera;
  }

  PickingCacheHooks savedHooks;
  TestFactory factory;
  std::unique_ptr<Universe> universe;
  TestRenderManager* rm = nullptr;
  RecordingRenderer target;
  std::vector<std::unique_ptr<TestView>> views;
};

// --- views ---------------------------------------------------------------------------------

class RecordingOverlay : public OverlayHandler {
 public:
  void drawOverlay(RenderContext&, Renderer&) override {}
};

// The overlay handler is an argument of Initialize, so the universe from SetUp is replaced by one
// initialised with it. The view is registered through the universe and then again directly with
// the manager, which leaves the count at 1.
TEST_F(RenderManagerTest, RegistersViewsOnceWithTheOverlayHandler) {
  RecordingOverlay overlay;
  universe.reset();
  universe = std::make_unique<Universe>(false, false);
  universe->setMemberFactory(&factory);
  ASSERT_EQ(universe->Initialize(nullptr, &overlay), kOk);
  rm = factory.manager;
  EXPECT_EQ(rm->overlayHandler(), &overlay);

  TestView* view = addView();
  rm->RegisterView(view);
  EXPECT_EQ(rm->viewCount(), 1) << "a view is registered once";
  EXPECT_EQ(rm->viewAt(0), view);
  EXPECT_EQ(rm->FindViewByKind(kClassView), view);
  EXPECT_EQ(rm->FindViewByKind(kClassImageView), nullptr);
  EXPECT_EQ(rm->FindViewByKind(kClassMeasurementView), nullptr) << "no measurement view is made";
  EXPECT_EQ(rm->GetRayTracer(view), nullptr) << "the tracer slot starts empty";
  universe->UnregisterView(view);
  EXPECT_EQ(rm->viewCount(), 0);
}

// Being marked active and being usable are separate. The first view carries the flag as soon as it
// is set, but the getters return null until it has a device. Binding the device is enough to make
// it appear; it does not have to be set again.
TEST_F(RenderManagerTest, ActiveViewNeedsADeviceAndMovesTheActiveFlag) {
  TestView* first = addView(false);
  TestView* second = addView(true);
  rm->SetActiveView(first);
  EXPECT_TRUE(first->isActiveView());
  EXPECT_EQ(rm->GetActiveView(), nullptr) << "not bound to a device";
  EXPECT_EQ(rm->activeView(), nullptr);
  first->bindTarget(&target);
  EXPECT_EQ(rm->GetActiveView(), first);

  rm->SetActiveView(second);
  EXPECT_FALSE(first->isActiveView());
  EXPECT_TRUE(second->isActiveView());
  EXPECT_EQ(rm->GetActiveView(), second);
  EXPECT_EQ(rm->activeView(), second);

  rm->SetPickView(first);
  EXPECT_EQ(rm->GetPickView(), first);
  first->bindTarget(nullptr);
  EXPECT_EQ(rm->GetPickView(), nullptr) << "the same device rule as the active view";
  rm->SetPickView(nullptr);

  universe->UnregisterView(second);
  EXPECT_EQ(rm->GetActiveView(), nullptr) << "an unregistered view is no longer active";
  EXPECT_EQ(rm->activeCamera(), nullptr);
}

// The period is set before activation and compared afterwards, so an activation that replaced it
// with a default would be caught.
TEST_F(RenderManagerTest, ViewFramePeriodSetByTheHostSurvivesActivation) {
  TestView* view = addView();
  view->setFramePeriod(1.0f / 12.0f);
  rm->SetActiveView(view);
  EXPECT_FLOAT_EQ(view->framePeriod(), 1.0f / 12.0f);
}

// --- cameras -------------------------------------------------------------------------------

TEST_F(RenderManagerTest, RemovingTheFirstOfTwoCamerasRebindsItsViewsToTheSecond) {
  // Here cameras() is the list of cameras in the world, while cameraCount() counts the ones being
  // drawn. Both are 2 at first because each camera has a view.
  Camera* first = addCamera("first");
  Camera* second = addCamera("second");
  ASSERT_EQ(rm->cameras().count(), 2);
  TestView* a = addView();
  TestView* b = addView();
  rm->UseFirstCamera(a);
  rm->SetViewCamera(b, second);
  EXPECT_EQ(a->camera(), first);
  EXPECT_EQ(rm->cameraCount(), 2) << "both cameras are drawn";
  EXPECT_TRUE(rm->isCameraShown(first));

  universe->DeleteVisualItem(first, false);
  EXPECT_EQ(rm->cameras().count(), 1);
  EXPECT_EQ(a->camera(), second);
  EXPECT_EQ(b->camera(), second);
  // One reference is the view that used this camera from the start, the other is the view rebound
  // to it when the first camera was deleted.
  EXPECT_EQ(rm->referencesOf(second), 2);

  universe->DeleteVisualItem(second, false);
  EXPECT_EQ(a->camera(), nullptr) << "no camera is left to take";
  EXPECT_EQ(b->camera(), nullptr);
  EXPECT_EQ(rm->cameraCount(), 0);
}

// Adding and removing treat an idle anchor differently. When the first camera joins, only an
// anchor that already follows some camera is retargeted. When the first camera is removed, the
// replacement goes to every anchor here, the idle one included.
TEST_F(RenderManagerTest, CameraAnchorsFollowTheFirstCamera) {
  auto* anchor = static_cast<CameraAnchor*>(universe->CreateNode(kClassCameraAnchor));
  ASSERT_NE(anchor, nullptr);
  ASSERT_TRUE(universe->AddNode(anchor, false));
  auto* idle = static_cast<CameraAnchor*>(universe->CreateNode(kClassCameraAnchor));
  ASSERT_TRUE(universe->AddNode(idle, false));
  Camera* stray = static_cast<Camera*>(universe->CreateVisual(kClassCamera));
  anchor->SetCamera(stray);

  Camera* first = addCamera("first");
  EXPECT_EQ(anchor->camera(), first) << "an anchor that follows another camera takes the first one";
  EXPECT_EQ(idle->camera(), nullptr) << "an anchor that follows none is left alone";
  Camera* second = addCamera("second");
  EXPECT_EQ(anchor->camera(), first) << "only the first camera retargets";

  universe->DeleteVisualItem(first, false);
  EXPECT_EQ(anchor->camera(), second) << "removing the first camera hands the anchors to the replacement";
  EXPECT_EQ(idle->camera(), second);
  universe->DeleteVisualItem(second, false);
  EXPECT_EQ(anchor->camera(), nullptr);
  // The stray camera was created but never added, so no section will dispose of it and the test
  // does so itself.
  universe->DeleteVisualItem(stray, false);
}

// A name that is not found and a null name both give null, so a caller can pass an optional name
// without testing it first.
TEST_F(RenderManagerTest, FindsCamerasByName) {
  addCamera("left");
  Camera* right = addCamera("right");
  EXPECT_EQ(rm->FindCamera("right"), right);
  EXPECT_EQ(rm->FindCamera("up"), nullptr);
  EXPECT_EQ(rm->FindCamera(""), nullptr);
  EXPECT_EQ(rm->FindCamera(nullptr), nullptr);
}

// The record is one kind byte, here 1, followed by four more bytes, which makes 5. Reading
// consumes all five yet leaves the view's camera alone, so the stream stays aligned for what comes
// next.
TEST_F(RenderManagerTest, ACameraOfNoSectionIsStoredByIdAndNotBoundOnReading) {
  TestView* view = addView();
  Camera* world = addCamera("world");
  rm->SetViewCamera(view, world);
  Camera own;  // not in a section
  view->SetCamera(&own);
  BinaryStreamWriter writer;
  ASSERT_EQ(rm->WriteViewCamera(writer, view), kOk);
  ASSERT_EQ(writer.size(), 5);
  EXPECT_EQ(writer.data()[0], 1);
  MemoryStreamReader reader(writer.data(), static_cast<std::size_t>(writer.size()));
  EXPECT_EQ(rm->ReadViewCamera(reader, view), kOk);
  EXPECT_EQ(view->camera(), &own) << "the view keeps the camera it has";
  EXPECT_EQ(reader.Remaining(), 0);
  // The other camera is a local and dies before TearDown, so the view has to let go of it here.
  view->SetCamera(world);
}

// The record has its full length of five bytes, so the refusal comes from the kind byte 2 and not
// from a short read.
TEST_F(RenderManagerTest, ViewCameraBindingOfAnUnknownKindIsRefused) {
  TestView* view = addView();
  const std::uint8_t bytes[5] = {2, 0, 0, 0, 0};
  MemoryStreamReader reader(bytes, sizeof bytes);
  EXPECT_EQ(rm->ReadViewCamera(reader, view), kReadFailed);
}

TEST_F(RenderManagerTest, TeardownWithDrawnMeshesLeavesNoDrawModeBehind) {
  auto* shape = static_cast<Shape*>(universe->CreateResource(kClassShape));
  ASSERT_NE(shape, nullptr);
  // The mesh needs real geometry so that it has a representation for each of the two cameras,
  // which is checked before the teardown.
  test::buildUnitCube(shape);
  ASSERT_TRUE(universe->AddResourceAt(shape, 0));
  auto* mesh = static_cast<MeshNode*>(universe->CreateVisual(kClassMeshNode));
  mesh->SetGeometry(shape);
  ASSERT_TRUE(universe->AddVisual(mesh));
  Camera* camera = addCamera("c");
  TestView* view = addView();
  rm->SetViewCamera(view, camera);
  // A camera of no section (as the built-in ones) is drawn too.
  Camera own;
  TestView* other = addView();
  rm->SetViewCamera(other, &own);
  ASSERT_EQ(rm->cameraCount(), 2);
  ASSERT_NE(mesh->GetViewRepresentation(camera->viewIndex()), nullptr);
  ASSERT_NE(mesh->GetViewRepresentation(own.viewIndex()), nullptr);
  // The render manager stops before the sections are unloaded; the mesh's
  // draw modes must not be reached once they are gone.
  universe->Teardown();
  EXPECT_EQ(view->camera(), nullptr) << "the listed cameras go at the stop";
  // This camera was never in the manager's list, so the teardown does not unbind it. It is a local
  // and must be released before the test returns.
  other->SetCamera(nullptr);
}

// --- lights --------------------------------------------------------------------------------

TEST_F(RenderManagerTest, DirectionalLightsAreAppendedAndOthersGoInFront) {
  struct Row {
    ClassCode code;
    const char* name;
  };
  // The list grows as follows: p1; p1 d1; s1 p1 d1; s1 p1 d1 d2; p2 s1 p1 d1 d2. Directional
  // lights therefore keep their order of arrival at the end, while the others appear in reverse
  // order at the front.
  const std::vector<Row> rows = {{kClassPointLight, "p1"},
                                 {kClassDirectionalLight, "d1"},
                                 {kClassSpotLight, "s1"},
                                 {kClassDirectionalLight, "d2"},
                                 {kClassPointLight, "p2"}};
  std::vector<ObjectBase*> made;
  for (const Row& row : rows) {
    ObjectBase* light = universe->CreateVisual(row.code);
    ASSERT_NE(light, nullptr) << row.name;
    light->SetName(row.name);
    ASSERT_TRUE(universe->AddVisual(light));
    made.push_back(light);
  }
  auto names = [&] {
    std::string out;
    for (int i = 0; i < rm->lights().count(); ++i) {
      out += rm->lights().getAs<SpatialNode>(i)->name();
      out += ' ';
    }
    return out;
  };
  EXPECT_EQ(names(), "p2 s1 p1 d1 d2 ");
  EXPECT_EQ(rm->lightCount(), 5) << "the draw-mode base follows";
  // Index 2 is s1 and index 1 is d1. Removing one from each half shows that the remaining lights
  // keep their relative order.
  universe->DeleteVisualItem(made[2], false);
  universe->DeleteVisualItem(made[1], false);
  EXPECT_EQ(names(), "p2 p1 d2 ");
  EXPECT_EQ(rm->lightCount(), 3);
}

// --- materials -----------------------------------------------------------------------------

TEST_F(RenderManagerTest, ContrastMaterialIsBlackOnlyOnLightBackgrounds) {
  struct Row {
    float r, g, b;
    float expected;
  };
  const Row rows[] = {
      {0.8f, 0.8f, 0.8f, 0.0f},    {0.8f, 0.8f, 0.6f, 1.0f}, {0.71f, 0.71f, 0.71f, 0.0f},
      {0.7f, 0.7f, 0.7f, 1.0f},    {1.0f, 1.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 1.0f},
      {0.9f, 0.2f, 0.9f, 1.0f},    {0.2f, 0.9f, 0.9f, 1.0f}, {0.75f, 0.9f, 0.8f, 0.0f},
  };
  // The same material is recoloured for each row, so the pointer is fetched once and its colour is
  // read again after every change.
  Material* contrast = rm->GetContrastMaterial();
  ASSERT_NE(contrast, nullptr);
  EXPECT_FALSE(contrast->isInternal());
  EXPECT_EQ(contrast->tableIndex(), ObjectBase::kNotRegistered) << "not part of any section";
  const RgbaColor start = contrast->GetMainColor();
  EXPECT_FLOAT_EQ(start.r, 1.0f);
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.r << " " << row.g << " " << row.b);
    rm->SetContrastColour(RgbaColor(row.r, row.g, row.b, 1.0f));
    const RgbaColor c = contrast->GetMainColor();
    EXPECT_FLOAT_EQ(c.r, row.expected);
    EXPECT_FLOAT_EQ(c.g, row.expected);
    EXPECT_FLOAT_EQ(c.b, row.expected);
    EXPECT_FLOAT_EQ(c.a, 1.0f);
  }
}

// Joining the world puts a material on the manager's list but does not make it the default,
// because this one is not flagged.
TEST_F(RenderManagerTest, MaterialsAreListedAsTheyJoinAndLeave) {
  ObjectBase* material = universe->CreateAttribute(kClassMaterial);
  ASSERT_TRUE(universe->AddAttribute(material));
  EXPECT_EQ(rm->materials().count(), 1);
  EXPECT_EQ(rm->GetDefaultMaterial(), nullptr);
  universe->DeleteAttribute(material);
  EXPECT_EQ(rm->materials().count(), 0);
}

// The flag is set before the material is added. Unloading the source destroys the material, so the
// manager must drop its pointer then or it would dangle.
TEST_F(RenderManagerTest, AMaterialFlaggedDefaultIsTheDefaultWhileRegistered) {
  auto* material = static_cast<Material*>(universe->CreateAttribute(kClassMaterial));
  material->setDefault(true);
  ASSERT_TRUE(universe->AddAttribute(material));
  EXPECT_EQ(rm->GetDefaultMaterial(), material);
  universe->UnloadSource(0);
  EXPECT_EQ(rm->GetDefaultMaterial(), nullptr);
}

// --- texture images ------------------------------------------------------------------------

class CountedImage : public TextureImage {
 public:
  explicit CountedImage(int* destroyed) : mDestroyed(destroyed) {}
  // The pointer is not tested, so the counter must exist and outlive the image.
  ~CountedImage() override { ++*mDestroyed; }

 private:
  int* mDestroyed;
};

// The first add leaves one use and a refused second add does not raise it. A successful lookup
// takes a use of its own, giving 2, and needs its own release.
TEST_F(RenderManagerTest, TextureImagesAreSharedByNameAndFreedWithTheLastUse) {
  int destroyed = 0;
  auto* image = new CountedImage(&destroyed);
  image->SetName("wood.png");
  ASSERT_TRUE(rm->addTextureImage(image));
  EXPECT_FALSE(rm->addTextureImage(image)) << "cached once";
  EXPECT_EQ(rm->FindTextureImage("stone.png"), nullptr);
  EXPECT_EQ(rm->FindTextureImage(nullptr), nullptr);

  TextureImage* again = rm->FindTextureImage("wood.png");
  EXPECT_EQ(again, image);
  EXPECT_EQ(image->refCount(), 2);
  rm->ReleaseTextureImage(again);
  EXPECT_EQ(image->refCount(), 1);
  EXPECT_EQ(rm->textureImageCount(), 1) << "still used once";
  // This expectation is itself a lookup and raises the count from 1 back to 2. That is why two
  // releases follow before the image is freed.
  EXPECT_EQ(rm->FindTextureImage("wood.png"), image);
  rm->ReleaseTextureImage(image);
  rm->ReleaseTextureImage(image);
  EXPECT_EQ(rm->textureImageCount(), 0);
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(rm->FindTextureImage("wood.png"), nullptr);
}

// --- GL deletion queues --------------------------------------------------------------------

TEST_F(RenderManagerTest, GlNamesAreQueuedOncePerKind) {
  universe->QueueTextureDeletion(5);
  universe->QueueTextureDeletion(5);
  universe->QueueTextureDeletion(-1);
  universe->QueueSoftwareTextureDeletion(5);
  universe->QueueDisplayListDeletion(3);
  universe->QueueDisplayListDeletion(3);
  universe->QueueSoftwareDisplayListDeletion(4);
  universe->QueueSoftwareDisplayListDeletion(2);
  EXPECT_EQ(rm->texturesToDelete(false).count(), 1);
  EXPECT_EQ(rm->texturesToDelete(true).count(), 1);
  EXPECT_EQ(rm->displayListsToDelete(false).count(), 1);
  EXPECT_EQ(rm->displayListsToDelete(true).count(), 2);
  rm->ProcessDeferredDeletions();
  EXPECT_EQ(rm->texturesToDelete(false).count(), 1) << "no device: the names wait";
  EXPECT_EQ(rm->displayListsToDelete(true).count(), 2);
}

// Changes only the answer about acceleration. That is enough for the manager to file the renderer
// among the accelerated devices, so the test has one of each kind.
class AcceleratedImageRenderer : public ImageGlRenderer {
 public:
  bool IsHardwareAccelerated() override { return true; }
};

// glIsTexture asks the current context, so the device is made current first. It stays current
// afterwards, which is why callers select a context again before they create another texture.
bool textureExists(Renderer& device, int name) {
  EXPECT_EQ(device.MakeCurrent(), kOk);
  return glIsTexture(static_cast<GLuint>(name)) == GL_TRUE;
}

TEST_F(RenderManagerTest, QueuedNamesAreDeletedInTheirOwnKindOfContext) {
  KESTRANE_REQUIRE_GL();
  auto* accelerated = new AcceleratedImageRenderer();
  auto* software = new ImageGlRenderer();
  ASSERT_EQ(accelerated->Create(4, 4, nullptr, nullptr), kOk);
  ASSERT_EQ(software->Create(4, 4, nullptr, nullptr), kOk);
  rm->addDevice(accelerated);
  rm->addDevice(software);
  ASSERT_EQ(rm->acceleratedDevices().count(), 1);
  ASSERT_EQ(rm->softwareDevices().count(), 1);

  const unsigned char texel[3] = {255, 0, 0};
  ASSERT_EQ(accelerated->MakeCurrent(), kOk);
  const int a = accelerated->CreateTexture(1, 1, texel, kPixelFormatRgb, 3, false);
  // Both contexts may hand out the same number, so each texture is made with its own context
  // current and is later looked up only there.
  ASSERT_EQ(software->MakeCurrent(), kOk);
  const int s = software->CreateTexture2(1, 1, texel, kPixelFormatRgb, 3, false);
  ASSERT_GE(a, 0);
  ASSERT_GE(s, 0);

  // Only the accelerated queue has an entry, so the software texture must survive this pass even
  // if it has the same name.
  universe->QueueTextureDeletion(a);
  rm->ProcessDeferredDeletions();
  EXPECT_EQ(rm->texturesToDelete(false).count(), 0);
  EXPECT_FALSE(textureExists(*accelerated, a));
  EXPECT_TRUE(textureExists(*software, s)) << "the software context keeps its own names";

  universe->QueueSoftwareTextureDeletion(s);
  rm->ProcessDeferredDeletions();
  EXPECT_FALSE(textureExists(*software, s));

  // Releasing a device deletes the names still queued for its kind there.
  ASSERT_EQ(accelerated->MakeCurrent(), kOk);
  const int b = accelerated->CreateTexture(1, 1, texel, kPixelFormatRgb, 3, false);
  universe->QueueTextureDeletion(b);
  ASSERT_TRUE(textureExists(*accelerated, b));
  // No deletion pass runs between queueing and releasing, so the empty queue afterwards is the
  // work of the release itself.
  rm->ReleaseImageDevice(accelerated);
  EXPECT_EQ(rm->texturesToDelete(false).count(), 0);
  EXPECT_EQ(rm->acceleratedDevices().count(), 0);
  rm->ReleaseImageDevice(software);
  EXPECT_EQ(rm->softwareDevices().count(), 0);
}

// The first request makes the view and its device, and the second returns the same view. The
// view's size is 1 by 1.
TEST_F(RenderManagerTest, TheImageViewIsMadeOnceAndNotDrivenByTheClock) {
  KESTRANE_REQUIRE_GL();
  View* view = rm->GetImageView();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->TypeCode(), kClassImageView);
  EXPECT_TRUE(view->IsKindOf(kClassView));
  EXPECT_TRUE(view->IsImageView());
  EXPECT_TRUE(view->IsActive()) << "bound to its image device";
  EXPECT_EQ(rm->GetImageView(), view);
  EXPECT_EQ(rm->FindViewByKind(kClassImageView), view);
  int width = 0;
  int height = 0;
  view->GetViewportSize(&width, &height);
  EXPECT_EQ(width, 1);
  EXPECT_EQ(height, 1);
  // The device may land in either list, so the test adds the two counts. The sum is exactly 1
  // because the fixture has switched off the picking cache, which would bring a device of its own.
  EXPECT_EQ(rm->softwareDevices().count() + rm->acceleratedDevices().count(), 1);
  rm->DeleteImageViews();
  EXPECT_EQ(rm->FindViewByKind(kClassImageView), nullptr);
  EXPECT_EQ(rm->softwareDevices().count() + rm->acceleratedDevices().count(), 0);
}

// --- ray tracing ---------------------------------------------------------------------------

TEST_F(RenderManagerTest, EachViewGetsItsTracerAndTakesOverTheSpareOne) {
  TestView* view = addView();
  EXPECT_EQ(rm->GetRayTracer(view), nullptr);
  RayTracer* tracer = rm->GetOrCreateRayTracer(view);
  ASSERT_NE(tracer, nullptr);
  EXPECT_EQ(tracer->universe(), universe.get());
  EXPECT_EQ(rm->GetOrCreateRayTracer(view), tracer);
  rm->SetRayTracingDataPersistence(view, true);
  EXPECT_TRUE(tracer->persistsData());
  rm->DeleteViewRayTracer(view);
  EXPECT_EQ(rm->GetRayTracer(view), nullptr);

  // A stream read while no view is active fills the spare tracer.
  rm->SetActiveView(nullptr);
  // The record of a trace without objects: the count, then the empty scene tree.
  test::Bytes data;
  // The first word marks the data as present and the second is its length: ten words of four bytes
  // each make 40. The real reader parses them, as interception is off.
  test::AppendU32(&data, 1);
  test::AppendU32(&data, 40);
  for (int i = 0; i < 10; ++i) test::AppendU32(&data, 0);
  MemoryStreamReader reader(data.data(), data.size());
  ASSERT_EQ(rm->ReadRayTracingData(reader), kOk);
  RayTracer* spare = rm->spareRayTracer();
  ASSERT_NE(spare, nullptr);
  EXPECT_EQ(rm->GetOrCreateRayTracer(view), spare);
  EXPECT_EQ(rm->spareRayTracer(), nullptr);
  // A null view gets no tracer instead of leaving one behind that belongs to nobody.
  EXPECT_EQ(rm->GetOrCreateRayTracer(nullptr), nullptr);
}

// Enabling puts the camera in mode 6, and disabling turns 6 into 5. The mode 2 it had before is
// not remembered, and disabling a camera in mode 2 changes nothing.
TEST_F(RenderManagerTest, RayTracingSwitchesTheActiveCameraBetweenModes5And6) {
  TestView* view = addView();
  Camera* camera = addCamera("c");
  rm->SetActiveView(view);
  rm->SetViewCamera(view, camera);
  camera->SetRenderMode(2);
  rm->DisableRayTracing();
  EXPECT_EQ(camera->renderMode(), 2) << "only mode 6 goes back to 5";
  rm->EnableRayTracing();
  EXPECT_EQ(camera->renderMode(), 6);
  rm->DisableRayTracing();
  EXPECT_EQ(camera->renderMode(), 5);
}

TEST_F(RenderManagerTest, AnUnfinishedTraceStoresAnAbsentSection) {
  // The plain render manager stores only a finished trace with persistence
  // on; the idle tracer never finishes.
  Universe plain(false, false);
  // This universe only serves as a background for a plain manager made on the stack, so the test
  // subclass and its relaxed storing rule are not involved.
  ASSERT_EQ(plain.Initialize(), kOk);
  RenderManager manager;
  manager.Initialize(&plain, nullptr);
  TestView view;
  view.AttachUniverse(false, &plain);
  view.bindTarget(&target);
  manager.RegisterView(&view);
  manager.SetActiveView(&view);
  ASSERT_NE(manager.GetOrCreateRayTracer(&view), nullptr);
  manager.SetRayTracingDataPersistence(&view, true);
  BinaryStreamWriter writer;
  ASSERT_EQ(manager.WriteRayTracingData(writer), kOk);
  // Four bytes are the presence word alone. Reading it back consumes exactly those and succeeds,
  // so an absent section is a valid one.
  ASSERT_EQ(writer.size(), 4);
  MemoryStreamReader reader(writer.data(), 4);
  EXPECT_EQ(manager.ReadRayTracingData(reader), kOk);
  EXPECT_EQ(reader.Remaining(), 0);
  // The view and the manager are locals, so the view is unregistered and the manager stopped while
  // the universe they refer to still exists.
  manager.UnregisterView(&view);
  manager.Stop();
}

TEST_F(RenderManagerTest, StoredTracerDataRoundTripsThroughItsLength) {
  TestView* view = addView();
  rm->SetActiveView(view);
  ASSERT_NE(rm->GetOrCreateRayTracer(view), nullptr);
  BinaryStreamWriter writer;
  ASSERT_EQ(rm->WriteRayTracingData(writer), kOk);
  EXPECT_EQ(writer.size(), 4) << "persistence off: absent";

  rm->SetRayTracingDataPersistence(view, true);
  // Empties the writer, discarding the four bytes of the absent section, so that the next one
  // starts at offset 0.
  writer.takeBytes();
  ASSERT_EQ(rm->WriteRayTracingData(writer), kOk);
  ASSERT_EQ(writer.WriteInt32(0x5EA1), kOk);  // what follows in the block
  const std::vector<std::uint8_t>& bytes = writer.bytes();
  // The presence word, the length word, five payload bytes and the following integer make 17. The
  // numbers are little-endian, so bytes 0 and 4 hold the low bytes of the first two words.
  ASSERT_EQ(bytes.size(), 4u + 4u + 5u + 4u);
  EXPECT_EQ(bytes[0], 1);
  EXPECT_EQ(bytes[4], 5) << "the length is patched in";

  rm->intercept = true;
  MemoryStreamReader reader(bytes.data(), bytes.size());
  ASSERT_EQ(rm->ReadRayTracingData(reader), kOk);
  EXPECT_EQ(rm->reads, 1);
  EXPECT_EQ(rm->seenSize, 5) << "the tracer reads only its own bytes";
  EXPECT_EQ(rm->seen, rm->payload);
  std::int32_t next = 0;
  // The integer after the section comes out intact, which shows that the reader stopped at the end
  // of the payload.
  ASSERT_EQ(reader.ReadInt32(&next), kOk);
  EXPECT_EQ(next, 0x5EA1);
  EXPECT_NE(rm->GetRayTracer(view), nullptr);
}

struct SectionRow {
  const char* name;
  std::vector<std::uint8_t> bytes;
  ResultCode expected;
  std::int64_t position;  // where the reader stands afterwards (-1: not checked)
};

class RayTracingSectionTest : public RenderManagerTest,
                              public ::testing::WithParamInterface<SectionRow> {};

// No view is active in these cases, so any tracer made would land in the spare slot. An empty slot
// after a failure shows that the frame is checked before a tracer is made.
TEST_P(RayTracingSectionTest, IsReadOrRefusedByItsFrame) {
  const SectionRow& row = GetParam();
  MemoryStreamReader reader(row.bytes.data(), row.bytes.size());
  EXPECT_EQ(rm->ReadRayTracingData(reader), row.expected);
  if (row.position >= 0) {
    EXPECT_EQ(reader.position(), row.position);
  }
  if (Failed(row.expected)) {
    EXPECT_EQ(rm->spareRayTracer(), nullptr) << "nothing is made";
  }
}

// Builds a section from its parts. A length of INT_MIN leaves the length word out altogether, the
// data bytes count up from 0, and the trailer stands for whatever follows in the stream.
std::vector<std::uint8_t> section(std::int32_t flag, std::int32_t length, int dataBytes,
                                  bool trailer = true) {
  test::Bytes b;
  test::AppendU32(&b, static_cast<std::uint32_t>(flag));
  if (length != INT_MIN) test::AppendU32(&b, static_cast<std::uint32_t>(length));
  for (int i = 0; i < dataBytes; ++i) test::AppendU8(&b, static_cast<std::uint8_t>(i));
  if (trailer) test::AppendU32(&b, 0xFFFFFFFFu);
  return b;
}

// Only a flag of 1 announces data, so with 0 or 2 the reader stops after 4 bytes. With data it
// ends at 8 plus the length, which is 14 for six bytes and 11 for three. A length of 9 is refused
// because only 8 bytes remain, four of data and four of trailer. A length that reaches exactly to
// the end is accepted.
INSTANTIATE_TEST_SUITE_P(
    Frames, RayTracingSectionTest,
    ::testing::Values(
        SectionRow{"Absent", section(0, INT_MIN, 0), kOk, 4},
        SectionRow{"FlagTwoIsAbsent", section(2, INT_MIN, 0), kOk, 4},
        SectionRow{"EmptyData", section(1, 0, 0), kOk, 8},
        SectionRow{"Data", section(1, 6, 6), kOk, 14},
        SectionRow{"LengthToTheEnd", section(1, 3, 3, false), kOk, 11},
        SectionRow{"NegativeLength", section(1, -1, 4), kReadFailed, -1},
        SectionRow{"LengthPastTheEnd", section(1, 9, 4), kReadFailed, -1},
        SectionRow{"HugeLength", section(1, INT_MAX, 4), kReadFailed, -1},
        SectionRow{"NoLength", section(1, INT_MIN, 0, false), kReadFailed, -1},
        SectionRow{"NoFlag", std::vector<std::uint8_t>{1, 0}, kReadFailed, -1}),
    [](const ::testing::TestParamInfo<SectionRow>& info) { return std::string(info.param.name); });

// A sound frame with data the tracer refuses is not an error for the caller: the tracer is dropped
// and loading continues. The tracer consumed two of six bytes, yet the reader ends at 8 + 6 = 14,
// since the position follows from the stored length and not from what was consumed.
TEST_F(RenderManagerTest, RefusedTracerDataIsPassedOverWithItsTracer) {
  rm->intercept = true;
  rm->refuseAfter = 2;
  const std::vector<std::uint8_t> bytes = section(1, 6, 6);

  // No active view: the spare tracer goes.
  MemoryStreamReader spareReader(bytes.data(), bytes.size());
  EXPECT_EQ(rm->ReadRayTracingData(spareReader), kOk) << "the world loads on";
  EXPECT_EQ(rm->seen.size(), 2u);
  EXPECT_EQ(rm->spareRayTracer(), nullptr);
  EXPECT_EQ(spareReader.position(), 14) << "the reader goes on at start + length";

  // An active view: its tracer goes.
  TestView* view = addView();
  rm->SetActiveView(view);
  MemoryStreamReader viewReader(bytes.data(), bytes.size());
  EXPECT_EQ(rm->ReadRayTracingData(viewReader), kOk);
  EXPECT_EQ(rm->GetRayTracer(view), nullptr);
  std::int32_t trailer = 0;
  ASSERT_EQ(viewReader.ReadInt32(&trailer), kOk);
  // The trailer was written as four bytes of 0xFF, which read as a signed integer give -1.
  EXPECT_EQ(trailer, -1);
}

// Takes the same path as the refusal above, but through the real reader, which is given six bytes
// and cannot complete its record from them.
TEST_F(RenderManagerTest, TracerDataTooShortForItsRecordGoesWithTheTracer) {
  TestView* view = addView();
  rm->SetActiveView(view);
  const std::vector<std::uint8_t> bytes = section(1, 6, 6);
  MemoryStreamReader reader(bytes.data(), bytes.size());
  EXPECT_EQ(rm->ReadRayTracingData(reader), kOk);
  EXPECT_EQ(rm->GetRayTracer(view), nullptr);
  EXPECT_EQ(reader.position(), 14);
}

// --- picking cache -------------------------------------------------------------------------

int sCachesMade = 0;
// The hooks are plain function pointers and cannot capture anything from a test, so what they
// observe is kept in globals. The test that uses the counters resets them first.
int sCachesFreed = 0;
RenderManager* sCacheOwner = nullptr;
// Only the address matters: it passes for a cache that the hooks and the getter can be compared
// against, and it is not dereferenced here. The alignment keeps the cast to a class pointer well
// formed.
alignas(8) char sCacheToken[8];

PickingCache* makeCache(RenderManager& manager) {
  ++sCachesMade;
  sCacheOwner = &manager;
  return reinterpret_cast<PickingCache*>(sCacheToken);
}

// Releases nothing, because the token is static storage. It checks that the manager gives back the
// pointer it was handed and counts the call.
void freeCache(PickingCache* cache) {
  EXPECT_EQ(cache, reinterpret_cast<PickingCache*>(sCacheToken));
  ++sCachesFreed;
}

// The hooks are installed before the universe is rebuilt, because that is when the manager asks
// for its cache. The universe from SetUp was made without hooks, so replacing it does not disturb
// the counters.
TEST_F(RenderManagerTest, ThePickingCacheComesFromThePickersHooks) {
  RenderManager::setPickingCacheHooks({&makeCache, &freeCache});
  sCachesMade = sCachesFreed = 0;
  makeUniverse(false);
  EXPECT_EQ(sCachesMade, 1);
  EXPECT_EQ(sCacheOwner, rm);
  EXPECT_EQ(rm->GetPickingCache(), reinterpret_cast<PickingCache*>(sCacheToken));
  universe->Teardown();
  EXPECT_EQ(sCachesFreed, 1) << "freed when the render manager stops";

  // The second universe is built without real time while the hooks are still set, so the unchanged
  // count comes from that mode and not from missing hooks.
  makeUniverse(true);
  EXPECT_EQ(sCachesMade, 1) << "no cache without real time";
  EXPECT_EQ(rm->GetPickingCache(), nullptr);
}

}  // namespace
}  // namespace kestrane
