/*
 * Turns one line of text into either a triangle mesh of glyph outlines or a bitmap placed on the
 * view, depending on the screen-mode flag. In mesh mode the text and face yield one outline set
 * per byte, which buildTextMesh flattens, counts and hands to tessellate. In screen mode
 * RasterizeText makes the bitmap, and GetScreenAnchor places it for both drawing and bounds. The
 * glyphs and the raster are caches: most setters drop or remake them, and a build asks the font
 * only when no glyphs are held. WriteBody and ReadBody must keep the same field order and version
 * tests, and both leave a flag that decides whether the part-data methods carry the outlines.
 */
#include "scene/TextShape.h"

#include "core/BinaryStream.h"
#include "core/MathConstants.h"
#include "render/HelperGeometry.h"
#include "render/Renderer.h"
#include "render/TextRasterizer.h"
#include "scene/Camera.h"
#include "scene/MeshNode.h"
#include "scene/Transform.h"
#include "world/Universe.h"
#include "world/UniverseMembers.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kestrane {

namespace {

TextShape& asText(ObjectBase& object) { return static_cast<TextShape&>(object); }

// Em units of the glyph outlines: the font is made 2048 pixels high.
constexpr int kGlyphPixelHeight = 2048;
// The inverse of the pixel height, so a length of 1024 font pixels becomes 0.5 em.
constexpr float kGlyphScale = 1.0f / 2048.0f;
// Display unit of the screen position.
constexpr DisplayUnitCode kDisplayUnitScreenFraction = 1;

// Streams up to these versions lack the fields named.
bool upTo823(const BinaryStreamReader& r) { return r.IsNotNewerThan(1, 0, 823); }
bool upTo834(const BinaryStreamReader& r) { return r.IsNotNewerThan(1, 0, 834); }
bool upTo1_5_112(const BinaryStreamReader& r) { return r.IsNotNewerThan(1, 5, 112); }

// Texts of a record: copied before the next ReadString; over-long ones are bad data.
ResultCode readText(BinaryStreamReader& reader, OwnString* out) {
  // The reader owns this pointer, so the text is copied into the caller's string before returning.
  // A length of exactly 4096 still passes.
  const char* text = nullptr;
  std::int32_t length = 0;
  const ResultCode result = reader.ReadString(&text, &length);
  if (Failed(result)) return result;
  if (length > TextShape::kMaxTextLength) {
    reader.markFailed();
    return kReadFailed;
  }
  out->Assign(text);
  return kOk;
}

// The render target of the world's active view, or null. (The universe's
// device query answers no object for it, so the render manager is asked.)
Renderer* activeViewTarget(Universe* world) {
  // A non-null answer also proves that the world is non-null; callers rely on this when they use
  // the world afterwards without another test.
  RenderManagerInterface* manager = world != nullptr ? world->renderManager() : nullptr;
  return manager != nullptr ? manager->activeViewRenderer() : nullptr;
}

}  // namespace

// Each entry pairs a getter with a setter for findProperty. Only the point size and text setters
// pass on a result code; the others report kOk even where the setter ignored or clamped the value.
const PropertyDescriptor TextShape::kProperties[] = {
    {kPropertyTextFace, ValueType::kString, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->SetText(asText(o).face());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asText(o).SetFace(v.text());
       return kOk;
     }},
    {kPropertyTextStyle, ValueType::kInt, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setInt(asText(o).style());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asText(o).SetStyle(v.asInt());
       return kOk;
     }},
    {kPropertyTextPointSize, ValueType::kInt, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setInt(asText(o).pointSize());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) { return asText(o).SetPointSize(v.asInt()); }},
    {kPropertyText, ValueType::kString, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->SetText(asText(o).text());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) { return asText(o).SetText(v.text()); }},
    {kPropertyTextScreenMode, ValueType::kBool, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setBool(asText(o).screenMode());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asText(o).SetScreenMode(v.asBool());
       return kOk;
     }},
    {kPropertyTextExtruded, ValueType::kBool, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setBool(asText(o).extruded());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asText(o).SetExtruded(v.asBool());
       return kOk;
     }},
    {kPropertyTextQuality, ValueType::kFloat, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setFloat(asText(o).GetQuality());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asText(o).SetQuality(v.asFloat());
       return kOk;
     }},
    {kPropertyTextAnchored, ValueType::kBool, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setBool(asText(o).anchored());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asText(o).SetAnchored(v.asBool());
       return kOk;
     }},
    {kPropertyTextScreenDepth, ValueType::kFloat, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setFloat(asText(o).screenDepth());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       // A depth outside the permitted range leaves the old one in place, and the caller still
       // sees kOk.
       asText(o).SetScreenDepth(v.asFloat());
       return kOk;
     }},
    {kPropertyTextScreenPosition, ValueType::kVector2, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->SetVector2(asText(o).screenPosition());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asText(o).SetScreenPosition(v.asVector2());
       return kOk;
     }},
    {kPropertyTextExtrusionDepth, ValueType::kFloat, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setFloat(asText(o).extrusionDepth());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asText(o).SetExtrusionDepth(v.asFloat());
       return kOk;
     }},
    {kPropertyTextKeepOutlines, ValueType::kBool, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setBool(asText(o).keepOutlines());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asText(o).SetKeepOutlines(v.asBool());
       return kOk;
     }},
    {kPropertyTextLayer, ValueType::kInt, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setInt(asText(o).layer());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asText(o).SetLayer(v.asInt());
       return kOk;
     }},
    {kPropertyTextColour, ValueType::kColor, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setColor(asText(o).textColour());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asText(o).SetTextColour(v.asColor());
       return kOk;
     }},
    {kPropertyTextAlignment, ValueType::kInt, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setInt(asText(o).alignment());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asText(o).SetAlignment(v.asInt());
       return kOk;
     }},
};

// The table of this class is searched first, so an id listed there takes precedence over the base
// class.
const PropertyDescriptor* TextShape::findProperty(PropertyId id) const {
  if (const PropertyDescriptor* entry = findPropertyIn(kProperties, id)) return entry;
  return Shape::findProperty(id);
}

TextShape::TextShape() { markBoxStale(); }

TextShape::~TextShape() = default;

bool TextShape::IsKindOf(ClassCode code) const { return code == kClassTextShape || Shape::IsKindOf(code); }

// SetText runs first, while the other fields still hold their old values, so whatever it
// rasterizes is provisional. The rebuild at the end uses the complete set of fields.
void TextShape::copyTextFields(const TextShape& other) {
  (void)SetText(other.text());
  mFace.Assign(other.mFace.text());
  mStyle = other.mStyle;
  mScreenMode = other.mScreenMode;
  mExtruded = other.mExtruded;
  mTolerance = other.mTolerance;
  mExtrusionDepth = other.mExtrusionDepth;
  mKeepOutlines = other.mKeepOutlines;
  mPointSize = other.mPointSize;
  mViewHeight = other.mViewHeight;
  mScaleWithView = other.mScaleWithView;
  // SetLayer overwrites the screen depth with the layer's default, so the copied depth has to be
  // assigned after it. With the two swapped, a source depth of 0.2 would end as -0.99 or 0.99.
  SetLayer(other.mLayer);
  mAnchored = other.mAnchored;
  mScreenPosition = other.mScreenPosition;
  mScreenDepth = other.mScreenDepth;
  mTextColour = other.mTextColour;
  mAlignment = other.mAlignment;
  markBoxStale();
  // The caches are remade from the copied face, style and text and not taken over from the source.
  if (mScreenMode) {
    RasterizeText();
  } else {
    BuildGlyphs();
  }
}

// A source of another kind supplies only what the base class copies; the text fields then stay as
// they are.
void TextShape::CopyFrom(const ObjectBase& other) {
  Shape::CopyFrom(other);
  if (other.IsKindOf(kClassTextShape)) copyTextFields(static_cast<const TextShape&>(other));
}

// The old text, face and caches go first, so nothing of them survives when the source is not a
// text.
void TextShape::SubstituteFrom(ObjectBase& other) {
  DropDynamicProperties();
  CopyFrom(other);
}

void TextShape::Detach() {
  mText.Clear();
  mFace.Clear();
  DropGlyphs();
  DropRaster();
  Shape::Detach();
}

void TextShape::DropDynamicProperties() {
  DropGlyphs();
  DropRaster();
  mText.Clear();
  mFace.Clear();
  Shape::DropDynamicProperties();
}

// Face and screen mode are refused outright, and the values that shape the mesh are refused while
// it is frozen. Text is not in that second group because SetText lifts the freeze itself. The
// range test below relies on the text property ids being consecutive from face to alignment.
bool TextShape::IsPropertyWritable(PropertyId id) const {
  switch (id) {
    case kPropertyTextFace:
    case kPropertyTextScreenMode:
      return false;
    case kPropertyTextStyle:
    case kPropertyTextExtruded:
    case kPropertyTextQuality:
    case kPropertyTextExtrusionDepth:
    case kPropertyTextKeepOutlines:
      return !isFrozen();
    default:
      break;
  }
  if (id >= kPropertyTextFace && id <= kPropertyTextAlignment) return true;
  return Shape::IsPropertyWritable(id);
}

// Differs from IsPropertyWritable in its list and in ignoring the frozen state: five ids answer
// false and the remaining text ids answer true.
bool TextShape::SecondPropertyTest(PropertyId id) const {
  switch (id) {
    case kPropertyTextFace:
    case kPropertyTextStyle:
    case kPropertyTextPointSize:
    case kPropertyTextScreenMode:
    case kPropertyTextKeepOutlines:
      return false;
    default:
      break;
  }
  if (id >= kPropertyTextFace && id <= kPropertyTextAlignment) return true;
  return Shape::SecondPropertyTest(id);
}

DisplayUnitCode TextShape::GetDisplayUnit(PropertyId id) const {
  if (id == kPropertyTextScreenPosition) return kDisplayUnitScreenFraction;
  if (id >= kPropertyTextFace && id <= kPropertyTextAlignment) return kDisplayUnitNone;
  return Shape::GetDisplayUnit(id);
}

// --- setters -----------------------------------------------------------------------------------

void TextShape::SetFace(const char* face) {
  // Null and the empty string both clear the face. A longer name is cut at kMaxTextLength, whereas
  // SetText refuses one. Glyphs and raster are not touched, so they show the earlier face until
  // they are next made.
  if (face == nullptr || face[0] == '\0') {
    mFace.Clear();
  } else {
    mFace.AssignPrefix(face, kMaxTextLength);
  }
}

// The raster is remade at once, while the mesh path only drops the glyphs inside the change
// bracket, leaving the next build to fetch them in the new style. The value is stored unclamped;
// WriteBody limits it to 0..4 when it is saved.
void TextShape::SetStyle(int style) {
  if (mScreenMode) {
    mStyle = style;
    RasterizeText();
    return;
  }
  BeginChange(change::kParameters);
  mStyle = style;
  DropGlyphs();
  EndChange();
}

// The glyphs are kept because outlines are taken at a fixed pixel height; only the raster depends
// on the point size.
ResultCode TextShape::SetPointSize(int points) {
  if (points < 1 || points > kMaxPointSize) return kFailed;
  if (mScreenMode) {
    mPointSize = points;
    RasterizeText();
    return kOk;
  }
  BeginChange(change::kParameters);
  mPointSize = points;
  EndChange();
  return kOk;
}

// Null counts as empty text. The length is tested before anything changes, so a refused text
// leaves the object as it was.
ResultCode TextShape::SetText(const char* text) {
  const char* value = text != nullptr ? text : "";
  const std::size_t length = std::strlen(value);
  if (length > static_cast<std::size_t>(kMaxTextLength)) return kFailed;
  // Setting the same text again is free, except on a frozen shape: there the call goes on, so that
  // in mesh mode it lifts the freeze and drops the glyphs.
  if (std::strcmp(value, mText.textOrEmpty()) == 0 && !isFrozen()) return kOk;
  if (length == 0) {
    mText.Clear();
  } else {
    mText.Assign(value);
  }
  if (mScreenMode) {
    RasterizeText();
    return kOk;
  }
  if (isFrozen()) SetFrozen(false);
  BeginChange(change::kParameters);
  // With no glyphs left, the next build outlines the new text. Keeping them would leave a glyph
  // count that may not match the text, and buildTextMesh then makes no mesh.
  DropGlyphs();
  EndChange();
  return kOk;
}

void TextShape::SetExtruded(bool on) {
  BeginChange(change::kParameters);
  mExtruded = on;
  EndChange();
}

float TextShape::GetQuality() const {
  // The negated comparison also sends NaN to full quality. Otherwise this inverts SetQuality,
  // 0.005 being 1/200: the default tolerance 13 gives 12.5 * 0.005 = 0.0625, whose root is 0.25,
  // so the quality is 0.75. Tolerances beyond 200.5 are held at 0.
  if (!(mTolerance > kMinTolerance)) return 1.0f;
  return std::max(0.0f, 1.0f - std::sqrt((mTolerance - kMinTolerance) * 0.005f));
}

void TextShape::SetQuality(float quality) {
  if (!std::isfinite(quality)) return;
  const float q = quality;
  BeginChange(change::kParameters);
  // The square spends most of the range on fine tolerances: quality 0.75 gives 0.0625 * 200 + 0.5
  // = 13, while 0.5 already gives 50.5. The glyphs stay, since the tolerance is applied only when
  // they are flattened.
  mTolerance = std::max((1.0f - q) * (1.0f - q) * 200.0f + kMinTolerance, kMinTolerance);
  EndChange();
}

void TextShape::SetAnchored(bool on) {
  mAnchored = on;
  markBoxStale();
}

void TextShape::SetScreenDepth(float depth) {
  // Written as a negated range test so that NaN, which fails both comparisons, is rejected as
  // well.
  if (!(depth >= kFrontDepth && depth <= kBackDepth)) return;
  mScreenDepth = depth;
  markBoxStale();
}

void TextShape::SetScreenPosition(const Vector2& position) {
  mScreenPosition = position;
  markBoxStale();
}

void TextShape::SetExtrusionDepth(float depth) {
  BeginChange(change::kParameters);
  mExtrusionDepth = depth;
  EndChange();
}

// Layer values are clamped to 0 or 1, so 7 becomes 1. Choosing a layer also resets the depth to
// -0.99 or 0.99, so a caller wanting its own depth must set that afterwards.
void TextShape::SetLayer(int layer) {
  mLayer = std::min(std::max(layer, 0), 1);
  mScreenDepth = mLayer == 0 ? kFrontDepth : kBackDepth;
  markBoxStale();
}

// GetScreenAnchor reads 0 as no shift, 1 as centred on the anchor and 2 as ending at it; other
// values are clamped into that range.
void TextShape::SetAlignment(int alignment) {
  mAlignment = std::min(std::max(alignment, 0), 2);
  markBoxStale();
}

// --- glyphs and mesh ----------------------------------------------------------------------------

void TextShape::BuildGlyphs() {
  // The old glyphs go before the font is opened, so a font that cannot be created leaves an empty
  // list, which buildTextMesh takes as no mesh.
  DropGlyphs();
  FontOutline font;
  if (Failed(font.CreateFont(mFace.text(), mStyle, kGlyphPixelHeight))) return;
  const int length = mText.length();
  mGlyphs.reserve(static_cast<std::size_t>(length));
  for (int i = 0; i < length; ++i) {
    auto glyph = std::make_unique<OutlineContourSet>();
    // The cast keeps bytes above 127 as codes 128..255 instead of negative numbers. The result is
    // not examined and a set is stored for each byte, which keeps the glyph count equal to the
    // text length.
    font.GetGlyph(static_cast<std::uint8_t>(mText.text()[i]), kGlyphScale, glyph.get());
    mGlyphs.push_back(std::move(glyph));
  }
  font.DeleteFont();
}

// Drops the glyphs and the raster along with the mesh. A caller that must keep outlines read from
// a stream has to call the base version, as buildTextMesh does.
void TextShape::ClearMesh() {
  DropGlyphs();
  DropRaster();
  Shape::ClearMesh();
}

void TextShape::BuildMesh() {
  if (mScreenMode) return;
  BeginChange(change::kRegenerate);
  buildTextMesh();
  EndChange();
}

// Works in two passes: the first flattens the glyphs and counts points and triangles, then all
// slots are reserved at once, and the second fills them. Both passes must count alike, or
// tessellate would write past the reserved slots or leave some unset.
void TextShape::buildTextMesh() {
  // Only the mesh goes: the glyphs may have come from the stream.
  Shape::ClearMesh();
  if (mGlyphs.empty()) {
    if (mText.empty()) return;
    BuildGlyphs();
  }
  // The mesh is already cleared here, so a missing font or a glyph count from the stream that
  // differs from the text length results in an empty mesh.
  if (mGlyphs.empty() || glyphCount() != mText.length()) return;
  // The tolerance is kept in 1/2048 em while outlines are in em, so the default 13 becomes about
  // 0.0063.
  const float tolerance = mTolerance > 0.0f ? mTolerance / 2048.0f : 1.0f / 2048.0f;
  std::vector<OutlineContourSet> flat(mGlyphs.size());
  std::int64_t points = 0;
  std::int64_t triangles = 0;
  for (std::size_t g = 0; g < mGlyphs.size(); ++g) {
    // A glyph without contours, or one that fails to flatten, keeps its place in flat as an empty
    // set. It draws nothing, but the second pass still moves the pen by its advance.
    if (mGlyphs[g]->contourCount() == 0) continue;
    if (Failed(mGlyphs[g]->Flatten(&flat[g], tolerance))) continue;
    // Holes are joined to their outer contour before counting, because the join changes the
    // contours and the points that tessellate will walk.
    flat[g].MergeHoles();
    for (std::int32_t c = 0; c < flat[g].contourCount(); ++c) {
      const int k = flat[g].CountPoints(c);
      points += k;
      // A polygon of k corners splits into k - 2 triangles, so 6 points give 4. Contours with
      // fewer than three points count as 0 and not as a negative number.
      triangles += std::max(k - 2, 0);
    }
  }
  const std::int64_t vertices = mExtruded ? 2 * points : points;
  // The limits are tested on the 64-bit sums, before the casts to int. Triangles get half the
  // limit because an extruded text needs each of them twice.
  if (vertices > kMaxStreamFaces || triangles > kMaxStreamFaces / 2) return;
  const int p = static_cast<int>(points);
  const int t = static_cast<int>(triangles);
  // Extrusion needs a front and a back copy of each point and triangle, plus one side quad per
  // contour edge. A single square contour takes 8 vertices, 4 triangles and 4 quads.
  if (mExtruded) {
    if (Failed(InsertVertices(2 * p, vertexCount())) || Failed(AddTriangleSlots(2 * t)) ||
        Failed(AddQuadSlots(p))) {
      return;
    }
  } else if (Failed(InsertVertices(p, vertexCount())) || Failed(AddTriangleSlots(t))) {
    return;
  }
  Vector3 pen;
  int vertex = 0;
  int triangle = 0;
  int quad = 0;
  for (std::size_t g = 0; g < mGlyphs.size(); ++g) {
    tessellate(flat[g], !mGlyphs[g]->orientationFlag(), &pen, &vertex, &triangle, &quad);
    // The advance comes from the original glyph and not from the flattened set, which may be
    // empty.
    pen.x += mGlyphs[g]->advance().x;
    pen.y += mGlyphs[g]->advance().y;
  }
}

// Appends one glyph at the pen. The vertex, triangle and quad cursors belong to the caller and
// move on by exactly what was written, so the next glyph continues in the reserved slots.
void TextShape::tessellate(const OutlineContourSet& flat, bool flip, Vector3* pen, int* vertex, int* triangle,
                           int* quad) {
  for (std::int32_t c = 0; c < flat.contourCount(); ++c) {
    const int k = flat.CountPoints(c);
    // An empty contour is skipped before its node list is followed.
    if (k == 0) continue;
    const int v = *vertex;
    mCorners.resize(static_cast<std::size_t>(k));
    const OutlineNode* node = flat.contour(c).head;
    for (int j = 0; j < k; ++j, node = node->next) {
      SetVertexPosition(v + j, {node->end.x + pen->x, node->end.y + pen->y, pen->z});
      mCorners[static_cast<std::size_t>(j)] = v + j;
    }
    const int polygonTriangles = std::max(k - 2, 0);
    // A contour of one or two points still gets its vertices, which were counted, but no polygon,
    // in step with the triangle count of 0.
    if (k >= 3) AddPolygon(*triangle, mCorners.data(), k, {0.0f, 0.0f, -1.0f}, flip, nullptr);
    *vertex += k;
    *triangle += polygonTriangles;
    if (!mExtruded) continue;
    const VertexRecord* records = vertices();
    for (int j = 0; j < k; ++j) {
      const VertexRecord& front = records[v + j];
      // Back corners follow the k front corners, so front corner v + j pairs with v + k + j. With
      // a depth of 0.5 they lie at z = -0.5 for a pen at z = 0.
      SetVertexPosition(v + k + j, {front.x, front.y, pen->z - mExtrusionDepth});
      mCorners[static_cast<std::size_t>(j)] = v + k + j;
    }
    // The same outline with the flip reversed, so that the back face is turned the opposite way to
    // the front.
    if (k >= 3) AddPolygon(*triangle, mCorners.data(), k, {0.0f, 0.0f, -1.0f}, !flip, nullptr);
    // One quad joins each front edge to its back edge. For k = 4 and v = 0 the first is (0, 4, 5,
    // 1); the last edge wraps round to the start and is therefore set separately as (3, 7, 4, 0).
    for (int j = 0; j + 1 < k; ++j) SetQuad(*quad + j, v + j, v + j + k, v + j + k + 1, v + j + 1, flip);
    SetQuad(*quad + k - 1, v + k - 1, v + 2 * k - 1, v + k, v, flip);
    *vertex += k;
    *triangle += polygonTriangles;
    *quad += k;
  }
}

// --- screen mode ------------------------------------------------------------------------------------

void TextShape::DropRaster() { mRaster.reset(); }

void TextShape::RasterizeText() {
  float factor = 1.0f;
  Universe* world = universe();
  // Before the first frame no height is remembered: a factor of 0 would give
  // no raster, and without one the draw never learns the view's height.
  if (mScaleWithView && mViewHeight > 0 && activeViewTarget(world) != nullptr) {
    // The point size is taken as meant for a view 300 high: size 8 in a view of 600 is doubled to
    // 16.
    factor = static_cast<float>(mViewHeight) / 300.0f;
  }
  DropRaster();
  mRaster = std::make_unique<TextRasterizer>();
  // Adding 0.5 before the cast rounds to the nearest size, and the upper limit holds however tall
  // the view becomes.
  const float size = std::min(static_cast<float>(mPointSize) * factor + 0.5f, static_cast<float>(kMaxPointSize));
  const int points = size >= 0.0f ? static_cast<int>(size) : 0;
  // A failed raster is discarded at once, so a held raster is one that succeeded; drawing and
  // bounds both test for null.
  if (Failed(mRaster->Rasterize(mFace.text(), mStyle, points, mText.text()))) DropRaster();
}

// Finds the anchor in coordinates running from -1 to 1 across the view, then shifts it left for
// the alignment. An anchored text follows the first user of this shape, as seen by the picking
// camera.
Vector3 TextShape::GetScreenAnchor() {
  Vector3 anchor;
  Universe* world = universe();
  if (mAnchored) {
    Camera* camera = nullptr;
    if (world != nullptr) {
      ObjectBase* picking = world->GetPickingCamera();
      if (picking != nullptr && picking->IsKindOf(kClassCamera)) camera = static_cast<Camera*>(picking);
    }
    ObjectBase* holder = userCount() > 0 ? userAt(0) : nullptr;
    const Transform* transform = nullptr;
    if (holder != nullptr && holder->IsKindOf(kClassMeshNode)) {
      transform = static_cast<MeshNode*>(holder)->transform();
    }
    // Without a holder there is nothing to project: the view's centre.
    if (camera != nullptr && transform != nullptr) {
      Vector3 mapped;
      // If the position cannot be mapped, the anchor stays at the view's centre.
      if (camera->MapToViewPlane(transform->GetPosition(), &mapped)) anchor = mapped;
    }
  } else {
    // Maps the fractions 0..1 to -1..1, so position (0.25, 0.5) becomes (-0.5, 0).
    anchor = {2.0f * mScreenPosition.x - 1.0f, 2.0f * mScreenPosition.y - 1.0f, mScreenDepth};
  }
  if (activeViewTarget(world) != nullptr && mRaster != nullptr) {
    int width = 0;
    int height = 0;
    world->GetViewportSize(&width, &height);
    if (width > 0) {
      // The view is 2 units wide, so this ratio is half the text's width in those units. A raster
      // 100 wide in a view of 400 gives 0.25: centring moves the anchor by 0.25, and alignment 2
      // moves it by the full 0.5.
      const float share = static_cast<float>(mRaster->width()) / static_cast<float>(width);
      if (mAlignment == 1) anchor.x -= share;
      if (mAlignment == 2) anchor.x -= 2.0f * share;
    }
  }
  return anchor;
}

// In screen mode the box is in normalised view coordinates, not in model space, and is flat at the
// screen depth.
void TextShape::ComputeBounds() {
  if (!mScreenMode) {
    VertexGeometry::ComputeBounds();
    return;
  }
  Universe* world = universe();
  // Without a view or a raster no size can be worked out, so no new box is stored.
  if (activeViewTarget(world) == nullptr || mRaster == nullptr) return;
  int width = 0;
  int height = 0;
  world->GetViewportSize(&width, &height);
  if (width <= 0 || height <= 0) return;
  const Vector3 anchor = GetScreenAnchor();
  const float w = static_cast<float>(width);
  const float h = static_cast<float>(height);
  const float descent = static_cast<float>(mRaster->yOrigin());
  // The raster's origin lies yOrigin rows above its lower edge. With 5 such rows in a view 500
  // high, the box starts 0.02 below the anchor.
  const float bottom = anchor.y - 2.0f * descent / h;
  BoundingBox box;
  box.Set(anchor.x, bottom, mScreenDepth, anchor.x + 2.0f * static_cast<float>(mRaster->width()) / w,
          bottom + 2.0f * static_cast<float>(mRaster->height()) / h, mScreenDepth);
  storeBounds(box);
}

void TextShape::DrawOutline(SpatialNode* node, RenderContext& context, Renderer& renderer) {
  if (!mScreenMode) {
    Shape::DrawOutline(node, context, renderer);
    return;
  }
  if (mRaster == nullptr || mRaster->bits() == nullptr) return;
  // Only cameras with a table index up to kLastWorldTableIndex draw the bitmap; without a camera
  // nothing is drawn.
  if (context.camera == nullptr || context.camera->tableIndex() > Camera::kLastWorldTableIndex) return;
  // These passes draw the text's rectangle in place of its bitmap. The box is marked stale first
  // because it depends on the camera, the holder and the view size, which can change without any
  // setter here being called.
  if (context.passKind != 0 || context.smoothLinePass != 0) {
    markBoxStale();
    const BoundingBox& box = GetBounds();
    renderer.BeginTriangleFan();
    renderer.Vertex(box.min.x, box.min.y, box.max.z);
    renderer.Vertex(box.max.x, box.min.y, box.max.z);
    renderer.Vertex(box.max.x, box.max.y, box.max.z);
    renderer.Vertex(box.min.x, box.max.y, box.max.z);
    renderer.End();
    return;
  }
  // This is where the view's height is learned. A change remakes the raster at the new scale, and
  // since that can fail, the raster is tested again.
  if (mScaleWithView && renderer.GetHeight() != mViewHeight) {
    mViewHeight = renderer.GetHeight();
    RasterizeText();
    if (mRaster == nullptr || mRaster->bits() == nullptr) return;
  }
  // Taken only after any new raster, because the alignment shift depends on its width.
  const Vector3 anchor = GetScreenAnchor();
  renderer.SetColor(mTextColour);
  DrawTextBitmap(renderer, mRaster.get(), anchor.x, anchor.y, mScreenDepth);
}

// --- record ---------------------------------------------------------------------------------------

ResultCode TextShape::writeGlyphs(BinaryStreamWriter& writer) const {
  ResultCode result = writer.WriteInt32(glyphCount());
  for (const auto& glyph : mGlyphs) {
    if (Failed(result)) break;
    result = glyph->Write(writer);
  }
  return result;
}

ResultCode TextShape::readGlyphs(BinaryStreamReader& reader) {
  std::int32_t count = 0;
  ResultCode result = reader.ReadInt32(&count);
  if (Failed(result)) return result;
  // An outline record takes at least its contour count and an end byte.
  if (count < 0 || count > kMaxTextLength || !reader.canRead(static_cast<std::uint64_t>(count), 5)) {
    reader.markFailed();
    return kReadFailed;
  }
  DropGlyphs();
  // Glyphs gather in a local list and are moved over only when complete. A failure part-way leaves
  // the shape with no glyphs, not with some of them.
  std::vector<std::unique_ptr<OutlineContourSet>> glyphs;
  glyphs.reserve(static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i) {
    auto glyph = std::make_unique<OutlineContourSet>();
    result = glyph->Read(reader);
    if (Failed(result)) return result;
    glyphs.push_back(std::move(glyph));
  }
  mGlyphs = std::move(glyphs);
  return kOk;
}

ResultCode TextShape::WriteBody(BinaryStreamWriter& writer) {
  // Older layouts are written as they are read, so that a record round-trips.
  const bool upTo823 = writer.IsNotNewerThan(1, 0, 823);
  ResultCode result = kOk;
  if (upTo823) {
    result = VertexGeometry::WriteBody(writer);
    if (!Failed(result)) result = writer.WriteByte(singleSided() ? 1 : 0);
  } else {
    result = Shape::WriteBody(writer);
  }
  if (!Failed(result)) result = writer.WriteString(mFace.textOrEmpty());
  // Clamped because the field holds a choice of 0..4, while SetStyle stores any number.
  if (!Failed(result)) result = writer.WriteSizedInt(4, static_cast<std::uint32_t>(std::clamp(mStyle, 0, 4)));
  if (!Failed(result)) result = writer.WriteInt32(mPointSize);
  if (!Failed(result)) result = writer.WriteString(mText.textOrEmpty());
  if (!Failed(result)) {
    // Bit 1 is screen mode, 2 anchored and 4 extruded, so an anchored screen text writes 3.
    // ReadBody unpacks them in the same order.
    const std::uint8_t switches = static_cast<std::uint8_t>((mScreenMode ? 1 : 0) | (mAnchored ? 2 : 0) |
                                                            (mExtruded ? 4 : 0));
    result = writer.WriteByte(switches);
  }
  if (!Failed(result)) result = writeFloat(writer, mTolerance);
  if (!Failed(result)) result = writeFloat(writer, mScreenDepth);
  if (!Failed(result) && !upTo823) result = writeFloat(writer, mExtrusionDepth);
  if (!Failed(result)) result = writeFloat(writer, mScreenPosition.x);
  if (!Failed(result)) result = writeFloat(writer, mScreenPosition.y);
  if (!writer.IsNotNewerThan(1, 0, 834)) {
    if (!Failed(result)) result = writer.WriteSizedInt(2, static_cast<std::uint32_t>(mLayer));
    if (!Failed(result)) {
      const float colour[4] = {mTextColour.r, mTextColour.g, mTextColour.b, mTextColour.a};
      result = writeFloats(writer, colour, 4);
    }
  }
  if (!Failed(result) && !writer.IsNotNewerThan(1, 5, 112)) {
    result = writer.WriteSizedInt(3, static_cast<std::uint32_t>(mAlignment));
  }
  if (Failed(result) || upTo823) return result;
  if (writer.format() == 1) return writer.WriteByte(mKeepOutlines ? 1 : 0);
  // The decision is remembered because WritePartData uses it later, so the body must be written
  // before the part. A frozen shape writes no outlines even when asked to keep them.
  mOutlinesWritten = mKeepOutlines && !isFrozen();
  result = writer.WriteByte(mOutlinesWritten ? 1 : 0);
  // Outlines go inline only when there is no part 2; otherwise WritePartData writes them.
  if (!Failed(result) && mOutlinesWritten && !HasPart(2)) {
    // Outlines stream only once they exist.
    if (mGlyphs.empty() && !mText.empty()) BuildGlyphs();
    result = writeGlyphs(writer);
  }
  return result;
}

// The main text fields are read into locals and stored only once all have arrived and are finite,
// so an early failure leaves those members unchanged. The base class part has been read by then.
ResultCode TextShape::ReadBody(BinaryStreamReader& reader) {
  ResultCode result = kOk;
  if (upTo823(reader)) {
    result = VertexGeometry::ReadBody(reader);
    bool singleSided = true;
    if (!Failed(result)) result = reader.ReadBool(&singleSided);
    if (!Failed(result)) setSingleSided(singleSided);
  } else {
    result = Shape::ReadBody(reader);
  }
  if (Failed(result)) return result;

  OwnString face;
  OwnString text;
  std::uint32_t style = 0;
  std::int32_t points = 0;
  bool screen = false;
  bool anchored = false;
  bool extruded = false;
  float tolerance = 0.0f;
  float depth = 0.0f;
  // Starts from the present value because the oldest layout carries no extrusion depth.
  float extrusion = mExtrusionDepth;
  Vector2 position;
  result = readText(reader, &face);
  if (!Failed(result)) result = reader.ReadSizedInt(4, &style);
  if (!Failed(result)) result = reader.ReadInt32(&points);
  if (!Failed(result)) result = readText(reader, &text);
  if (!Failed(result)) result = reader.ReadPackedBools3(&screen, &anchored, &extruded);
  if (!Failed(result)) result = readFloat(reader, &tolerance);
  if (!Failed(result)) result = readFloat(reader, &depth);
  if (!Failed(result) && !upTo823(reader)) result = readFloat(reader, &extrusion);
  if (!Failed(result)) result = readFloat(reader, &position.x);
  if (!Failed(result)) result = readFloat(reader, &position.y);
  if (Failed(result)) return result;
  if (!std::isfinite(tolerance) || !std::isfinite(depth) || !std::isfinite(extrusion) ||
      !std::isfinite(position.x) || !std::isfinite(position.y)) {
    reader.markFailed();
    return kReadFailed;
  }
  mFace = std::move(face);
  // The minimum is taken while the value is still unsigned; a huge number thus becomes 4 and
  // cannot turn negative in the cast.
  mStyle = static_cast<std::int32_t>(std::min<std::uint32_t>(style, 4));
  // A size out of range is not an error here: the present size is kept.
  if (points >= 1 && points <= kMaxPointSize) mPointSize = points;
  mText = std::move(text);
  // Glyphs of the former text must go before any are read or built for the new one.
  DropGlyphs();
  mScreenMode = screen;
  mAnchored = anchored;
  mExtruded = extruded;
  mTolerance = std::max(tolerance, kMinTolerance);
  SetScreenDepth(depth);
  mExtrusionDepth = extrusion;
  mScreenPosition = position;
  markBoxStale();

  if (upTo834(reader)) {
    // These layouts have no layer field, so the sign of the depth picks it: -0.5 gives layer 0,
    // while 0 or more gives layer 1. SetLayer then puts the depth at that layer's default.
    SetLayer(depth < 0.0f ? 0 : 1);
  } else {
    std::uint32_t layer = 0;
    float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    result = reader.ReadSizedInt(2, &layer);
    if (!Failed(result)) result = readFloats(reader, colour, 4);
    if (Failed(result)) return result;
    SetLayer(static_cast<int>(layer));
    mTextColour = RgbaColor(colour[0], colour[1], colour[2], colour[3]);
  }
  if (upTo1_5_112(reader)) {
    // Records of these versions keep their plain point size whatever the height of the view.
    mScaleWithView = false;
  } else {
    std::uint32_t alignment = 0;
    result = reader.ReadSizedInt(3, &alignment);
    if (Failed(result)) return result;
    SetAlignment(static_cast<int>(alignment));
  }
  if (upTo823(reader)) {
    // Replaces the tolerance just read, so texts from the oldest layout get the default of 13.
    mTolerance = kDefaultTolerance;
    SetFrozen(false);
    SetCreaseOn(true);
  } else {
    bool flag = false;
    result = reader.ReadBool(&flag);
    if (Failed(result)) return result;
    // The same byte has two meanings: in format 1 it is the keep-outlines switch, otherwise it
    // says that outlines follow, here or in part 2.
    if (reader.format() == 1) {
      mKeepOutlines = flag;
    } else {
      mOutlinesWritten = flag;
      if (flag && !HasPart(2)) {
        result = readGlyphs(reader);
        if (Failed(result)) return result;
      }
    }
  }
  // Comes last because both paths need all the fields, and a mesh build should find the streamed
  // glyphs before it turns to the font.
  if (mScreenMode) {
    RasterizeText();
  } else {
    Rebuild();
  }
  return kOk;
}

// Relies on the flag set by WriteBody, and builds the glyphs on demand if the text has none yet.
ResultCode TextShape::WritePartData(BinaryStreamWriter& writer, int part, bool* outStoreRaw) {
  if (part != 2) return kNothingDone;
  ResultCode result = Shape::WritePartData(writer, part, outStoreRaw);
  if (Failed(result) || !mOutlinesWritten) return result;
  if (mGlyphs.empty() && !mText.empty()) BuildGlyphs();
  return writeGlyphs(writer);
}

// The base data comes first, as it was written, and the outlines follow only if ReadBody found the
// flag set. The mesh is then rebuilt, since the rebuild in ReadBody ran before these glyphs were
// available.
ResultCode TextShape::ReadPartData(BinaryStreamReader& reader, int part) {
  if (part != 2) return kNothingDone;
  ResultCode result = Shape::ReadPartData(reader, part);
  if (!Failed(result) && mOutlinesWritten) result = readGlyphs(reader);
  if (!Failed(result)) {
    if (!mScreenMode) Rebuild();
    MarkChanged();
  }
  return result;
}

}  // namespace kestrane
