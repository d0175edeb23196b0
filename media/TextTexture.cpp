/*
 * Turns a text, font, style and size into a one-bit raster and hands that to the renderer as a
 * texture. The work is put off: changing the text, size or style drops the raster and marks the
 * object dirty, and Prepare builds the new one. Bind and DrawPixels use what is there and build no
 * raster themselves, so Prepare has to come first after such a change. The colour is kept apart
 * from the raster and given to the renderer by ApplyColor.
 */
#include "media/TextTexture.h"

#include "render/Renderer.h"
#include "render/TextRasterizer.h"
#include "core/BinaryStream.h"
#include "core/ValueVariant.h"

#include <cmath>

namespace kestrane {

namespace {

TextTexture& asText(ObjectBase& object) { return static_cast<TextTexture&>(object); }

bool inRange(PropertyId id) { return id >= 10220000 && id <= 10220004; }

// Null and empty text become one case, null. The string getters in the property table turn null
// back into an empty string.
const char* nullWhenEmpty(const char* text) {
  return text != nullptr && text[0] != '\0' ? text : nullptr;
}

bool sameColor(const RgbaColor& a, const RgbaColor& b) {
  return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

}  // namespace

// The setters here go through the public set methods, so clamping, dropping the raster and
// counting the change happen for property writes as well. A new property also needs its case in
// PropertyType and a look at inRange.
const PropertyDescriptor TextTexture::kProperties[] = {
    {kPropertyTextText, ValueType::kString, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       const char* text = asText(o).text();
       out->SetText(text != nullptr ? text : "");
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asText(o).setText(v.text());
       return kOk;
     }},
    {kPropertyTextFont, ValueType::kString, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       const char* face = asText(o).fontName();
       out->SetText(face != nullptr ? face : "");
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asText(o).setFontName(v.text());
       return kOk;
     }},
    {kPropertyTextPoints, ValueType::kInt, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setInt(asText(o).pointSize());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asText(o).setPointSize(v.asInt());
       return kOk;
     }},
    {kPropertyTextTextureStyle, ValueType::kInt, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setInt(asText(o).style());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asText(o).setStyle(v.asInt());
       return kOk;
     }},
    {kPropertyTextColor, ValueType::kColor, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setColor(asText(o).textColor());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asText(o).setTextColor(v.asColor());
       return kOk;
     }},
};

const PropertyDescriptor* TextTexture::findProperty(PropertyId id) const {
  if (const PropertyDescriptor* entry = findPropertyIn(kProperties, id)) return entry;
  return Texture::findProperty(id);
}

TextTexture::TextTexture() = default;

// The qualified call names this class's own Detach, since a destructor does not reach overrides of
// derived classes.
TextTexture::~TextTexture() { TextTexture::Detach(); }

void TextTexture::Detach() {
  Unload();
  Texture::Detach();
}

// --- property rules ------------------------------------------------------------------------

bool TextTexture::IsPropertyWritable(PropertyId id) const {
  // The font is tested before the range, which would otherwise let it through.
  if (id == kPropertyTextFont) return false;
  if (inRange(id)) return true;
  return Texture::IsPropertyWritable(id);
}

// The text and the colour answer true; the font, size and style answer false without asking the
// base.
bool TextTexture::SecondPropertyTest(PropertyId id) const {
  if (id == kPropertyTextText || id == kPropertyTextColor) return true;
  if (inRange(id)) return false;
  return Texture::SecondPropertyTest(id);
}

ValueType TextTexture::PropertyType(PropertyId id) const {
  switch (id) {
    case kPropertyTextText:
    case kPropertyTextFont: return ValueType::kString;
    case kPropertyTextPoints:
    case kPropertyTextTextureStyle: return ValueType::kInt;
    case kPropertyTextColor: return ValueType::kColor;
    default: return Texture::PropertyType(id);
  }
}

// There is no test for equal text: setting the same one again also drops the raster and has it
// rebuilt.
void TextTexture::setText(const char* text) {
  mText.Assign(nullWhenEmpty(text));
  Unload();
  setDirty(true);
  bumpChangeCounter();
}

void TextTexture::setFontName(const char* face) {
  mFont.Assign(nullWhenEmpty(face));
  bumpChangeCounter();
}

void TextTexture::setPointSize(int points) {
  if (points == mPoints) return;
  mPoints = points;
  Unload();
  setDirty(true);
  bumpChangeCounter();
}

void TextTexture::setStyle(int style) {
  // Clamping comes before the comparison, so asking for 9 when the style is already 4 changes
  // nothing and keeps the raster.
  const int clamped = style < 0 ? 0 : (style > kMaxStyle ? kMaxStyle : style);
  if (clamped == mStyle) return;
  mStyle = clamped;
  Unload();
  setDirty(true);
  bumpChangeCounter();
}

// Raster and uploaded textures stay, because they hold ink and no colour; the new colour takes
// effect at the next ApplyColor. The comparison is exact, with no tolerance.
void TextTexture::setTextColor(const RgbaColor& color) {
  if (sameColor(color, mColor)) return;
  mColor = color;
  bumpChangeCounter();
}

// The raster is built here without waiting for Prepare. If that fails, the copied fields stay and
// the object has no raster.
void TextTexture::CopyText(const TextTexture& other) {
  Unload();
  mText.Clear();
  mFont.Clear();
  SetSource(other.source());
  mText.Assign(other.text());
  mFont.Assign(other.fontName());
  mStyle = other.mStyle;
  mPoints = other.mPoints;
  mColor = other.mColor;
  (void)buildRaster();
  bumpChangeCounter();
}

// --- content -------------------------------------------------------------------------------

ResultCode TextTexture::buildRaster() {
  // The old raster goes first, so a failure leaves none, not a stale one. The new one is held
  // locally until its size is accepted: a side of 2048 passes, 2049 is refused.
  mRaster.reset();
  auto raster = std::make_unique<TextRasterizer>();
  const ResultCode code = raster->Rasterize(mFont.text(), mStyle, mPoints, mText.text());
  if (Failed(code)) return code;
  if (raster->width() > kMaxSide || raster->height() > kMaxSide) return kFailed;
  mRaster = std::move(raster);
  return kOk;
}

int TextTexture::Prepare() {
  // The dirty flag is cleared even when the build fails, so a text that cannot be drawn is not
  // tried again on each call, but only after something marks it dirty.
  if (isDirty()) {
    if (mRaster == nullptr) (void)buildRaster();
    setDirty(false);
  }
  return mRaster != nullptr ? 1 : 0;
}

int TextTexture::GetLoadState() {
  // Dirty wins over a raster that is already there, as after CopyText on a dirty object. Asking
  // does not build anything.
  if (isDirty()) return 2;
  return mRaster != nullptr ? 1 : 0;
}

int TextTexture::GetWidth() { return mRaster != nullptr ? mRaster->width() : 0; }
int TextTexture::GetHeight() { return mRaster != nullptr ? mRaster->height() : 0; }
int TextTexture::GetRasterYOrigin() { return mRaster != nullptr ? mRaster->yOrigin() : 0; }

void TextTexture::GetAverageColor(bool, RgbaColor* out) { *out = mColor; }

// The answer is the text colour at any point, ink or not, and the raster is not looked at.
// outHasAlpha may be null, out may not.
void TextTexture::Sample(const Vector2&, bool, bool, bool, RgbaColor* out, bool* outHasAlpha) {
  *out = mColor;
  if (outHasAlpha != nullptr) *outHasAlpha = false;
}

void TextTexture::ApplyColor(Renderer& renderer) { renderer.SetColor(mColor); }

void TextTexture::DrawPixels(Renderer& renderer, const Vector3& position) {
  if (mRaster == nullptr || mRaster->bits() == nullptr) return;
  (void)renderer.DrawBitmap(mRaster->width(), mRaster->height(), 0.0f, 0.0f, mRaster->bits(),
                            position);
}

bool TextTexture::Bind(Renderer& renderer, int variant) {
  if (mRaster == nullptr || mRaster->bits() == nullptr || mRaster->width() <= 0 ||
      mRaster->height() <= 0) {
    return false;
  }
  const bool accelerated = renderer.IsHardwareAccelerated();
  // -1 marks a slot with no texture yet. The upload happens once for each renderer mode and
  // variant, and later calls bind the stored name until Unload clears it.
  int name = GetGlName(accelerated, variant);
  if (name == -1) {
    // The one-bit raster goes as it is; the renderer widens it to luminance bytes.
    name = accelerated ? renderer.CreateTexture(mRaster->width(), mRaster->height(),
                                                mRaster->bits(), kPixelFormatBitmap, 1, false)
                       : renderer.CreateTexture2(mRaster->width(), mRaster->height(),
                                                 mRaster->bits(), kPixelFormatBitmap, 1, false);
    // A failed upload is not stored, so the next Bind tries again.
    if (name == -1 || name == 0) return false;
    SetGlName(accelerated, variant, name);
  }
  renderer.BindTexture(name);
  return true;
}

void TextTexture::Unbind(Renderer& renderer, int variant) {
  const int name = GetGlName(renderer.IsHardwareAccelerated(), variant);
  if (name != -1) renderer.UnbindTexture(name);
}

// Raster and texture names must go together: Bind prefers a stored name, so one left behind would
// go on showing the old text.
void TextTexture::Unload() {
  mRaster.reset();
  ReleaseAllTextures();
}

// --- stream --------------------------------------------------------------------------------

ResultCode TextTexture::WriteBody(BinaryStreamWriter& writer) {
  // The order is the format: base, text, font, style, size, then four floats for red, green, blue
  // and alpha. ReadBody must take them in the same order, with the same kMaxStyle bound for the
  // style.
  ResultCode result = Texture::WriteBody(writer);
  if (Failed(result)) return result;
  if (Failed(result = writer.WriteString(mText.text()))) return result;
  if (Failed(result = writer.WriteString(mFont.text()))) return result;
  if (Failed(result = writer.WriteSizedInt(kMaxStyle, static_cast<std::uint32_t>(mStyle)))) {
    return result;
  }
  if (Failed(result = writer.WriteInt32(mPoints))) return result;
  const float channels[4] = {mColor.r, mColor.g, mColor.b, mColor.a};
  return writer.WriteBytes(channels, sizeof channels);
}

ResultCode TextTexture::ReadBody(BinaryStreamReader& reader) {
  ResultCode result = Texture::ReadBody(reader);
  if (Failed(result)) return result;
  const char* text = nullptr;
  if (reader.ReadString(&text) != kOk) return kReadFailed;
  // setText drops the raster and sets the dirty flag, which is why the fields below can be
  // assigned directly. A read that fails later leaves the new text in place.
  setText(text);
  if (reader.ReadString(&text) != kOk) return kReadFailed;
  setFontName(text);
  std::uint32_t style = 0;
  std::int32_t points = 0;
  float channels[4] = {};
  if (reader.ReadSizedInt(kMaxStyle, &style) != kOk || reader.ReadInt32(&points) != kOk ||
      reader.ReadBytes(channels, sizeof channels) != kOk) {
    return kReadFailed;
  }
  // Compared while still unsigned, so a huge value becomes 4 and cannot turn negative in the cast.
  mStyle = style > static_cast<std::uint32_t>(kMaxStyle) ? kMaxStyle : static_cast<int>(style);
  mPoints = points;
  mColor = RgbaColor(channels[0], channels[1], channels[2], channels[3]);
  return kOk;
}

}  // namespace kestrane
