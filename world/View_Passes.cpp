// View: the inside of one frame — camera and lights, which items are drawn
// in which pass, the opaque, smooth-line and blended passes, the styled
// pass of render mode 5, depth-only drawing and the helpers.
#include "world/View.h"

#include "world/RenderManager.h"
#include "world/Universe.h"
#include "world/UniverseRegistry.h"

#include "core/SceneNode.h"
#include "behaviours/Constraint.h"
#include "render/DrawModeRegistry.h"
#include "render/FramePixels.h"
#include "render/HelperGeometry.h"
#include "render/MeshDrawMode.h"
#include "scene/Camera.h"
#include "scene/GroundGrid.h"
#include "scene/HelperBoxShape.h"
#include "scene/Light.h"
#include "scene/Material.h"
#include "scene/ScreenNode.h"
#include "scene/MeshNode.h"
#include "scene/SpotLight.h"
#include "scene/Transform.h"
#include "scene/VertexGeometry.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace kestrane {

namespace {

constexpr int kCameraModeLit = 0;
constexpr int kCameraModeShaded = 2;
constexpr int kCameraModeHelpers = 4;
constexpr int kCameraModeStyled = 5;

// Transparency thresholds of the categories.
constexpr float kOpaqueBelow = 0.01f;
// Most transparency below 0.01 makes an item opaque, least transparency above 0.99 makes it
// invisible, and what lies between is blended.
constexpr float kInvisibleAbove = 0.99f;
constexpr float kImageTargetInvisibleFrom = 0.5f;

// Null for any other kind of node, so callers can use the result as both test and cast.
MeshNode* asMeshNode(SpatialNode& item) {
  return item.IsKindOf(kClassMeshNode) ? static_cast<MeshNode*>(&item) : nullptr;
}

VertexGeometry* geometryOf(SpatialNode& item) {
  MeshNode* mesh = asMeshNode(item);
  return mesh != nullptr ? mesh->geometry() : nullptr;
}

// The item or its transform has marked properties.
bool isMarked(const SpatialNode& item) {
  // An item counts as marked when the mark is on its transform alone, too.
  return item.HasMarkedProperties() || (item.transform() != nullptr && item.transform()->HasMarkedProperties());
}

// The nodes that show only with the helpers: groups and chain parts.
bool isHelperGroup(const SpatialNode& item) {
  return item.IsShapeGroup() || item.IsSettingsGroup() || item.IsChainSegmentNode();
}

// Non-drawable nodes of these kinds still show their label.
bool keepsLabelWhenHidden(const SpatialNode& item) {
  return item.IsShapeGroup() || item.IsSettingsGroup() || item.IsScreenSwitchNode();
}

// The camera smooths the lines of every item (mode 0) or of the items that
// ask for it (mode 2).
bool smoothsLinesOf(const Camera& camera, const SpatialNode& item) {
  // Any value other than 0 and 2 smooths nothing, whatever the item's flag says.
  const int antialias = camera.antialiasMode();
  const bool smooth = (item.nodeFlags() & SpatialNode::kFlagSmoothLines) != 0;
  return antialias == 0 || (antialias == 2 && smooth);
}

// Accepts null and answers false, so callers may pass geometryOf's result unchecked. Helper boxes
// are ruled out by their own test.
bool isShapeGeometry(const VertexGeometry* geometry) {
  return geometry != nullptr && geometry->IsKindOf(kClassSingleSidedGeometry) &&
         !geometry->IsKindOf(kClassHelperBoxShape);
}

// A screen node moves in front of the camera before it is drawn.
void placeScreenNode(SpatialNode& item, Camera& camera, Renderer& renderer) {
  // The first test asks the node for its role, the second confirms the class that the cast relies
  // on.
  if (item.IsScreenNode() && item.IsKindOf(kClassScreenNode)) {
    static_cast<ScreenNode&>(item).PlaceInView(camera, renderer);
  }
}

void pushItemMatrix(SpatialNode& item, Renderer& renderer) {
  // Pushes one matrix with or without a transform, so popItemMatrix can always pop one. The item's
  // transform must not be set or removed between the two calls.
  if (item.transform() != nullptr) {
    item.transform()->PushMatrix(renderer);
  } else {
    renderer.PushMatrix();
  }
}

void popItemMatrix(SpatialNode& item, Renderer& renderer) {
  if (item.transform() != nullptr) {
    item.transform()->PopMatrix(renderer);
  } else {
    renderer.PopMatrix();
  }
}

void drawLabelOf(RenderContext& context, Renderer& renderer, SpatialNode& item) {
  if (item.labelText() != nullptr) item.DrawLabel(context, renderer);
}

// Blending (unless it is on), line and point smoothing at the fastest
// quality; answers whether blending was switched on here.
bool beginSmoothing(Renderer& renderer) {
  // The answer has to be handed to endSmoothing. Blending that the caller had already switched on
  // then survives the pair.
  const bool switched = !renderer.IsBlendingEnabled();
  if (switched) renderer.EnableBlending();
  renderer.EnableLineSmoothing(false);
  renderer.EnablePointSmoothing(false);
  return switched;
}

void endSmoothing(Renderer& renderer, bool blendingSwitched) {
  renderer.DisablePointSmoothing();
  renderer.DisableLineSmoothing();
  if (blendingSwitched) renderer.DisableBlending();
}

}  // namespace

// --- small answers ---------------------------------------------------------------------------------

bool View::showsHelpers(const RenderContext& context) const { return !isUserCamera() || context.frameFlag2 != 0; }

int View::worldRenderMode() const {
  return DrawModeRegistry::WorldRenderMode(mRegistry != nullptr ? mRegistry->GetCurrentRoot() : nullptr);
}

// All three are needed: a camera, its render box switch on, and a box to use.
bool View::hasActiveRenderBox() const { return mCamera != nullptr && mCamera->renderBoxSwitch() && renderBox() != nullptr; }

int View::lightCountOfManager() const { return mRenderManager != nullptr ? mRenderManager->lights().count() : 0; }

// ClassifyStyled fills the lists: A with opaque surfaces, B with blended items from far to near, C
// with invisible ones, D with the rest. Any index other than 0 to 2 answers D.
const PointerArray& View::shapeList(int index) const {
  switch (index) {
    case 0:
      return mShapeListA;
    case 1:
      return mShapeListB;
    case 2:
      return mShapeListC;
    default:
      return mShapeListD;
  }
}

// --- frame set-up ----------------------------------------------------------------------------------

void View::BeginFrame(RenderContext& /*context*/) {
  if (mTarget == nullptr || mCamera == nullptr) return;
  Renderer& target = *mTarget;
  if (mRenderManager != nullptr) mRenderManager->SetPickView(this);
  // The camera's projection is still pushed on return. beginItem counts on that when it pops it
  // for raster text.
  mCamera->PushProjection(target, true);
  // Starting from the identity keeps an earlier frame's matrix out of the view matrix applied
  // next.
  target.LoadIdentity();
  mCamera->ApplyViewMatrix(target);
  if (mBinding == kBindingDeviceContext) {
    // The reset matters as much as the box: without it, the rectangle of a box since switched off
    // would go on limiting the update.
    HelperBoxShape* box = mCamera->renderBoxSwitch() ? renderBox() : nullptr;
    if (box != nullptr) {
      setUpdateRectToBox(*box);
    } else {
      target.ResetUpdateRect();
    }
  }
  RgbaColor background = mCamera->GetBackgroundColor();
  // The background counts as solid here, whatever alpha the camera's colour has.
  background.a = 1.0f;
  if (mRenderManager != nullptr) mRenderManager->SetContrastColour(background);
  target.SetClearColor(background.r, background.g, background.b);
}

// --- lights ----------------------------------------------------------------------------------------

void View::MakeLightRecord(Light& light, Camera* camera, FrameLight* out) {
  *out = FrameLight();
  out->light = &light;
  // The kinds overlap on purpose: a spot light is positional as well and so gets both a position
  // and a direction below. The record was reset first, so parts that do not apply keep their
  // defaults.
  out->directional = light.IsKindOf(kClassDirectionalLight) ? 1 : 0;
  out->positional = light.IsKindOf(kClassPointLight) ? 1 : 0;  // spot lights are point lights
  out->spot = light.IsKindOf(kClassSpotLight) ? 1 : 0;
  // Without a camera or its transform, the eye values stay equal to the world values.
  const Transform* eye = camera != nullptr ? camera->transform() : nullptr;
  const Transform* own = light.transform();
  if (out->spot != 0) {
    const auto& spot = static_cast<const SpotLight&>(light);
    // The cone reaches half the spread angle to each side of its axis. A spread of 90 degrees
    // gives cos(45°), about 0.707; spreads beyond 180 degrees would turn negative and are held at
    // 0.
    out->spotCosine = std::max(std::cos(spot.spreadAngle() * 0.5f), 0.0f);
    out->spotExponent = spot.exponentValue() * 128.0f;
  }
  if (out->positional != 0) {
    out->worldPosition = own != nullptr ? own->GetPosition() : Vector3();
    out->eyePosition = out->worldPosition;
    if (eye != nullptr) eye->ParentToLocalPoint(out->worldPosition, &out->eyePosition);
  }
  if (out->directional != 0 || out->spot != 0) {
    // An unturned light shines along negative z; its own rotation then turns that direction, and a
    // light without a transform keeps it.
    Vector3 direction(0.0f, 0.0f, -1.0f);
    if (own != nullptr) own->rotation().RotateVector(&direction);
    direction.Normalize();
    out->worldDirection = direction;
    out->eyeDirection = direction;
    if (eye != nullptr) eye->ParentToLocalDirection(direction, &out->eyeDirection);
    out->eyeDirection.Normalize();
  }
  RgbaColor color;
  light.GetAmbientColor(&color, false);
  out->ambient[0] = color.r;
  out->ambient[1] = color.g;
  out->ambient[2] = color.b;
  light.GetDiffuseColor(&color, false);
  out->diffuse[0] = color.r;
  out->diffuse[1] = color.g;
  out->diffuse[2] = color.b;
  light.GetSpecularColor(&color, false);
  out->specular[0] = color.r;
  out->specular[1] = color.g;
  out->specular[2] = color.b;
}

void View::CollectLights(RenderContext& context) {
  int used = 0;
  int total = 0;
  if (mRenderManager != nullptr) {
    const PointerArray& lights = mRenderManager->lights();
    total = lights.count();
    // Usable lights are packed from index 0 without gaps, and the search stops once the view's
    // limit is reached.
    for (int i = 0; i < total && used < FrameLight::kMaxPerView; ++i) {
      SpatialNode* node = lights.getAs<SpatialNode>(i);
      if (node == nullptr || !node->IsKindOf(kClassLight)) continue;
      auto* light = static_cast<Light*>(node);
      // The negated comparison also rejects an intensity that is not a number.
      if (!light->isOn() || !(light->intensity() >= kMinLightIntensity)) continue;
      MakeLightRecord(*light, mCamera, &mLights[used]);
      ++used;
    }
  }
  mLightCount = used;
  // The total counts every entry of the manager's list, the used count just the recorded ones:
  // five entries with two switched off give 5 and 3.
  context.lightTotal = total;
  context.lights = mLights;
  context.lightsUsed = used;
}

void View::ApplyLights(RenderContext& context) {
  if (mTarget == nullptr || mCamera == nullptr || context.passKind != 0) return;
  const int mode = mCamera->renderMode();
  // Other render modes get no renderer lights. ReleaseLights tests the same conditions, so a
  // change here belongs there too.
  if (mode != kCameraModeLit && mode != kCameraModeShaded) return;
  // The target may support fewer lights than were collected; the surplus at the end of the list is
  // left out.
  const int count = std::min(mLightCount, mTarget->GetMaxLights());
  for (int i = 0; i < count; ++i) {
    SpatialNode* node = mLights[i].light;
    if (node == nullptr || !node->IsKindOf(kClassLight)) continue;
    LightRecord record;
    record.ambient.a = 1.0f;
    record.diffuse.a = 1.0f;
    record.specular.a = 1.0f;
    static_cast<Light*>(node)->FillRendererLight(&record);
    mTarget->SetLight(i, record);
    mTarget->EnableLight(i);
  }
}

void View::SetUpLights(RenderContext& context) {
  if (mTarget == nullptr) return;
  mTarget->PushMatrix();
  // Collecting comes first because it fills the records and the count that ApplyLights reads.
  CollectLights(context);
  ApplyLights(context);
  mTarget->EnableSmoothShading();
  // The node that uses the render box is shown or hidden anew by this frame's flag, which
  // overrides the visibility it had before.
  if (HelperBoxShape* box = renderBox()) {
    ObjectBase* holder = box->userAt(0);
    if (holder != nullptr && holder->IsSpatialNode()) {
      static_cast<SpatialNode*>(holder)->SetVisibleFlag((context.renderFlags & kRenderFlagRenderBox) != 0);
    }
  }
}

void View::ReleaseLights(RenderContext& context) {
  if (mTarget == nullptr || mCamera == nullptr || context.passKind != 0) return;
  const int mode = mCamera->renderMode();
  if (mode != kCameraModeLit && mode != kCameraModeShaded) return;
  mTarget->DisableLighting();
  // Computes the same count as ApplyLights, so the light slots switched on there are the ones
  // switched off here. The lights must not be collected again in between.
  const int count = std::min(mLightCount, mTarget->GetMaxLights());
  for (int i = 0; i < count; ++i) mTarget->DisableLight(i);
}

// --- item decisions --------------------------------------------------------------------------------

bool View::NeedsLighting(SpatialNode& item, Material* material, int worldMode) {
  // The manager's count includes lights that are switched off, so a scene with nothing but dark
  // lights still has its items lit.
  if (mCamera == nullptr || lightCountOfManager() < 1) return false;
  const VertexGeometry* geometry = geometryOf(item);
  if (geometry == nullptr || geometry->IsKindOf(kClassParticleSystem)) return false;
  // An item without a material is treated as if its material were shaded.
  const int materialMode = material != nullptr ? material->colorModel() : kDrawModeShaded;
  return EffectiveDrawMode(mCamera->renderMode(), worldMode, materialMode) == kDrawModeShaded;
}

Material* View::MaterialFor(SpatialNode& item, bool marked, bool showHelpers) {
  if (mRenderManager == nullptr) return item.GetMaterial();
  // In this mode marked items swap their own material for the contrast one, as long as helpers are
  // shown.
  if (showHelpers && marked && mCamera != nullptr && mCamera->renderMode() == kCameraModeHelpers) {
    return mRenderManager->GetContrastMaterial();
  }
  Material* own = item.GetMaterial();
  return own != nullptr ? own : mRenderManager->GetDefaultMaterial();
}

bool View::IsDrawable(RenderContext& context, SpatialNode& item, bool marked, bool showHelpers) {
  if (!item.isVisible()) return false;
  const bool builtInCamera = !isUserCamera();
  // Outside pass kind 0 and without helpers, an item needs kFlagBit1 to take part.
  if (context.passKind != 0 && !showHelpers && (item.nodeFlags() & SpatialNode::kFlagBit1) == 0) return false;
  if (item.IsRasterText() && builtInCamera) return false;
  if ((context.renderFlags & kRenderFlagOnlyMarked) != 0 && !marked) return false;
  if (item.IsScreenSwitchNode()) return false;
  // A screen node is accepted before the kind, trace and view tests below, so it is never dropped
  // for lying outside the camera's view. Visibility and the marked filter above still apply to it.
  if (item.IsScreenNode()) return true;
  if (item.IsLight() && (context.renderFlags & kRenderFlagLights) == 0) return false;
  if (item.IsCamera() && (context.renderFlags & kRenderFlagCameras) == 0) return false;
  if (isHelperGroup(item) && !showHelpers) return false;
  if (context.noOverlay != 0 && (item.drawState() & SpatialNode::kDrawStateTracedShape) == 0) return false;
  // A ray-traced frame keeps items whose draw state has the traced bit; the others stop here.
  if (mCamera != nullptr && mCamera->renderMode() == kRenderModeRayTraced &&
      (item.drawState() & SpatialNode::kDrawStateTraced) == 0) {
    return false;
  }
  // The view test comes last, after the flag tests have already dropped what they can.
  return mCamera == nullptr || mCamera->IsNodeInView(item);
}

int View::ClassifyItem(Renderer& target, SpatialNode& item, Material* material) {
  // Everything is opaque in this mode, which is why DrawScene can skip the blended pass for it.
  if (mCamera != nullptr && mCamera->renderMode() == kCameraModeHelpers) return kItemOpaque;
  // A screen node by its picture's opacity.
  if (item.IsScreenNode()) {
    Texture* picture = item.IsKindOf(kClassScreenNode) ? static_cast<ScreenNode&>(item).texture() : nullptr;
    // Opacity is turned round into transparency: the least opaque spot is the most transparent
    // one. A minimum opacity of 0.995 leaves 0.005, below the bound, and the picture is opaque.
    if (picture == nullptr || 1.0f - picture->GetMinOpacity() < kOpaqueBelow) return kItemOpaque;
    if (1.0f - picture->GetMaxOpacity() > kInvisibleAbove) return kItemInvisible;
    return kItemBlended;
  }
  if (item.IsSelectableGroup()) {
    if (material == nullptr) return kItemOpaque;
    // A group has no geometry to ask, so its material alone decides.
    const float own = material->transparency();
    if (material->GetMaxTransparency(own) < kOpaqueBelow) return kItemOpaque;
    if (material->GetMinTransparency(own) > kInvisibleAbove) return kItemInvisible;
    return kItemBlended;
  }
  MeshNode* mesh = asMeshNode(item);
  if (mesh == nullptr) return kItemWithoutGeometry;
  const VertexGeometry* geometry = mesh->geometry();
  // A mesh without geometry is skipped by the callers, unlike a node that is no mesh at all: that
  // one is kItemWithoutGeometry and is drawn with the opaque items.
  if (geometry == nullptr) return kItemNothing;
  // Both stay opaque whatever transparency their material has.
  if (item.IsRasterText() || geometry->IsKindOf(kClassHelperBoxShape)) return kItemOpaque;
  const float t = item.GetEffectiveTransparency();
  // The material turns the item's one value into a range. The upper end decides about opaque, the
  // lower end about invisible, so an item that is see-through in places is blended.
  const float most = material != nullptr ? material->GetMaxTransparency(t) : t;
  const float least = material != nullptr ? material->GetMinTransparency(t) : t;
  if (most < kOpaqueBelow) return kItemOpaque;
  if (least > kInvisibleAbove) return kItemInvisible;
  // On an image target a transparency of 0.6 is left out altogether, while 0.3 is still blended.
  if (target.GetKind() == kRendererKindImage && most >= kImageTargetInvisibleFrom) return kItemInvisible;
  return kItemBlended;
}

bool View::IsLitTranslucent(Material* material, float transparency) {
  const float most = material != nullptr ? material->GetMaxTransparency(transparency) : transparency;
  if (most < kOpaqueBelow || mCamera == nullptr) return false;
  const int mode = mCamera->renderMode();
  // Shaded mode lights every translucent item; lit mode leaves it to the material's colour model.
  if (mode == kCameraModeShaded) return true;
  return mode == kCameraModeLit && material != nullptr && material->colorModel() == Material::kModelShaded;
}

bool View::NeedsSmoothLinePass(SpatialNode& item, Material* material) {
  if (mCamera == nullptr) return false;
  // Reads the flag that DrawOpaque set earlier in the same frame, so this pass has to run after
  // it.
  if ((item.drawState() & SpatialNode::kDrawnInFrame) == 0 || item.IsRasterText()) return false;
  const float t = item.GetEffectiveTransparency();
  const float least = material != nullptr ? material->GetMinTransparency(t) : t;
  if (!(least <= kInvisibleAbove)) return false;
  if (!smoothsLinesOf(*mCamera, item)) return false;
  if (item.IsSelectableGroup()) return true;
  const VertexGeometry* geometry = geometryOf(item);
  if (geometry == nullptr) return false;
  // Surfaces that are lit and translucent are kept out of the line pass; opaque or unlit ones take
  // part.
  if (geometry->IsKindOf(kClassSingleSidedGeometry)) return !IsLitTranslucent(material, t);
  return geometry->IsKindOf(kClassPathCurve);
}

bool View::WantsSmoothLines(SpatialNode& item, int kind) {
  // The surface and skip kinds draw no lines that could be smoothed.
  if (mCamera == nullptr || (kind != kListOther && kind != kListLines)) return false;
  if (!smoothsLinesOf(*mCamera, item)) return false;
  if (item.IsSelectableGroup()) return true;
  const VertexGeometry* geometry = geometryOf(item);
  if (geometry == nullptr) return false;
  // Every path is a kind of the path curve class.
  return isShapeGeometry(geometry) || geometry->IsKindOf(kClassPathCurve);
}

// --- drawing one item ------------------------------------------------------------------------------

void View::beginItem(SpatialNode& item) {
  Renderer& target = *mTarget;
  pushItemMatrix(item, target);
  // Raster text is placed without the camera: its projection is taken off the stack and the item
  // matrix is covered by an identity. endItem must follow, or the next item would be drawn without
  // the camera's projection.
  if (item.IsRasterText()) {
    mCamera->PopProjection(target);
    target.PushMatrix();
    target.LoadIdentity();
  }
}

void View::endItem(SpatialNode& item) {
  Renderer& target = *mTarget;
  if (item.IsRasterText()) {
    // Puts the camera's projection back for the following items and drops the identity, so that
    // the item's own matrix is on top again for popItemMatrix.
    mCamera->PushProjection(target, true);
    target.PopMatrix();
  }
  popItemMatrix(item, target);
}

void View::drawLit(RenderContext& context, SpatialNode& item, Material* material, float transparency,
                   int worldMode) {
  Renderer& target = *mTarget;
  // Lighting is switched on for this one item and off again after it, so an unlit item never
  // inherits it from the one before.
  const bool lit = NeedsLighting(item, material, worldMode);
  if (lit) target.EnableLighting();
  if (material != nullptr) material->Apply(target, transparency);
  item.Draw(context, target);
  if (lit) target.DisableLighting();
}

// --- the scene -------------------------------------------------------------------------------------

void View::DrawScene(RenderContext& context) {
  // Anything but exactly one root in the registry draws no scene at all.
  if (mTarget == nullptr || mCamera == nullptr || mRegistry == nullptr || mRegistry->rootCount() != 1) return;
  Renderer& target = *mTarget;
  if ((context.renderFlags & kRenderFlagGroundGrid) != 0 && mGroundGrid != nullptr) {
    mGroundGrid->Draw(target, *mCamera);
  }
  const int mode = mCamera->renderMode();
  if (mode == kCameraModeStyled) {
    // Classification has to come first: it fills the four lists that DrawStyled walks. Passing
    // null means all visual items of the view.
    ClassifyStyled(context, nullptr);
    DrawStyled(context);
  } else {
    // Opaque items go first, so that the depth they leave hides smooth lines and blended items
    // behind them.
    const bool blended = DrawOpaque(context);
    const int antialias = mCamera->antialiasMode();
    if (mode != kCameraModeHelpers && (antialias == 0 || antialias == 2)) drawSmoothLinePass(context);
    if (blended && mode != kCameraModeHelpers) {
      target.EnableBlending();
      // Without this, a translucent item would write its depth and could hide others drawn after
      // it. Depth writes return once the pass is over.
      target.DisableDepthWrite();
      DrawBlended(context);
      target.DisableBlending();
      target.EnableDepthWrite();
    }
  }
  if (context.noOverlay == 0) DrawHelpers(context);
  // The handler runs last, for the active view and in frames with frameFlag2 set.
  if (mOverlayHandler != nullptr && mActiveView && context.frameFlag2 != 0) {
    mOverlayHandler->drawOverlay(context, target);
  }
}

bool View::DrawOpaque(RenderContext& context) {
  if (mTarget == nullptr || mCamera == nullptr) return false;
  Renderer& target = *mTarget;
  const bool helpers = showsHelpers(context);
  const int worldMode = worldRenderMode();
  bool blended = false;
  const int count = GetVisualItemCount();
  for (int i = 0; i < count; ++i) {
    SpatialNode* item = GetVisualItem(i);
    if (item == nullptr) continue;
    const bool marked = isMarked(*item);
    const bool drawable = IsDrawable(context, *item, marked, helpers);
    // The answer is stored on the item because the smooth-line and blended passes read it instead
    // of testing again.
    item->setDrawnInFrame(drawable);
    if (!drawable) {
      // This label is drawn before any item matrix is pushed, unlike the labels of drawable items
      // further down.
      if (!helpers && keepsLabelWhenHidden(*item)) drawLabelOf(context, target, *item);
      continue;
    }
    // Has to come before beginItem, which pushes the transform that this step may move.
    placeScreenNode(*item, *mCamera, target);
    beginItem(*item);
    Material* material = MaterialFor(*item, marked, helpers);
    const int category = ClassifyItem(target, *item, material);
    if (category == kItemOpaque || category == kItemWithoutGeometry) {
      // Opaque means fully opaque: a remaining transparency below the bound is passed on as 0.
      drawLit(context, *item, material, 0.0f, worldMode);
    } else if (category == kItemBlended) {
      // Blended items are only noted here. Their geometry waits for DrawBlended, but their label
      // is drawn now.
      blended = true;
    }
    if (!helpers) drawLabelOf(context, target, *item);
    endItem(*item);
  }
  return blended;
}

void View::drawSmoothLinePass(RenderContext& context) {
  Renderer& target = *mTarget;
  const bool helpers = showsHelpers(context);
  const int worldMode = worldRenderMode();
  target.EnableBlending();
  target.EnableLineSmoothing(false);
  target.DisableDepthWrite();
  // The pass flag goes into a copy, so the caller's context stays as it was for the passes that
  // follow.
  RenderContext lines;
  lines.Assign(context);
  lines.smoothLinePass = 1;
  const int count = GetVisualItemCount();
  for (int i = 0; i < count; ++i) {
    SpatialNode* item = GetVisualItem(i);
    if (item == nullptr) continue;
    Material* material = MaterialFor(*item, isMarked(*item), helpers);
    if (!NeedsSmoothLinePass(*item, material)) continue;
    pushItemMatrix(*item, target);
    drawLit(lines, *item, material, item->GetEffectiveTransparency(), worldMode);
    popItemMatrix(*item, target);
  }
  target.EnableDepthWrite();
  target.DisableLineSmoothing();
  target.DisableBlending();
}

bool View::addBlendCandidate(SpatialNode* item) {
  if (mBlendCount == mBlendCapacity) {
    // Grows to 16 entries, then 32, 64 and so on. The array is kept between frames, and resetting
    // the count is enough to reuse it.
    const int grown = mBlendCapacity < 16 ? 16 : mBlendCapacity * 2;
    std::unique_ptr<BlendEntry[]> entries(new (std::nothrow) BlendEntry[static_cast<std::size_t>(grown)]);
    // On failure the old array and its entries are untouched, because the new one replaces it only
    // after the copy.
    if (entries == nullptr) return false;
    std::copy(mBlendEntries.get(), mBlendEntries.get() + mBlendCount, entries.get());
    mBlendEntries = std::move(entries);
    mBlendCapacity = grown;
  }
  float distance = item->GetDistanceToCamera(mCamera);
  // An undefined distance sorts as the nearest, so the order stays defined.
  if (std::isnan(distance)) distance = -std::numeric_limits<float>::infinity();
  mBlendEntries[static_cast<std::size_t>(mBlendCount)] = {distance, item};
  ++mBlendCount;
  return true;
}

void View::sortBlended() {
  // Far to near; a stable sort keeps items of equal distance in list
  // order, as inserting each before the first nearer one would.
  std::stable_sort(mBlendEntries.get(), mBlendEntries.get() + mBlendCount,
                   [](const BlendEntry& a, const BlendEntry& b) { return a.distance > b.distance; });
  mShapeListB.truncate(0);
  // If the list cannot hold all entries it stays empty, and no blended item is drawn this frame,
  // rather than a cut-off selection.
  if (mShapeListB.Reserve(mBlendCount) < mBlendCount) return;
  for (int i = 0; i < mBlendCount; ++i) mShapeListB.append(mBlendEntries[static_cast<std::size_t>(i)].item);
}

void View::DrawBlended(RenderContext& context) {
  if (mTarget == nullptr || mCamera == nullptr) return;
  Renderer& target = *mTarget;
  const bool helpers = showsHelpers(context);
  const int worldMode = worldRenderMode();
  mBlendCount = 0;
  const int count = GetVisualItemCount();
  for (int i = 0; i < count; ++i) {
    SpatialNode* item = GetVisualItem(i);
    // Needs the flags left by DrawOpaque: items it turned down are not considered here.
    if (item == nullptr || (item->drawState() & SpatialNode::kDrawnInFrame) == 0) continue;
    if (ClassifyItem(target, *item, MaterialFor(*item, isMarked(*item), helpers)) != kItemBlended) continue;
    // When memory runs out the collecting stops, and the items gathered so far are still sorted
    // and drawn.
    if (!addBlendCandidate(item)) break;
  }
  sortBlended();
  // The list now holds the items from far to near, so each one blends over what lies behind it.
  for (int i = 0; i < mShapeListB.count(); ++i) {
    SpatialNode* item = mShapeListB.getAs<SpatialNode>(i);
    Material* material = MaterialFor(*item, isMarked(*item), helpers);
    placeScreenNode(*item, *mCamera, target);
    pushItemMatrix(*item, target);
    drawLit(context, *item, material, item->GetEffectiveTransparency(), worldMode);
    popItemMatrix(*item, target);
  }
}

// --- the styled path -------------------------------------------------------------------------------

void View::ClassifyStyled(RenderContext& context, const PointerArray* items) {
  // The lists are emptied before the guard below, so a view without target or camera leaves
  // nothing from an earlier frame in them.
  mShapeListA.truncate(0);
  mShapeListB.truncate(0);
  mShapeListC.truncate(0);
  mShapeListD.truncate(0);
  mBlendCount = 0;
  if (mTarget == nullptr || mCamera == nullptr) return;
  Renderer& target = *mTarget;
  const bool helpers = showsHelpers(context);
  const int count = items != nullptr ? items->count() : GetVisualItemCount();
  for (int i = 0; i < count; ++i) {
    SpatialNode* item = items != nullptr ? items->getAs<SpatialNode>(i) : GetVisualItem(i);
    if (item == nullptr) continue;
    const bool marked = isMarked(*item);
    const bool drawable = IsDrawable(context, *item, marked, helpers);
    item->setDrawnInFrame(drawable);
    if (!drawable) {
      // A hidden item joins list D just for its label. Its drawn flag is off, and DrawShapeList
      // tests that flag before drawing anything else.
      if (!helpers && keepsLabelWhenHidden(*item) && item->labelText() != nullptr) mShapeListD.append(item);
      continue;
    }
    switch (ClassifyItem(target, *item, MaterialFor(*item, marked, helpers))) {
      case kItemOpaque: {
        const VertexGeometry* geometry = geometryOf(*item);
        // List A takes true shapes, the ones that get a separate line pass later. Other opaque
        // items, curves or helper boxes for example, go to D and are finished in one go.
        const bool surface = geometry != nullptr && geometry->IsKindOf(kClassShape) &&
                             !geometry->IsKindOf(kClassHelperBoxShape);
        (surface ? mShapeListA : mShapeListD).append(item);
        break;
      }
      case kItemWithoutGeometry:
        mShapeListD.append(item);
        break;
      case kItemBlended:
        addBlendCandidate(item);
        break;
      case kItemInvisible:
        mShapeListC.append(item);
        break;
      default:
        break;
    }
  }
  // Sorting also moves the gathered blend entries into list B, so B is empty until this call.
  sortBlended();
}

void View::DrawStyled(RenderContext& context) {
  if (mTarget == nullptr || mCamera == nullptr) return;
  Renderer& target = *mTarget;
  // The state found here decides what is switched back on at the end, so a caller's settings
  // survive the changes below.
  const bool lighting = target.IsLightingEnabled();
  const bool colorMaterial = target.IsColorMaterialEnabled();
  const bool depthWrites = target.IsDepthWriteEnabled();
  const bool blending = target.IsBlendingEnabled();
  target.DisableLighting();
  target.DisableColorMaterial();
  target.DisableSmoothShading();
  target.SetPolygonMode(2);
  DrawShapeList(context, mShapeListA, kListSurfaces);
  // For blended and invisible items this call adds selection boxes, axes, marked geometry and
  // labels; their surfaces are not drawn.
  DrawShapeList(context, mShapeListB, kListSkipSurface);
  DrawShapeList(context, mShapeListC, kListSkipSurface);
  DrawShapeList(context, mShapeListD, kListOther);
  // The depth of the surfaces is complete by now. Lines and blended items are tested against it
  // but must not change it.
  if (depthWrites) target.DisableDepthWrite();
  DrawStyledLines(context, mShapeListA, kListLines);
  if (!mShapeListB.empty()) {
    if (!blending) target.EnableBlending();
    // This kind draws both the surface and the lines of each item, in B's order from far to near.
    // Lists C and D have no line pass.
    DrawStyledLines(context, mShapeListB, kListOther);
    if (!blending) target.DisableBlending();
  }
  if (depthWrites) target.EnableDepthWrite();
  if (lighting) target.EnableLighting();
  if (colorMaterial) target.EnableColorMaterial();
  // Smooth shading ends up on and back-face culling off whatever they were before; these two are
  // not saved above.
  target.EnableSmoothShading();
  target.DisableBackFaceCulling();
}

void View::DrawShapeList(RenderContext& context, const PointerArray& list, int kind) {
  if (mTarget == nullptr || mCamera == nullptr) return;
  Renderer& target = *mTarget;
  const bool helpers = showsHelpers(context);
  const std::uint32_t flags = context.renderFlags;
  for (int i = 0; i < list.count(); ++i) {
    SpatialNode* item = list.getAs<SpatialNode>(i);
    if (item == nullptr) continue;
    // Listed items that are not drawn this frame keep only their label.
    if ((item->drawState() & SpatialNode::kDrawnInFrame) == 0) {
      if (!helpers && keepsLabelWhenHidden(*item)) drawLabelOf(context, target, *item);
      continue;
    }
    placeScreenNode(*item, *mCamera, target);
    beginItem(*item);
    const bool marked = isMarked(*item);
    // The selection box is told whether the item as a whole is marked or just some of its
    // properties.
    const bool wholeMarked = item->IsPropertyMarked(kAnyProperty);
    if (marked && helpers && !item->IsScreenSwitchNode() && !item->IsSelectableGroup()) {
      if ((flags & kRenderFlagSelectionBoxes) != 0) DrawSelectionBox(target, item->GetLocalBoundingBox(), !wholeMarked);
      if ((flags & kRenderFlagAxes) != 0 && !item->IsRasterText() && item->transform() != nullptr) {
        item->transform()->DrawAxes(target);
      }
    }
    MeshNode* mesh = asMeshNode(*item);
    VertexGeometry* geometry = mesh != nullptr ? mesh->geometry() : nullptr;
    // The geometry's own helper drawing needs a mark on the whole item or on the geometry itself;
    // a marked transform is not enough.
    if (helpers && geometry != nullptr && (flags & kRenderFlagGeometry) != 0 &&
        (wholeMarked || geometry->HasMarkedProperties())) {
      mesh->DrawGeometry(context, target);
    }
    if (kind != kListSkipSurface) {
      Material* material = MaterialFor(*item, marked, helpers);
      if (material != nullptr) material->Apply(target, item->GetEffectiveTransparency());
      if (WantsSmoothLines(*item, kind)) {
        // Smoothing is wrapped around a single item, so the next one starts from the blending
        // state found before.
        const bool switched = beginSmoothing(target);
        item->Draw(context, target);
        endSmoothing(target, switched);
      } else {
        item->Draw(context, target);
      }
    }
    if (!helpers) drawLabelOf(context, target, *item);
    endItem(*item);
  }
}

void View::DrawStyledLines(RenderContext& context, const PointerArray& list, int kind) {
  if (mTarget == nullptr || mCamera == nullptr) return;
  Renderer& target = *mTarget;
  RenderContext styled;
  // Works on a copy because styledPass changes from draw to draw, and the caller's context must
  // not see that.
  styled.Assign(context);
  bool smoothing = false;
  bool blendingSwitched = false;
  for (int i = 0; i < list.count(); ++i) {
    SpatialNode* item = list.getAs<SpatialNode>(i);
    if (item == nullptr || (item->drawState() & SpatialNode::kDrawnInFrame) == 0) continue;
    pushItemMatrix(*item, target);
    if (kind == kListOther || kind == kListSurfaces) {
      const VertexGeometry* geometry = geometryOf(*item);
      if (geometry != nullptr && geometry->IsKindOf(kClassSingleSidedGeometry)) {
        // Pass 0 comes before pass 1 for the same item, so its lines land on top of its own
        // surface.
        styled.styledPass = 0;
        item->Draw(styled, target);
      }
    }
    if (kind == kListOther || kind == kListLines) {
      const bool wanted = WantsSmoothLines(*item, kind);
      // Smoothing stays on across neighbouring items that want it and changes just where the wish
      // changes. With wishes yes, yes, no it is switched on once and off once.
      if (wanted && !smoothing) {
        blendingSwitched = beginSmoothing(target);
        smoothing = true;
      } else if (!wanted && smoothing) {
        endSmoothing(target, blendingSwitched);
        smoothing = false;
        blendingSwitched = false;
      }
      styled.styledPass = 1;
      item->Draw(styled, target);
    }
    popItemMatrix(*item, target);
  }
  // The last item may have left smoothing on; this closes it and restores the blending state.
  if (smoothing) endSmoothing(target, blendingSwitched);
}

// --- depth only and helpers ------------------------------------------------------------------------

void View::DrawDepthOnly(RenderContext& context) {
  if (mTarget == nullptr || mCamera == nullptr) return;
  Renderer& target = *mTarget;
  const int mode = mCamera->renderMode();
  const int count = GetVisualItemCount();
  for (int i = 0; i < count; ++i) {
    SpatialNode* item = GetVisualItem(i);
    if (item == nullptr) continue;
    const VertexGeometry* geometry = geometryOf(*item);
    bool drawn = false;
    if (item->isVisible() && isShapeGeometry(geometry) && !item->IsRasterText() && !item->IsScreenNode() &&
        mCamera->IsNodeInView(*item)) {
      // Passing false for both arguments rules out the contrast material, so the item's own or the
      // default one decides about transparency.
      Material* material = MaterialFor(*item, false, false);
      const float t = item->GetEffectiveTransparency();
      const float most = material != nullptr ? material->GetMaxTransparency(t) : t;
      // Translucent items leave no depth, as they would hide what should shine through them.
      if (most < kOpaqueBelow) {
        if (mode == kCameraModeLit) {
          drawn = material == nullptr || material->colorModel() != Material::kModelPlain;
        } else if (mode == 1 || mode == kCameraModeHelpers) {
          drawn = false;
        } else if (mode == kRenderModeRayTraced) {
          drawn = (item->drawState() & SpatialNode::kDrawStateTracedShape) != 0;
        } else {
          drawn = true;
        }
      }
    }
    // Overwrites the drawn flag of every item, so a later pass that reads it sees this result
    // until the items are tested again.
    item->setDrawnInFrame(drawn);
    if (!drawn) continue;
    pushItemMatrix(*item, target);
    item->Draw(context, target);
    popItemMatrix(*item, target);
  }
}

void View::DrawHelpers(RenderContext& context) {
  if (mTarget == nullptr || mUniverse == nullptr || mUniverse->engineClock() == nullptr) return;
  SceneNode* helper = mUniverse->engineClock()->interactionTarget();
  if (helper == nullptr) return;
  Renderer& target = *mTarget;
  // Blending is restored to what it was found to be, while depth writes are simply on again at the
  // end.
  const bool switched = !target.IsBlendingEnabled();
  if (switched) target.EnableBlending();
  target.DisableDepthWrite();
  target.EnableLineSmoothing(false);
  target.EnablePointSmoothing(false);
  if (helper->IsActivationLocked()) {
    // The flag asks for boxes, but the constraint must also be willing to show one and have
    // something marked.
    const bool boxes = showsHelpers(context) && (context.renderFlags & kRenderFlagSelectionBoxes) != 0;
    if (boxes && helper->IsKindOf(kClassConstraint) && helper->ShowsSelectionBox() &&
        helper->HasMarkedProperties()) {
      // The box lies in the constraint's gizmo frame.
      auto* constraint = static_cast<Constraint*>(helper);
      Vector3 position;
      Rotation orientation;
      constraint->GetGizmoPosition(&position);
      constraint->GetGizmoOrientation(&orientation);
      Matrix4 frame;
      // Position and orientation with a scale of one, so the box keeps its own size in the gizmo's
      // frame.
      frame.Compose(position, orientation, Vector3{1.0f, 1.0f, 1.0f});
      const BoundingBox& box = constraint->GetBoundingBox();
      target.PushMatrix();
      target.MultiplyMatrix(frame);
      DrawSelectionBox(target, &box, !helper->IsPropertyMarked(kAnyProperty));
      target.PopMatrix();
    }
    // The gizmo is drawn after the box's matrix has been popped, so it does not inherit the
    // constraint's frame.
    helper->DrawGizmo(&context, &target);
  }
  target.DisablePointSmoothing();
  target.DisableLineSmoothing();
  if (switched) target.DisableBlending();
  target.EnableDepthWrite();
}

// --- overlay state ---------------------------------------------------------------------------------

void View::BeginOverlay() {
  if (mTarget == nullptr) return;
  Renderer& target = *mTarget;
  target.DisableScissorTest();
  target.DisableSmoothShading();
  target.DisableDepthWrite();
  target.DisableDepthTest();
  FramePixels::setDithering(target, false);
  // With both matrices at identity, coordinates from -1 to 1 cover the viewport directly, which is
  // what the overlay positions are written in. The matrices are replaced, not pushed, so a scene
  // drawn afterwards needs its camera set up again.
  target.SelectProjectionMatrix();
  target.LoadIdentity();
  target.SelectModelviewMatrix();
  target.LoadIdentity();
  // The lower left corner of the viewport.
  target.SetRasterPosition(-1.0f, -1.0f, 0.0f);
}

void View::EndOverlay() {
  if (mTarget == nullptr) return;
  Renderer& target = *mTarget;
  // Undoes the switches of BeginOverlay, not its matrices. Each switch is turned on without asking
  // for its earlier state, so both calls belong in a frame that normally has them all on.
  FramePixels::setDithering(target, true);
  target.EnableDepthTest();
  target.EnableDepthWrite();
  target.EnableSmoothShading();
  target.EnableScissorTest();
}

}  // namespace kestrane
