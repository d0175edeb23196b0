/*
 * A texture whose picture comes either from a download or from the stream it is stored in. Prepare
 * starts the download of a dirty texture, OnLocalFile turns the arriving file into an image and
 * OnFinished closes the attempt; reading a stream can set the image directly. The image, mImage,
 * is obtained from and returned to the Universe, which finds it again by name, and GL textures
 * made from it are shared between its users by use counts. Unload is the common way back to the
 * empty state and runs before a new picture is taken. The write methods mirror the read methods
 * field by field, so both sides must change together.
 */
#include "media/ImageTexture.h"

#include "media/ImageDecoding.h"
#include "media/TextureImage.h"
#include "world/Universe.h"
#include "world/UniverseRegistry.h"
#include "render/Renderer.h"
#include "core/BinaryStream.h"
#include "core/FilePath.h"
#include "core/ObjectLink.h"
#include "core/ValueVariant.h"

#include <zlib.h>

#include <strings.h>

#include <cmath>
#include <cstring>
#include <new>
#include <string>

namespace kestrane {

namespace {

// The cast is unchecked, so the descriptors below may only be called with an ImageTexture.
ImageTexture& asImage(ObjectBase& object) { return static_cast<ImageTexture&>(object); }

// An equal prefix proves that text has at least n characters, so text[n] can be read. The colon
// must follow at once: "http" does not match a text that starts with "https:".
bool hasScheme(const char* text, const char* scheme) {
  const std::size_t n = std::strlen(scheme);
  return strncasecmp(text, scheme, n) == 0 && text[n] == ':';
}

// Compares the last four characters without regard to case; a name ending in ".jpeg" does not
// count.
bool endsWithJpg(const char* name) {
  if (name == nullptr) return false;
  const std::size_t n = std::strlen(name);
  return n >= 4 && strcasecmp(name + n - 4, ".jpg") == 0;
}

bool inRange(PropertyId id) { return id >= 10200000 && id <= 10200020; }

// Reads as false, and a write reports kOk but changes nothing.
constexpr PropertyDescriptor constantBool(PropertyId id) {
  return {id, ValueType::kBool, kPropertyComputed,
          [](ObjectBase&, int, ValueVariant* out) {
            out->setBool(false);
            return kOk;
          },
          [](ObjectBase&, int, const ValueVariant&) { return kOk; }};
}

}  // namespace

// Property ids map to captureless getter and setter functions here; a null setter means the entry
// has none. The value types must agree with PropertyType, which answers from its own list.
const PropertyDescriptor ImageTexture::kProperties[] = {
    {kPropertyImageSource, ValueType::kString, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->SetText(asImage(o).source());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       ImageTexture& t = asImage(o);
       // In URL mode the source name is derived from the URL, so a direct write is refused; the
       // URL setter has the opposite condition.
       if (t.fromUrl()) return kWriteFailed;
       // Only the file name is kept: a page cannot point a texture at a local path.
       t.SetSourceAndReload(Texture::fileNamePart(v.text()));
       return kOk;
     }},
    constantBool(10200001),
    {kPropertyImageWidth, ValueType::kInt, kPropertyComputed,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setInt(asImage(o).GetWidth());
       return kOk;
     },
     nullptr},
    {kPropertyImageHeight, ValueType::kInt, kPropertyComputed,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setInt(asImage(o).GetHeight());
       return kOk;
     },
     nullptr},
    constantBool(10200004),
    {10200005, ValueType::kInt, 0,
     [](ObjectBase&, int, ValueVariant* out) {
       out->setInt(0);
       return kOk;
     },
     [](ObjectBase&, int, const ValueVariant&) { return kOk; }},
    constantBool(10200006),
    constantBool(10200007),
    constantBool(10200008),
    {10200009, ValueType::kVector2, 0,
     [](ObjectBase&, int, ValueVariant* out) {
       out->SetVector2(Vector2(0.0f, 0.0f));
       return kOk;
     },
     nullptr},
    {10200010, ValueType::kFloat, 0,
     [](ObjectBase&, int, ValueVariant* out) {
       out->setFloat(0.0f);
       return kOk;
     },
     [](ObjectBase&, int, const ValueVariant&) { return kOk; }},
    {10200011, ValueType::kVector2, 0,
     [](ObjectBase&, int, ValueVariant* out) {
       out->SetVector2(Vector2(1.0f, 1.0f));
       return kOk;
     },
     nullptr},
    {kPropertyImageHasPart2, ValueType::kBool, kPropertyComputed,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setBool(o.HasPart(2));
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       const std::uint8_t flags = o.partFlags();
       // Part 2 is bit 2 of the flags, hence the mask 4; the bits of other parts are kept.
       o.setPartFlags(v.asBool() ? static_cast<std::uint8_t>(flags | 4u) : static_cast<std::uint8_t>(flags & ~4u));
       return kOk;
     }},
    constantBool(10200013),
    {kPropertyImageLoadClass, ValueType::kInt, kPropertyComputed,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setInt(o.loadClass());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       o.setLoadClass(v.asInt());
       return kOk;
     }},
    {kPropertyImageFormat, ValueType::kInt, kPropertyComputed,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setInt(asImage(o).GetPixelFormat());
       return kOk;
     },
     nullptr},
    {kPropertyImageFromUrl, ValueType::kBool, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setBool(asImage(o).fromUrl());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asImage(o).setFromUrl(v.asBool());
       return kOk;
     }},
    {kPropertyImageUrl, ValueType::kString, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       const char* url = asImage(o).url();
       out->SetText(url != nullptr ? url : "");
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       if (!asImage(o).fromUrl()) return kWriteFailed;
       asImage(o).setUrl(v.text());
       return kOk;
     }},
    {kPropertyImageAverageColor, ValueType::kColor, kPropertyComputed,
     [](ObjectBase& o, int, ValueVariant* out) {
       RgbaColor c;
       // Reading the colour calls Prepare and may thus start a download. Until an image is there,
       // the answer is opaque white.
       asImage(o).GetAverageColor(true, &c);
       out->setColor(c);
       return kOk;
     },
     nullptr},
    {kPropertyImageTransparency, ValueType::kVector2, kPropertyComputed,
     [](ObjectBase& o, int, ValueVariant* out) {
       ImageTexture& t = asImage(o);
       (void)t.Prepare();
       if (t.image() == nullptr) {
         out->SetVector2(Vector2(0.0f, 0.0f));
       } else {
         // Transparency is 1 minus opacity, so the ends swap: opacities from 0.25 to 1 give (0,
         // 0.75), lowest transparency first.
         out->SetVector2(Vector2(1.0f - t.GetMaxOpacity(), 1.0f - t.GetMinOpacity()));
       }
       return kOk;
     },
     nullptr},
    {kPropertyImageStored, ValueType::kBool, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setBool(asImage(o).stored());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asImage(o).setStored(v.asBool());
       return kOk;
     }},
};

// The class's own table is searched first, so its entries win over those of the base.
const PropertyDescriptor* ImageTexture::findProperty(PropertyId id) const {
  if (const PropertyDescriptor* entry = findPropertyIn(kProperties, id)) return entry;
  return Texture::findProperty(id);
}

ImageTexture::ImageTexture() = default;

ImageTexture::~ImageTexture() { ImageTexture::Detach(); }

// Null while the texture has no owner; callers must test the result.
Universe* ImageTexture::universe() const { return owner() != nullptr ? owner()->asUniverse() : nullptr; }

// Cancelling downloads, returning the image and removing the listener all go through universe()
// and so through the owner, which is why the base Detach comes last.
void ImageTexture::Detach() {
  Unload();
  if (Universe* u = universe()) (void)u->RemoveDownloadListener(this);
  mUrl.Clear();
  Texture::Detach();
}

// --- property rules ------------------------------------------------------------------------

bool ImageTexture::IsPropertyWritable(PropertyId id) const {
  // Source and URL exclude each other: exactly one of them is writable, depending on mFromUrl. The
  // ids refused next are refused in both modes.
  if (id == kPropertyImageSource) return !mFromUrl;
  if (id == kPropertyImageUrl) return mFromUrl;
  if ((id >= 10200002 && id <= 10200004) || id == 10200015 || id == 10200018 || id == 10200019) return false;
  if (inRange(id)) return true;
  return id != kAnyProperty;
}

bool ImageTexture::SecondPropertyTest(PropertyId id) const {
  // Unlike IsPropertyWritable, this test ignores mFromUrl, and it also turns down 10200012 and
  // 10200014.
  if ((id >= 10200002 && id <= 10200004) || id == 10200012 || id == 10200014 || id == 10200015 ||
      id == 10200018 || id == 10200019) {
    return false;
  }
  if (inRange(id)) return true;
  return id != kAnyProperty;
}

// Besides equal ids and the wildcard, a source or URL id matches the values that depend on the
// picture: width, height, format, average colour and transparency. The relation works in both
// directions, but two dependent values, such as width and height, do not match each other.
bool ImageTexture::PropertyIdMatches(PropertyId a, PropertyId b) const {
  if (a == b || a == kAnyProperty || b == kAnyProperty) return true;
  const auto isSource = [](PropertyId id) { return id == 10200000 || id == 10200017; };
  const auto follows = [](PropertyId id) {
    return id == 10200002 || id == 10200003 || id == 10200015 || id == 10200018 || id == 10200019;
  };
  return (isSource(a) && follows(b)) || (isSource(b) && follows(a));
}

ValueType ImageTexture::PropertyType(PropertyId id) const {
  // Ids outside this class's block belong to the base; ids inside it that the switch does not list
  // are bools.
  if (!inRange(id)) return Texture::PropertyType(id);
  switch (id) {
    case 10200000:
    case 10200017: return ValueType::kString;
    case 10200002:
    case 10200003:
    case 10200005:
    case 10200014:
    case 10200015: return ValueType::kInt;
    case 10200009:
    case 10200011:
    case 10200019: return ValueType::kVector2;
    case 10200010: return ValueType::kFloat;
    case 10200018: return ValueType::kColor;
    default: return ValueType::kBool;
  }
}

// Switching on takes the source name from the URL; switching off leaves the name as it is. Either
// way the picture of the former mode is dropped, and the dirty flag lets the next Prepare load
// again.
void ImageTexture::setFromUrl(bool on) {
  if (on == mFromUrl) return;
  mFromUrl = on;
  bumpChangeCounter();
  if (on) SetSource(fileNamePart(mUrl.text()));
  Unload();
  setDirty(true);
}

void ImageTexture::setUrl(const char* url) {
  if (!mFromUrl) return;
  // Null and empty count as the same URL. An unchanged URL returns here and keeps the loaded
  // picture.
  if (NullSafeCompare(url != nullptr && url[0] != '\0' ? url : nullptr, mUrl.text()) == 0) return;
  mUrl.Assign(url != nullptr && url[0] != '\0' ? url : nullptr);
  SetSource(fileNamePart(mUrl.text()));
  Unload();
  setDirty(true);
  // An interactive universe starts loading at once; otherwise the dirty flag waits for the next
  // Prepare.
  if (Universe* u = universe(); u != nullptr && u->IsInteractive()) (void)Prepare();
}

void ImageTexture::setStored(bool on) {
  if (on == mStored) return;
  mStored = on;
  bumpChangeCounter();
}

// --- content queries -----------------------------------------------------------------------

bool ImageTexture::IsLoaded() { return mImage != nullptr && mImage->isLoaded(); }

// Turns false as soon as the image exists, even if OnFinished has not been called yet.
bool ImageTexture::IsDownloading() { return mImage == nullptr && mDownloadState == kDownloading; }

// 2 means work is pending, 1 that an image is there, 0 that there is none. A dirty texture answers
// 2 even while it holds an image.
int ImageTexture::GetLoadState() {
  if (isDirty() || (mFromUrl && mDownloadState == kDownloading)) return 2;
  return mImage != nullptr ? 1 : 0;
}

// Stricter than having an image, since an image may have no pixels.
bool ImageTexture::IsReady() { return mImage != nullptr && mImage->pixels() != nullptr; }
int ImageTexture::GetWidth() { return mImage != nullptr ? mImage->width() : 0; }
int ImageTexture::GetHeight() { return mImage != nullptr ? mImage->height() : 0; }
int ImageTexture::GetPixelFormat() { return mImage != nullptr ? mImage->format() : 0; }
// Without an image the texture counts as fully opaque.
float ImageTexture::GetMinOpacity() { return mImage != nullptr ? mImage->lowestAlpha() : 1.0f; }
float ImageTexture::GetMaxOpacity() { return mImage != nullptr ? mImage->highestAlpha() : 1.0f; }

void ImageTexture::GetAverageColor(bool prepare, RgbaColor* out) {
  if (prepare) (void)Prepare();
  *out = mImage != nullptr ? mImage->averageColor() : RgbaColor(1.0f, 1.0f, 1.0f, 1.0f);
}

void ImageTexture::Sample(const Vector2& uv, bool repeatS, bool repeatT, bool bilinear, RgbaColor* out,
                          bool* outHasAlpha) {
  // The outputs are left untouched without an image, so the caller must set them beforehand.
  if (mImage == nullptr) return;
  mImage->Sample(uv.x, uv.y, repeatS, repeatT, bilinear, out, outHasAlpha);
}

void ImageTexture::DrawPixels(Renderer& renderer, const Vector3& position) {
  if (mImage == nullptr || mImage->pixels() == nullptr) return;
  (void)renderer.DrawPixels(mImage->width(), mImage->height(), mImage->pixels(), mImage->format(), position);
}

// --- loading -------------------------------------------------------------------------------

int ImageTexture::Prepare() {
  // Returns 0 when nothing is to be done, 1 when the texture is dirty but already holds an image,
  // and otherwise the result of startDownload.
  if (!isDirty()) return 0;
  if (mImage != nullptr) return 1;
  const int result = startDownload();
  // Only kBusy keeps the texture dirty. Failures clear the flag too, so a picture that cannot load
  // is not tried again on each call, but only after something marks the texture dirty.
  if (result != kBusy) setDirty(false);
  return result;
}

ResultCode ImageTexture::ResolvePictureUrl(const char* name, const char* base, OwnString* out) {
  // The result stays empty on each failing path. Example: a base ending in "worlds/a.bin?v=2" and
  // the name "pics/b.png" give an address ending in "worlds/b.png", since the folder in the name
  // is dropped.
  out->Clear();
  if (name == nullptr || name[0] == '\0') return kFailed;
  // File addresses are accepted only if the base is a file itself, so content loaded over the
  // network cannot reach local files this way.
  const bool baseIsFile = base != nullptr && hasScheme(base, "file");
  if (!IsRelativePath(name)) {
    if (hasScheme(name, "http") || hasScheme(name, "https") || (baseIsFile && hasScheme(name, "file"))) {
      out->Assign(name);
      return kOk;
    }
    return kFailed;
  }
  // Every other scheme (javascript:, data:, ...) is refused, as is a name
  // that is not a plain file name.
  if (std::strchr(name, ':') != nullptr || base == nullptr) return kFailed;
  if (!(hasScheme(base, "http") || hasScheme(base, "https") || baseIsFile)) return kFailed;
  const char* file = name + FindFileNameStart(name);
  // These names would resolve to a folder instead of a file.
  if (file[0] == '\0' || std::strcmp(file, ".") == 0 || std::strcmp(file, "..") == 0) return kFailed;
  std::string resolved(base);
  // The query goes before the last slash is searched, as it may contain slashes itself. With
  // neither mark present, find_first_of gives npos and the whole text stays.
  resolved = resolved.substr(0, resolved.find_first_of("?#"));
  const std::size_t slash = resolved.rfind('/');
  if (slash == std::string::npos) return kFailed;
  resolved = resolved.substr(0, slash + 1) + file;
  out->Assign(resolved.c_str());
  return kOk;
}

int ImageTexture::startDownload() {
  // A running download is not restarted; Prepare sees kBusy and leaves the texture dirty.
  if (mDownloadState == kDownloading) return kBusy;
  // Unload also clears mResolvedUrl, so it has to run before the address is resolved below.
  Unload();
  const char* name = mFromUrl ? mUrl.text() : source();
  // An empty source name is a texture without a picture and no error; an empty URL in URL mode is
  // one.
  if (name == nullptr || name[0] == '\0') return mFromUrl ? kFailed : 0;
  Universe* u = universe();
  if (u == nullptr) return kFailed;
  const char* base = mBaseUrl.text();
  // The base address stored on reading the stream comes first; the universe's own record is asked
  // only if there is none.
  if (base == nullptr && u->registry() != nullptr) base = u->GetSourceUrl(tableIndex());
  if (ResolvePictureUrl(name, base, &mResolvedUrl) != kOk) return kFailed;
  // A picture already known under this address needs no download. releaseImage later returns it in
  // the same way as one acquired from a file.
  if (TextureImage* cached = u->FindTextureImage(mResolvedUrl.text())) {
    mImage = cached;
    return kOk;
  }
  // Set before queueing, because OnLocalFile drops files that arrive in another state. A failed
  // queueing takes it back.
  mDownloadState = kDownloading;
  const int result = u->QueueFileDownload(mResolvedUrl.text(), false, this);
  if (Failed(result)) mDownloadState = kIdle;
  return result;
}

void ImageTexture::OnProgress(float) {}

void ImageTexture::OnLocalFile(const FilePath& path) {
  // A file that arrives after Unload finds the state idle and is ignored, so it cannot bring back
  // a dropped picture.
  if (mDownloadState != kDownloading || !path.IsSet()) return;
  Universe* u = universe();
  if (u == nullptr) return;
  releaseImage();
  // The image is requested under the resolved address, the same key that startDownload looks up.
  // The dirty flag stays until OnFinished.
  mImage = u->AcquireTextureImageFromFile(mResolvedUrl.text(), path.GetText());
  bumpChangeCounter();
}

// Failure also ends the attempt: the state is stored as given and the flag is cleared, so Prepare
// does not start over by itself.
void ImageTexture::OnFinished(int state) {
  mDownloadState = state;
  setDirty(false);
}

void ImageTexture::ReleaseLink(ObjectLink* link) {
  if (link != nullptr) (void)link->Release();
}

void ImageTexture::HoldLink(ObjectBase*) {}

// The image goes back through the universe, or directly to the image when the owner is already
// gone. Clearing the pointer makes a second call harmless.
void ImageTexture::releaseImage() {
  if (mImage == nullptr) return;
  if (Universe* u = universe()) {
    u->ReleaseTextureImage(mImage);
  } else {
    mImage->Release();
  }
  mImage = nullptr;
}

// The order matters: cancelling depends on the state still being kDownloading, and the GL names go
// before the image because releaseNames counts their uses down on mImage. Repeating the call on an
// empty texture is allowed, and callers rely on it.
void ImageTexture::Unload() {
  if (mDownloadState == kDownloading) {
    if (Universe* u = universe()) (void)u->CancelDownloads(this);
  }
  mDownloadState = kIdle;
  mResolvedUrl.Clear();
  ReleaseAllTextures();
  releaseImage();
}

// --- binding -------------------------------------------------------------------------------

bool ImageTexture::Bind(Renderer& renderer, int variant) {
  if (mImage == nullptr) return false;
  const bool accelerated = renderer.IsHardwareAccelerated();
  // Names are looked up in three steps: the one this texture already holds, then the one the
  // shared image holds for another user, and last a newly created one. -1 means no name.
  int name = GetGlName(accelerated, variant);
  if (name == -1) {
    if (mImage->HasGlTexture(accelerated, variant)) {
      name = mImage->GetGlTexture(accelerated, variant);
      // A use is counted when the name is first taken, not on each bind; releaseNames gives back
      // exactly that one.
      mImage->AddGlTextureUse(accelerated, variant);
      SetGlName(accelerated, variant, name);
    } else if (mImage->width() > 0 && mImage->height() > 0 && mImage->pixels() != nullptr) {
      const int bpp = BytesPerPixel(mImage->format());
      name = accelerated ? renderer.CreateTexture(mImage->width(), mImage->height(), mImage->pixels(),
                                                  mImage->format(), bpp, variant != 0)
                         : renderer.CreateTexture2(mImage->width(), mImage->height(), mImage->pixels(),
                                                   mImage->format(), bpp, variant != 0);
      // Both -1 and 0 count as failure; nothing is recorded then, so the next Bind tries again.
      if (name != -1 && name != 0) {
        mImage->SetGlTexture(accelerated, variant, name);
        mImage->AddGlTextureUse(accelerated, variant);
        SetGlName(accelerated, variant, name);
      } else {
        name = -1;
      }
    }
  }
  if (name == -1) return false;
  renderer.BindTexture(name);
  // The border takes the colour of the picture's first texel.
  const RgbaColor& border = mImage->firstTexelColor();
  renderer.SetTextureBorderColor(border.r, border.g, border.b, border.a);
  return true;
}

void ImageTexture::Unbind(Renderer& renderer, int variant) {
  if (mImage == nullptr) return;
  const int name = GetGlName(renderer.IsHardwareAccelerated(), variant);
  if (name != -1) renderer.UnbindTexture(name);
}

// If two textures share an image, the first release lowers the count from 2 to 1 and leaves the GL
// texture alone; the second reaches 0 and queues its deletion. Hardware and software names have
// separate queues, and the two variants are counted separately.
void ImageTexture::releaseNames(bool accelerated) {
  Universe* u = universe();
  for (int variant = 0; variant < 2; ++variant) {
    const int name = GetGlName(accelerated, variant);
    if (name == -1) continue;
    if (mImage != nullptr && mImage->ReleaseGlTextureUse(accelerated, variant) == 0 && u != nullptr) {
      if (accelerated) {
        u->QueueTextureDeletion(name);
      } else {
        u->QueueSoftwareTextureDeletion(name);
      }
    }
    // The name is forgotten even if others still use it, so this texture cannot give back its use
    // twice.
    SetGlName(accelerated, variant, -1);
  }
}

void ImageTexture::ReleaseAcceleratedTextures() { releaseNames(true); }

void ImageTexture::ReleaseSoftwareTextures() { releaseNames(false); }

// --- stream: reading -----------------------------------------------------------------------

ResultCode ImageTexture::ReadBody(BinaryStreamReader& reader) {
  ResultCode result = Texture::ReadBody(reader);
  if (Failed(result)) return result;
  // Kept for later: startDownload resolves relative names against this address.
  if (Universe* u = universe()) setBaseUrl(u->loadingStreamUrl());
  // Streams up to 1.5.110 carry neither flags nor URL; the picture follows directly, and only in
  // format 2.
  if (reader.IsNotNewerThan(1, 5, 110)) {
    if (reader.format() == 2) return readImagePart(reader);
    return kOk;
  }
  bool fromUrl = false;
  bool stored = true;
  // Up to 3.0.14 there is a single bool, and stored keeps its default of true; newer streams pack
  // both flags together.
  result = reader.IsNotNewerThan(3, 0, 14) ? reader.ReadBool(&fromUrl) : reader.ReadPackedBools2(&fromUrl, &stored);
  if (Failed(result)) return result;
  mFromUrl = fromUrl;
  mStored = stored;
  // Format 1 carries the URL text even when it is not in use; the source name is replaced only if
  // it is.
  if (fromUrl || reader.format() == 1) {
    const char* text = nullptr;
    if (reader.ReadString(&text) != kOk) return kReadFailed;
    mUrl.Assign(text);
    if (fromUrl) SetSource(fileNamePart(text));
    return kOk;
  }
  if (reader.format() == 2) return readImagePart(reader);
  return kOk;
}

ResultCode ImageTexture::readImagePart(BinaryStreamReader& reader) {
  // The oldest form has a bool and a 25-bit value that are not used, but they must be read to keep
  // the following fields in place. It stores no alpha range, so the picture counts as opaque.
  if (reader.IsNotNewerThan(1, 0, 802)) {
    bool ignored = false;
    std::uint32_t format = 0;
    std::uint32_t second = 0;
    if (reader.ReadBool(&ignored) != kOk || reader.ReadSizedInt(11, &format) != kOk ||
        reader.ReadSizedInt(25, &second) != kOk) {
      return kReadFailed;
    }
    mPartFormat = static_cast<int>(format);
    mPartLowest = 1.0f;
    mPartHighest = 1.0f;
    if (!HasPart(2)) return readEmbeddedImage(reader);
    return readPlaceholder(reader, true, reader.IsNotNewerThan(1, 0, 800));
  }
  std::uint32_t format = 0;
  float lowest = 1.0f;
  float highest = 1.0f;
  if (reader.ReadSizedInt(11, &format) != kOk) return kReadFailed;
  if (reader.ReadBytes(&lowest, 4) != kOk) return kReadFailed;
  // The highest alpha exists only from 3.0.2 on; older streams leave it at 1.
  if (reader.IsVersionAtLeast(3, 0, 2) && reader.ReadBytes(&highest, 4) != kOk) return kReadFailed;
  mPartFormat = static_cast<int>(format);
  // Values from the stream are forced into 0 to 1: -0.5 becomes 0, while NaN and infinity become
  // 1.
  mPartLowest = std::isfinite(lowest) ? std::fmin(std::fmax(lowest, 0.0f), 1.0f) : 1.0f;
  mPartHighest = std::isfinite(highest) ? std::fmin(std::fmax(highest, 0.0f), 1.0f) : 1.0f;
  if (!HasPart(2)) return readEmbeddedImage(reader);
  return readPlaceholder(reader, false, false);
}

ResultCode ImageTexture::readPlaceholder(BinaryStreamReader& reader, bool oldForm, bool fourBytes) {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t count = 0;
  if (reader.ReadInt32(&width) != kOk || reader.ReadInt32(&height) != kOk || reader.ReadInt32(&count) != kOk) {
    return kReadFailed;
  }
  // A count of 0 is a valid empty picture whatever its size; pixels announced for a size below 1
  // are bad data.
  if (count == 0 || width < 1 || height < 1) return count == 0 ? kOk : kReadFailed;
  // A placeholder is at most 4 x 4; its count is exactly its pixels.
  const int format = fourBytes ? 2 : mPartFormat;
  const int bpp = BytesPerPixel(format);
  const int storedBpp = fourBytes ? 4 : bpp;
  if (format < 2 || format > 9 || width > 4 || height > 4 ||
      static_cast<std::int64_t>(count) != static_cast<std::int64_t>(width) * height * storedBpp ||
      !reader.canRead(static_cast<std::uint64_t>(count), 1)) {
    return kReadFailed;
  }
  std::uint8_t raw[4 * 4 * 4];
  if (reader.ReadBytes(raw, static_cast<std::size_t>(count)) != kOk) return kReadFailed;
  Universe* u = universe();
  // The test comes after the bytes are read, so the stream stands behind the picture even when
  // there is nowhere to put it.
  if (u == nullptr) return kOk;
  Unload();
  // The prefix keeps the small picture apart from the full one, which is looked up under the bare
  // source name. The old form uses the bare name itself.
  std::string name = oldForm ? std::string(source() != nullptr ? source() : "")
                             : std::string(kPlaceholderPrefix) + (source() != nullptr ? source() : "");
  if (TextureImage* cached = u->FindTextureImage(name.c_str())) {
    mImage = cached;
    return kOk;
  }
  const std::size_t n = static_cast<std::size_t>(width) * height * bpp;
  std::unique_ptr<std::uint8_t[]> pixels(new (std::nothrow) std::uint8_t[n]);
  if (pixels == nullptr) return kFailed;
  if (fourBytes) {
    // Copies the first three bytes of each pixel and drops the fourth.
    for (int i = 0; i < width * height; ++i) std::memcpy(pixels.get() + i * 3, raw + i * 4, 3);
  } else {
    std::memcpy(pixels.get(), raw, n);
  }
  mImage = u->CreateTextureImageFromPixels(name.c_str(), std::move(pixels), width, height, format, mPartLowest,
                                           mPartHighest);
  return kOk;
}

ResultCode ImageTexture::readEmbeddedImage(BinaryStreamReader& reader) {
  // The old picture goes first, so a failed read leaves the texture without an image.
  Unload();
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::uint32_t encoding = 0;
  std::int32_t count = 0;
  if (reader.ReadInt32(&width) != kOk || reader.ReadInt32(&height) != kOk ||
      reader.ReadSizedInt(5, &encoding) != kOk || reader.ReadInt32(&count) != kOk) {
    return kReadFailed;
  }
  if (count == 0 || width < 1 || height < 1) {
    // Nothing follows; a non-zero count for an empty picture is bad data.
    return count == 0 ? kOk : kReadFailed;
  }
  if (width > kMaxSide || height > kMaxSide || count < 0 || !reader.canRead(static_cast<std::uint64_t>(count), 1)) {
    return kReadFailed;
  }
  // Avoids a copy when the reader can lend its buffer. Null with a good status only means that it
  // cannot, and the bytes are then read into copy, which must live as long as bytes is used.
  const std::uint8_t* bytes = reader.ReadInPlace(static_cast<std::size_t>(count));
  std::unique_ptr<std::uint8_t[]> copy;
  if (bytes == nullptr) {
    if (reader.status() != kOk) return kReadFailed;
    copy.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(count)]);
    if (copy == nullptr) return kFailed;
    if (reader.ReadBytes(copy.get(), static_cast<std::size_t>(count)) != kOk) return kReadFailed;
    bytes = copy.get();
  }
  Universe* u = universe();
  if (u == nullptr) return kOk;
  // A picture already known under this source name wins, and the bytes just read are not decoded.
  if (TextureImage* cached = u->FindTextureImage(source())) {
    mImage = cached;
    return kOk;
  }
  // Encoding 4 holds a complete encoded picture file; encoding 3 holds zlib data of Paeth-filtered
  // pixels.
  if (encoding == 4) {
    mImage = u->AcquireTextureImageFromMemory(source(), count, bytes, u->IsAuthoring());
    return kOk;
  }
  if (encoding != 3) return kFailed;
  if (mPartFormat < 2 || mPartFormat > 9) return kReadFailed;
  const std::int64_t n = static_cast<std::int64_t>(width) * height * BytesPerPixel(mPartFormat);
  std::unique_ptr<std::uint8_t[]> pixels(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(n)]);
  if (pixels == nullptr) return kFailed;
  // Holds the buffer size on entry and the real length afterwards. The data must fill the picture
  // exactly: 2 x 2 pixels of 3 bytes need 12 bytes, and fewer or more are refused.
  uLongf inflated = static_cast<uLongf>(n);
  if (uncompress(pixels.get(), &inflated, bytes, static_cast<uLong>(count)) != Z_OK ||
      static_cast<std::int64_t>(inflated) != n) {
    return kReadFailed;
  }
  // The filter is undone after inflating, the reverse of the order in writeEmbeddedImage.
  PaethFilterDecode(pixels.get(), width, height, BytesPerPixel(mPartFormat));
  mImage = u->CreateTextureImageFromPixels(source(), std::move(pixels), width, height, mPartFormat, mPartLowest,
                                           mPartHighest);
  return kOk;
}

ResultCode ImageTexture::ReadPartData(BinaryStreamReader& reader, int part) {
  // The part carries no pixel format or alpha range of its own; it relies on the values
  // readImagePart took from the body, so the body must be read first.
  if (part != 2) return Texture::ReadPartData(reader, part);
  Unload();
  const ResultCode result = readEmbeddedImage(reader);
  // Reported even if reading failed, because the former picture is gone by then.
  MarkChanged();
  bumpChangeCounter();
  return result;
}

// --- stream: writing -----------------------------------------------------------------------

std::size_t ImageTexture::RawBufferSize(std::int64_t n) {
  // One percent and 12 bytes more than the input, as data that does not compress grows a little.
  // 1000 gives 1021, not 1022: 1.01f lies just below 1.01 and the cast drops the fraction.
  return static_cast<std::size_t>(static_cast<double>(n) * static_cast<double>(1.01f) + 12.0);
}

ResultCode ImageTexture::WriteBody(BinaryStreamWriter& writer) {
  ResultCode result = Texture::WriteBody(writer);
  if (Failed(result)) return result;
  // The version tests and the order of fields must stay the same as in ReadBody, or older streams
  // are read out of step.
  if (writer.IsNotNewerThan(1, 5, 110)) {
    return writer.format() == 2 ? writeImagePart(writer) : kOk;
  }
  result = writer.IsNotNewerThan(3, 0, 14) ? writer.WriteBool(mFromUrl) : writer.WritePackedBools2(mFromUrl, mStored);
  if (Failed(result)) return result;
  if (mFromUrl || writer.format() == 1) return writer.WriteString(mUrl.text());
  if (writer.format() == 2) return writeImagePart(writer);
  return kOk;
}

ResultCode ImageTexture::writeImagePart(BinaryStreamWriter& writer) {
  (void)Prepare();
  // Prepare may have only started a download. Without an image, format 0 and an opaque range are
  // written, followed by an empty picture, so the stream stays readable.
  const int format = mImage != nullptr ? mImage->format() : 0;
  const float lowest = mImage != nullptr ? mImage->lowestAlpha() : 1.0f;
  const float highest = mImage != nullptr ? mImage->highestAlpha() : 1.0f;
  ResultCode result = writer.WriteSizedInt(11, static_cast<std::uint32_t>(format < 0 ? 0 : format));
  if (Failed(result)) return result;
  result = writer.WriteBytes(&lowest, 4);
  if (Failed(result)) return result;
  if (writer.IsVersionAtLeast(3, 0, 2)) {
    result = writer.WriteBytes(&highest, 4);
    if (Failed(result)) return result;
  }
  return HasPart(2) ? writePlaceholder(writer) : writeEmbeddedImage(writer);
}

ResultCode ImageTexture::writePlaceholder(BinaryStreamWriter& writer) {
  const int w = mImage != nullptr ? mImage->width() : 0;
  const int h = mImage != nullptr ? mImage->height() : 0;
  const int pw = w < 4 ? w : 4;
  const int ph = h < 4 ? h : 4;
  const int bpp = mImage != nullptr ? BytesPerPixel(mImage->format()) : -1;
  // Without an image, pw is 0 and the test ends before mImage is used. The size is still written,
  // with a count of 0, which readPlaceholder accepts.
  const bool empty = pw < 1 || ph < 1 || bpp < 1 || mImage->pixels() == nullptr;
  ResultCode result = writer.WriteInt32(pw);
  if (!Failed(result)) result = writer.WriteInt32(ph);
  if (!Failed(result)) result = writer.WriteInt32(empty ? 0 : pw * ph * bpp);
  if (Failed(result) || empty) return result;
  // Rows 0, s, 2s, ... of the picture (columns alike), clamped.
  const auto step = [](int small, int large) {
    // Spreads the samples from the first row to near the last: 10 rows to 4 give 0.33334 * 9, cut
    // to 3, and so rows 0, 3, 6 and 9. The small addend keeps rounding from leaving the product
    // just under a whole number, which the cast would lower by one. A single sample needs no step.
    return small > 1 ? static_cast<int>((1.0f / static_cast<float>(small - 1) + 0.00001f) * static_cast<float>(large - 1)) : 0;
  };
  const int sx = step(pw, w);
  const int sy = step(ph, h);
  for (int y = 0; y < ph; ++y) {
    const int py = y * sy < h ? y * sy : h - 1;
    for (int x = 0; x < pw; ++x) {
      const int px = x * sx < w ? x * sx : w - 1;
      result = writer.WriteBytes(mImage->pixels() + (static_cast<std::size_t>(py) * w + px) * bpp,
                                 static_cast<std::size_t>(bpp));
      if (Failed(result)) return result;
    }
  }
  return kOk;
}

ResultCode ImageTexture::writeEmbeddedImage(BinaryStreamWriter& writer) {
  const int w = mImage != nullptr ? mImage->width() : 0;
  const int h = mImage != nullptr ? mImage->height() : 0;
  const int bpp = mImage != nullptr ? BytesPerPixel(mImage->format()) : -1;
  ResultCode result = writer.WriteInt32(w);
  if (!Failed(result)) result = writer.WriteInt32(h);
  if (Failed(result)) return result;
  if (w < 1 || h < 1 || bpp < 1 || mImage->pixels() == nullptr) {
    // The reader expects an encoding and a count even for an empty picture.
    result = writer.WriteSizedInt(5, 3);
    return Failed(result) ? result : writer.WriteInt32(0);
  }
  std::int64_t encodedLength = 0;
  const std::uint8_t* encoded = nullptr;
  // A ".jpg" source goes out with its original encoded bytes if the image still has them, so it is
  // neither decoded nor compressed again. The length must fit the 32-bit count; otherwise the
  // pixels are written below.
  if (endsWithJpg(source()) && mImage->GetEncodedData(&encodedLength, &encoded) && encodedLength <= INT32_MAX) {
    result = writer.WriteSizedInt(5, 4);
    if (!Failed(result)) result = writer.WriteInt32(static_cast<std::int32_t>(encodedLength));
    if (!Failed(result)) result = writer.WriteBytes(encoded, static_cast<std::size_t>(encodedLength));
    return result;
  }
  const std::int64_t n = static_cast<std::int64_t>(w) * h * bpp;
  const std::size_t capacity = RawBufferSize(n);
  std::unique_ptr<std::uint8_t[]> filtered(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(n)]);
  std::unique_ptr<std::uint8_t[]> packed(new (std::nothrow) std::uint8_t[capacity]);
  if (filtered == nullptr || packed == nullptr) return kFailed;
  // The filter runs on a copy, so the shared pixels are never seen filtered.
  std::memcpy(filtered.get(), mImage->pixels(), static_cast<std::size_t>(n));
  PaethFilterEncode(filtered.get(), w, h, bpp);
  // Room available on entry, bytes used afterwards; only the used bytes are written. If the room
  // is too small, compress2 fails and nothing of the encoding or data has been written yet.
  uLongf packedLength = static_cast<uLongf>(capacity);
  if (compress2(packed.get(), &packedLength, filtered.get(), static_cast<uLong>(n), 9) != Z_OK) return kFailed;
  result = writer.WriteSizedInt(5, 3);
  if (!Failed(result)) result = writer.WriteInt32(static_cast<std::int32_t>(packedLength));
  if (!Failed(result)) result = writer.WriteBytes(packed.get(), packedLength);
  return result;
}

ResultCode ImageTexture::WritePartData(BinaryStreamWriter& writer, int part, bool* outStoreRaw) {
  // Part 2 is the full picture, without the format and alpha fields, which were written with the
  // body. outStoreRaw is left untouched for it.
  if (part != 2) return Texture::WritePartData(writer, part, outStoreRaw);
  return writeEmbeddedImage(writer);
}

}  // namespace kestrane
