/*
 * Keeps a texture's picture at its pixel size in front of the camera, anchored either to a point
 * of the view or to a world position. PlaceInView runs first for a view: it works out the screen
 * place or the world place, turns the transform like the camera and refreshes the bounds.
 * GetPictureCorners turns texels into world units for both the bounds and Draw, and reads the
 * distances PlaceInView left behind. A stale flag makes the bounds queries recompute with the
 * active camera and view. Body and links are stored separately, and reading must follow the order
 * of writing.
 */
#include "scene/ScreenNode.h"

#include "core/BinaryStream.h"
#include "core/MathConstants.h"
#include "render/HelperGeometry.h"
#include "render/Renderer.h"
#include "scene/Camera.h"
#include "scene/Transform.h"
#include "world/Universe.h"
#include "world/UniverseMembers.h"

#include <algorithm>
#include <cmath>

namespace kestrane {

namespace {

// ScreenPosition is shown as fractions of the view.
constexpr DisplayUnitCode kDisplayUnitViewFraction = 1;
// The all-ones reference: no texture.
constexpr std::uint32_t kNoObject = 0xFFFFFFFFu;
// World distances nearer the near plane than this are taken as this.
constexpr float kNearPlaneSlack = 0.01f;
// In the node's frame -z points away from the viewer, so subtracting this sets the picking
// rectangle slightly behind the picture's plane.
constexpr float kPickDepthOffset = 0.0001f;

// The cast has no check of its own; the table below is private and reached through
// ScreenNode::findProperty, so the object handed in must be a ScreenNode.
ScreenNode& asScreen(ObjectBase& object) { return static_cast<ScreenNode&>(object); }

// Out-of-range values go to the nearest end: -1 becomes 0 and 5 becomes 2. GetPictureCorners
// relies on this, as it tests for particular values and treats the rest as the default case.
int clampAlignment(int value) { return std::clamp(value, 0, 2); }

// The comparison is strict: a camera exactly at kLastWorldTableIndex still counts as a world
// camera and gets the picture placed for it.
bool isBuiltIn(const Camera& camera) { return camera.tableIndex() > Camera::kLastWorldTableIndex; }

// The camera's view width and height at its near plane.
float viewWidth(const Camera& camera) { return camera.effectiveAspect() * camera.viewHeight(); }

}  // namespace

// The setters here call the public ones, so clamping and the tie between the two switches hold for
// property writes too. WorldDistance has no setter because PlaceInView computes it.
const PropertyDescriptor ScreenNode::kProperties[] = {
    {kPropertyWorldAnchored, ValueType::kBool, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setBool(asScreen(o).worldAnchored());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asScreen(o).setWorldAnchored(v.asBool());
       return kOk;
     }},
    {kPropertyScreenDistance, ValueType::kFloat, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setFloat(asScreen(o).screenDistance());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asScreen(o).setScreenDistance(v.asFloat());
       return kOk;
     }},
    {kPropertyScreenPosition, ValueType::kVector2, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->SetVector2(asScreen(o).screenPosition());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asScreen(o).setScreenPosition(v.asVector2());
       return kOk;
     }},
    {kPropertyHorizontalAlignment, ValueType::kInt, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setInt(asScreen(o).horizontalAlignment());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asScreen(o).setHorizontalAlignment(v.asInt());
       return kOk;
     }},
    {kPropertyVerticalAlignment, ValueType::kInt, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setInt(asScreen(o).verticalAlignment());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asScreen(o).setVerticalAlignment(v.asInt());
       return kOk;
     }},
    {kPropertyWorldDistance, ValueType::kFloat, kPropertyComputed,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setFloat(asScreen(o).worldDistance());
       return kOk;
     },
     nullptr},
    {kPropertyKeepDepth, ValueType::kBool, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setBool(asScreen(o).keepDepth());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asScreen(o).setKeepDepth(v.asBool());
       return kOk;
     }},
};

// The own table is searched first; an id it lacks falls through to the group node's properties.
const PropertyDescriptor* ScreenNode::findProperty(PropertyId id) const {
  if (const PropertyDescriptor* entry = findPropertyIn(kProperties, id)) return entry;
  return GroupNode::findProperty(id);
}

ScreenNode::ScreenNode() = default;

// The qualified call runs this class's Detach while its members still exist, so the texture does
// not keep a user entry for a destroyed node.
ScreenNode::~ScreenNode() { ScreenNode::Detach(); }

bool ScreenNode::IsKindOf(ClassCode code) const { return code == kClassScreenNode || GroupNode::IsKindOf(code); }

// The user entry is removed while the pointer is still held, then the pointer is cleared. Calling
// it again without a texture does nothing, which lets Detach run both explicitly and from the
// destructor.
void ScreenNode::leaveTexture() {
  if (mTexture == nullptr) return;
  mTexture->RemoveTextureUser(this);
  mTexture = nullptr;
  mBoundsStale = true;
}

void ScreenNode::Detach() {
  leaveTexture();
  GroupNode::Detach();
}

// A notice about a texture other than the current one is ignored. RemoveTextureUser is not called
// here, since the texture is already going away.
void ScreenNode::OnTextureDeleted(Texture* texture) {
  if (texture != mTexture) return;
  mTexture = nullptr;
  mBoundsStale = true;
}

// Setting the current texture again returns early, which avoids a second user entry and keeps the
// bounds. Otherwise the old texture is left before the new one is joined, so the node is listed
// with one texture at a time.
void ScreenNode::SetTexture(Texture* texture) {
  if (texture == mTexture) return;
  leaveTexture();
  if (texture != nullptr) texture->AddTextureUser(this, this);
  mTexture = texture;
  mBoundsStale = true;
}

// --- properties --------------------------------------------------------------------------------

void ScreenNode::setWorldAnchored(bool on) {
  mWorldAnchored = on;
  // KeepDepth has a meaning only for a world-anchored picture, so it goes off together with the
  // anchor and does not return when the anchor is switched on again.
  if (!on) mKeepDepth = false;
}

void ScreenNode::setKeepDepth(bool on) {
  if (mWorldAnchored) mKeepDepth = on;
}

void ScreenNode::setHorizontalAlignment(int value) {
  mHorizontalAlignment = clampAlignment(value);
  mBoundsStale = true;
}

void ScreenNode::setVerticalAlignment(int value) {
  mVerticalAlignment = clampAlignment(value);
  mBoundsStale = true;
}

bool ScreenNode::IsPropertyWritable(PropertyId id) const {
  switch (id) {
    // With both switches on, placement, corners and drawing all use the world distance, so an edit
    // of ScreenDistance would show no effect.
    case kPropertyScreenDistance: return !(mWorldAnchored && mKeepDepth);
    // A world-anchored node gets its screen position from PlaceInView, which would overwrite an
    // edited value.
    case kPropertyScreenPosition: return !mWorldAnchored;
    case kPropertyWorldDistance: return false;
    case kPropertyKeepDepth: return mWorldAnchored;
    case kPropertyWorldAnchored:
    case kPropertyHorizontalAlignment:
    case kPropertyVerticalAlignment: return true;
    default: return GroupNode::IsPropertyWritable(id);
  }
}

bool ScreenNode::SecondPropertyTest(PropertyId id) const {
  // The seven ids of this class are consecutive, so one range test covers them; a new id outside
  // the range would go to the group node's test instead.
  if (id >= kPropertyWorldAnchored && id <= kPropertyKeepDepth) return IsPropertyWritable(id);
  return GroupNode::SecondPropertyTest(id);
}

DisplayUnitCode ScreenNode::GetDisplayUnit(PropertyId id) const {
  return id == kPropertyScreenPosition ? kDisplayUnitViewFraction : GroupNode::GetDisplayUnit(id);
}

// --- placement ---------------------------------------------------------------------------------

void ScreenNode::activeView(Camera** outCamera, Renderer** outRenderer) const {
  *outCamera = nullptr;
  *outRenderer = nullptr;
  // Both outputs are cleared before this point and filled independently, so a caller can get a
  // camera without a renderer or the reverse. UpdateBounds accepts either being null.
  Universe* world = universe();
  if (world == nullptr) return;
  ObjectBase* active = world->GetActiveCamera();
  if (active != nullptr && active->IsKindOf(kClassCamera)) *outCamera = static_cast<Camera*>(active);
  if (RenderManagerInterface* manager = world->renderManager()) *outRenderer = manager->activeViewRenderer();
}

// Order matters: the world distance is computed before UpdateBounds, because GetPictureCorners
// scales by it. A missing transform on the node or the camera leaves everything unchanged, the
// bounds included.
void ScreenNode::PlaceInView(Camera& camera, Renderer& renderer) {
  // 1.
  if (isBuiltIn(camera)) return;
  Transform* place = transform();
  const Transform* eyePlace = camera.transform();
  if (place == nullptr || eyePlace == nullptr) return;
  const float n = camera.nearDistance();
  const float h = camera.viewHeight();
  const float w = viewWidth(camera);
  const Vector3& eye = eyePlace->GetPosition();
  const Rotation& turn = eyePlace->rotation();
  const Vector3 x = turn.GetXAxis();
  const Vector3 y = turn.GetYAxis();
  const Vector3 z = turn.GetZAxis();

  if (mWorldAnchored) {
    // 2. Where the node's own position shows, as fractions of the view.
    const Vector3 r = place->GetPosition().minus(eye);
    // The camera looks along its -z axis, so the negated dot product is the depth from the eye,
    // and d is counted from the near plane. With the eye at the origin, n = 1 and the node at z =
    // -5, d is 4.
    const float d = -r.dot(z) - n;
    // A node almost on the near plane gets the small default distance instead of a value around
    // zero. Distances further in front of that plane stay negative.
    mWorldDistance = std::fabs(d) < kNearPlaneSlack ? kDefaultScreenDistance : d;
    const float depth = n + mWorldDistance;
    // At or behind the eye there is no place on the screen: the last one stays.
    if (camera.isOrthographic() || depth > 0.0f) {
      // Perspective shrinks offsets to their size on the near plane; an orthographic view keeps
      // them. With n = 1, depth 5, a view 2 wide and an offset of 1 to the right, x is 0.5 + 1 *
      // 0.2 / 2 = 0.6.
      const float s = camera.isOrthographic() ? 1.0f : n / depth;
      if (w > 0.0f && h > 0.0f) {
        mScreenPosition = Vector2(0.5f + r.dot(x) * s / w, 0.5f + r.dot(y) * s / h);
      }
    }
  } else {
    // 3. The anchor point on the plane ScreenDistance beyond the near plane.
    Vector3 o = x.times((mScreenPosition.x - 0.5f) * w).plus(y.times((mScreenPosition.y - 0.5f) * h));
    // Without perspective the depth does not affect where a point shows, so the anchor is just
    // moved back by the full distance from the eye.
    if (camera.isOrthographic()) {
      o = o.minus(z.times(n + mScreenDistance));
    } else if (n > 0.0f) {
      // The anchor on the near plane is pushed out along the ray from the eye, so it keeps its
      // screen place. With n = 1, ScreenDistance 1, a view 2 wide and position x = 0.75, the
      // offset (0.5, -1) in x and z becomes (1, -2), which projects back to 0.75. The test of n
      // guards the division.
      o = o.minus(z.times(n)).times((mScreenDistance + n) / n);
    }
    // Only a screen-anchored node is moved; a world-anchored one keeps its position, which is the
    // input of the other branch.
    place->SetPosition(eye.plus(o));
  }
  // 4. and 5.
  Rotation eyeTurn;
  // Sharing the camera's orientation keeps the picture parallel to the near plane. Scale 1 is
  // needed because the corners are already computed in world units.
  eyePlace->GetRotation(&eyeTurn);
  place->SetOrientation(eyeTurn);
  place->SetScaleXyz(1.0f, 1.0f, 1.0f);
  // 6.
  UpdateBounds(&camera, &renderer);
}

// The size is built in texels around the anchor at the origin, converted to world units on the
// near plane, then enlarged for the real distance. Both corners have z = 0, so the picture lies in
// the node's own xy plane.
void ScreenNode::GetPictureCorners(Camera& camera, Renderer& renderer, Vector3* outLower, Vector3* outUpper) {
  // 1. and 2.
  const float w = mTexture != nullptr ? static_cast<float>(mTexture->GetWidth()) : 0.0f;
  const float h = mTexture != nullptr ? static_cast<float>(mTexture->GetHeight()) : 0.0f;
  // Horizontal 0 puts the anchor on the left edge, 1 in the middle, 2 on the right edge. A texture
  // 100 wide spans 0..100, -50..50 or -100..0.
  float left = 0.0f;
  float right = w;
  if (mHorizontalAlignment == 1) {
    left = -w / 2.0f;
    right = w / 2.0f;
  } else if (mHorizontalAlignment == 2) {
    left = -w;
    right = 0.0f;
  }
  // Vertical 2, the default, stands the picture on the anchor; 0 hangs it below and 1 centres it.
  // A height of 50 gives 0..50, -50..0 or -25..25.
  float bottom = 0.0f;
  float top = h;
  if (mVerticalAlignment == 0) {
    bottom = -h;
    top = 0.0f;
  } else if (mVerticalAlignment == 1) {
    bottom = -h / 2.0f;
    top = h / 2.0f;
  }
  // 3. World units per pixel at the near plane.
  const int pixelsWide = renderer.GetWidth();
  const int pixelsHigh = renderer.GetHeight();
  // A view 2 units wide shown on 800 pixels gives 0.0025 units a pixel, so 100 texels are 0.25
  // wide. A renderer of no size gives a picture of no size rather than a division by zero.
  const float kx = pixelsWide > 0 ? viewWidth(camera) / static_cast<float>(pixelsWide) : 0.0f;
  const float ky = pixelsHigh > 0 ? camera.viewHeight() / static_cast<float>(pixelsHigh) : 0.0f;
  // 4.
  *outLower = Vector3(left * kx, bottom * ky, 0.0f);
  *outUpper = Vector3(right * kx, top * ky, 0.0f);
  // 5. One texel a pixel at the picture's own distance.
  const float n = camera.nearDistance();
  if (!camera.isOrthographic() && n > 0.0f) {
    // A perspective view shrinks things with distance, and the factor cancels that. With n = 1 and
    // d = 1 it is 2: a width of 0.25 on the near plane becomes 0.5 at depth 2 and covers the same
    // pixels.
    const float d = mWorldAnchored ? mWorldDistance : mScreenDistance;
    const float f = (d + n) / n;
    *outLower = outLower->times(f);
    *outUpper = outUpper->times(f);
  }
}

// The box stays in the node's frame, while the sphere is built from the transformed corners. The
// transform must therefore be up to date, which is why PlaceInView calls this last.
void ScreenNode::UpdateBounds(Camera* camera, Renderer* renderer) {
  const Transform* place = transform();
  // Without a usable view the bounds shrink to a point at the node's position. The stale flag is
  // not cleared on this path, so if it is set, the next query tries again.
  if (camera == nullptr || isBuiltIn(*camera) || renderer == nullptr) {
    mLocalBox.SetEmpty();
    mSphere.centre = place != nullptr ? place->GetPosition() : Vector3();
    mSphere.radius = 0.0f;
    mSphere.radiusSquared = 0.0f;
    return;
  }
  Vector3 lower;
  Vector3 upper;
  GetPictureCorners(*camera, *renderer, &lower, &upper);
  mLocalBox.SetEmpty();
  mLocalBox.AddPoint(lower);
  mLocalBox.AddPoint(upper);
  if (place != nullptr) {
    place->TransformPoint(&lower);
    place->TransformPoint(&upper);
  }
  // The corners are opposite ends of the rectangle's diagonal, so their midpoint and half their
  // distance enclose it. Corners 3 apart in x and 4 in y give a radius of 2.5.
  mSphere.centre = lower.plus(upper).times(0.5f);
  mSphere.radius = upper.minus(lower).length() * 0.5f;
  mSphere.radiusSquared = mSphere.radius * mSphere.radius;
  mBoundsStale = false;
}

const BoundingBox* ScreenNode::GetLocalBoundingBox() {
  // Computed on demand. The renderer's pixel size and the camera's view size enter the result, so
  // both are fetched from the active view first.
  if (mBoundsStale) {
    Camera* camera = nullptr;
    Renderer* renderer = nullptr;
    activeView(&camera, &renderer);
    UpdateBounds(camera, renderer);
  }
  return &mLocalBox;
}

const BoundingSphere* ScreenNode::GetExactBoundingSphere() {
  // Box and sphere share one flag and are filled together, so whichever is asked for first also
  // refreshes the other.
  if (mBoundsStale) {
    Camera* camera = nullptr;
    Renderer* renderer = nullptr;
    activeView(&camera, &renderer);
    UpdateBounds(camera, renderer);
  }
  return &mSphere;
}

// --- drawing -----------------------------------------------------------------------------------

void ScreenNode::Draw(RenderContext& context, Renderer& renderer) {
  // 1. The camera of the view that draws or picks now.
  Camera* camera = nullptr;
  // The universe's picking camera comes before the context's camera, which is used when there is
  // none or when that object is not a camera.
  if (Universe* world = universe()) {
    ObjectBase* drawing = world->GetPickingCamera();
    if (drawing != nullptr && drawing->IsKindOf(kClassCamera)) camera = static_cast<Camera*>(drawing);
  }
  if (camera == nullptr) camera = context.camera;
  if (camera == nullptr || mTexture == nullptr || context.smoothLinePass != 0) return;
  // 2.
  if (isBuiltIn(*camera)) {
    // PlaceInView skips built-in cameras, so there is no picture placement for them and a cross
    // marks the node instead.
    DrawAxisCross(renderer);
    return;
  }
  const Transform* place = transform();
  const Transform* eyePlace = camera->transform();
  if (place == nullptr || eyePlace == nullptr) return;
  // 3.
  (void)mTexture->Prepare();
  Vector3 lower;
  Vector3 upper;
  GetPictureCorners(*camera, renderer, &lower, &upper);
  // The corners go to world space because the next steps measure them from the eye and project
  // them to pixels.
  place->TransformPoint(&lower);
  place->TransformPoint(&upper);
  // 4. Drawn at ScreenDistance where it is seen at its world place.
  const float n = camera->nearDistance();
  // This changes the depth of the picture but not where it shows. With KeepDepth on, the corners
  // stay at their world depth.
  if (mWorldAnchored && !mKeepDepth) {
    if (camera->isOrthographic()) {
      // In an orthographic view replacing the camera-space z is enough, since x and y alone decide
      // the place on the screen.
      for (Vector3* corner : {&lower, &upper}) {
        eyePlace->ParentToLocalPointInPlace(corner);
        corner->z = -(n + mScreenDistance);
        eyePlace->TransformPoint(corner);
      }
    } else {
      const Vector3& eye = eyePlace->GetPosition();
      const float depth = n + mWorldDistance;
      // Scaling about the eye keeps each corner on its line of sight. With n = 1, world distance 4
      // and ScreenDistance 1, f is 2 / 5 = 0.4, which moves a corner from depth 5 to depth 2. At
      // or behind the eye f is 0 and both corners fall onto the eye.
      const float f = depth > 0.0f ? (n + mScreenDistance) / depth : 0.0f;
      lower = eye.plus(lower.minus(eye).times(f));
      upper = eye.plus(upper.minus(eye).times(f));
    }
  }
  // 5. The picture's rectangle for picking, in the node's frame.
  if (context.passKind != 0) {
    place->ParentToLocalPointInPlace(&lower);
    place->ParentToLocalPointInPlace(&upper);
    // The larger z is the one nearer the viewer, so a small difference between the two corners
    // still gives one flat rectangle.
    const float z = MaxFloat(lower.z, upper.z) - kPickDepthOffset;
    // The four corners run anticlockwise as seen from the camera's side, starting at the lower
    // left.
    renderer.BeginTriangleFan();
    renderer.Vertex(lower.x, lower.y, z);
    renderer.Vertex(upper.x, lower.y, z);
    renderer.Vertex(upper.x, upper.y, z);
    renderer.Vertex(lower.x, upper.y, z);
    renderer.End();
    return;
  }
  // 6. The pixels from the lower corner's window position.
  Vector3 window;
  // When the lower corner cannot be projected, the whole picture is skipped for this view.
  if (!camera->WorldToPixelOnRenderer(lower, renderer, &window)) return;
  const int pixelsWide = renderer.GetWidth();
  const int pixelsHigh = renderer.GetHeight();
  if (pixelsWide <= 0 || pixelsHigh <= 0) return;
  // Pixels and the 0..1 depth are mapped to the -1..1 range. Pixel x = 200 of 800 gives -0.5, and
  // depth 0.5 gives 0.
  const Vector3 raster(window.x * 2.0f / static_cast<float>(pixelsWide) - 1.0f,
                       window.y * 2.0f / static_cast<float>(pixelsHigh) - 1.0f, window.z * 2.0f - 1.0f);
  mTexture->ApplyColor(renderer);
  mTexture->DrawPixels(renderer, raster);
}

// --- record ------------------------------------------------------------------------------------

ResultCode ScreenNode::WriteBody(BinaryStreamWriter& writer) {
  // After a failure the later writes are skipped and the first error is returned. WorldDistance is
  // not stored, because PlaceInView derives it again.
  ResultCode result = GroupNode::WriteBody(writer);
  if (Failed(result)) return result;
  result = writer.WritePackedBools2(mWorldAnchored, mKeepDepth);
  if (!Failed(result)) result = writeFloat(writer, mScreenDistance);
  if (!Failed(result)) result = writeFloat(writer, mScreenPosition.x);
  if (!Failed(result)) result = writeFloat(writer, mScreenPosition.y);
  if (!Failed(result)) result = writer.WriteSizedInt(3, static_cast<std::uint32_t>(mHorizontalAlignment));
  if (!Failed(result)) result = writer.WriteSizedInt(3, static_cast<std::uint32_t>(mVerticalAlignment));
  return Failed(result) ? result : kOk;
}

// Fields are filled as they are read, so a failure part way can leave the switches or the distance
// already changed.
ResultCode ScreenNode::ReadBody(BinaryStreamReader& reader) {
  ResultCode result = GroupNode::ReadBody(reader);
  if (Failed(result)) return result;
  if (reader.IsNotNewerThan(3, 0, 29)) {
    // The single stored bool sets both switches, so an old world-anchored node also keeps its
    // depth.
    bool both = false;
    result = reader.ReadBool(&both);
    mWorldAnchored = both;
    mKeepDepth = both;
  } else {
    result = reader.ReadPackedBools2(&mWorldAnchored, &mKeepDepth);
  }
  if (Failed(result)) return result;
  // The position is read into a local first, so the member never holds a new x with an old y.
  Vector2 position;
  result = readFloat(reader, &mScreenDistance);
  if (!Failed(result)) result = readFloat(reader, &position.x);
  if (!Failed(result)) result = readFloat(reader, &position.y);
  if (Failed(result)) return result;
  mScreenPosition = position;
  std::int32_t horizontal = 0;
  std::int32_t vertical = 0;
  result = reader.ReadSizedInt(3, &horizontal);
  if (!Failed(result)) result = reader.ReadSizedInt(3, &vertical);
  if (Failed(result)) return result;
  // The stored range goes up to 3 while 2 is the highest alignment; the setter turns 3 into 2 and
  // also marks the bounds stale.
  setHorizontalAlignment(horizontal);
  setVerticalAlignment(vertical);
  return kOk;
}

ResultCode ScreenNode::WriteLinks(BinaryStreamWriter& writer) {
  ResultCode result = GroupNode::WriteLinks(writer);
  if (Failed(result)) return result;
  UniverseServices* table = owner();
  // Object references are written through the owner's table, so a node without an owner cannot
  // store its links.
  if (table == nullptr) return kWriteFailed;
  result = table->WriteObjectRef(writer, mTexture);
  return Failed(result) ? result : kOk;
}

ResultCode ScreenNode::ReadLinks(BinaryStreamReader& reader) {
  ResultCode result = GroupNode::ReadLinks(reader);
  if (Failed(result)) return result;
  UniverseServices* table = owner();
  if (table == nullptr) return kReadFailed;
  // The writer stores "none" as the all-ones reference, which the reference
  // reader refuses: it is read here as no texture.
  const std::int64_t start = reader.position();
  std::uint32_t raw = 0;
  result = reader.ReadInt32(&raw);
  if (Failed(result)) return result;
  if (raw == kNoObject) {
    // Going through SetTexture also leaves a texture the node held before reading.
    SetTexture(nullptr);
    return kOk;
  }
  // The raw value was only a peek. The reader goes back to its start so that ReadObjectRef
  // consumes the same four bytes.
  if (reader.SeekRead(start) != kOk) return kReadFailed;
  ObjectBase* object = nullptr;
  result = table->ReadObjectRef(reader, kClassTexture, &object);
  // A reference that resolves to nothing or to another class fails the read, even when the table
  // itself reported no error; the cast below depends on this.
  if (Failed(result) || object == nullptr || !object->IsKindOf(kClassTexture)) {
    return Failed(result) ? result : kReadFailed;
  }
  SetTexture(static_cast<Texture*>(object));
  return kOk;
}

}  // namespace kestrane
