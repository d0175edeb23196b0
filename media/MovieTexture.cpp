/*
 * Shows a movie through whichever player fits the media kind, and keeps its properties, download
 * and stream form in step. For a dirty texture without a player, Prepare queues a download;
 * OnLocalFile opens the file and OnFinished clears the dirty mark. Bytes embedded in a stream go
 * through OpenMemory instead. Bind then uploads the player's current frame. Changing the URL or
 * the from-URL flag ends in Unload, which drops the player and cancels a running download.
 */
#include "media/MovieTexture.h"

#include "media/GifPlayer.h"
#include "media/ImageTexture.h"
#include "media/MoviePlayer.h"
#include "world/Universe.h"
#include "render/Renderer.h"
#include "core/BinaryStream.h"
#include "core/FilePath.h"
#include "core/ObjectLink.h"
#include "core/ValueVariant.h"

#include <strings.h>

#include <cmath>
#include <cstring>

namespace kestrane {

namespace {

MovieTexture& asMovie(ObjectBase& object) { return static_cast<MovieTexture&>(object); }

bool inRange(PropertyId id) { return id >= 10210000 && id <= 10210008; }

bool validKind(int kind) { return kind == 0 || (kind >= kMediaKindQuickTime && kind <= kMediaKindGif); }

}  // namespace

const PropertyDescriptor MovieTexture::kProperties[] = {
    {kPropertyMovieSource, ValueType::kString, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->SetText(asMovie(o).source());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       MovieTexture& t = asMovie(o);
       if (t.fromUrl()) return kWriteFailed;
       // Only the file name is kept: a page cannot point a texture at a local path.
       t.SetSourceAndReload(Texture::fileNamePart(v.text()));
       return kOk;
     }},
    {kPropertyMovieWidth, ValueType::kInt, kPropertyComputed,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setInt(asMovie(o).GetWidth());
       return kOk;
     },
     nullptr},
    {kPropertyMovieHeight, ValueType::kInt, kPropertyComputed,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setInt(asMovie(o).GetHeight());
       return kOk;
     },
     nullptr},
    {kPropertyMovieDuration, ValueType::kFloat, kPropertyComputed,
     [](ObjectBase& o, int, ValueVariant* out) {
       MediaPlayer* player = asMovie(o).player();
       out->setFloat(player != nullptr ? player->GetDuration() : 0.0f);
       return kOk;
     },
     [](ObjectBase&, int, const ValueVariant&) { return kOk; }},
    {kPropertyMovieHasPart2, ValueType::kBool, kPropertyComputed,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setBool(o.HasPart(2));
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       // Only the bit of value 4 changes: flags 3 become 7 when set, and 7 become 3 when cleared.
       const std::uint8_t flags = o.partFlags();
       o.setPartFlags(v.asBool() ? static_cast<std::uint8_t>(flags | 4u)
                                 : static_cast<std::uint8_t>(flags & ~4u));
       return kOk;
     }},
    {kPropertyMovieLoadClass, ValueType::kInt, kPropertyComputed,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setInt(o.loadClass());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       o.setLoadClass(v.asInt());
       return kOk;
     }},
    {kPropertyMovieFromUrl, ValueType::kBool, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setBool(asMovie(o).fromUrl());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asMovie(o).setFromUrl(v.asBool());
       return kOk;
     }},
    {kPropertyMovieUrl, ValueType::kString, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       const char* url = asMovie(o).url();
       out->SetText(url != nullptr ? url : "");
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       // The from-URL flag has to be set before the URL: with the flag off the write fails here,
       // and setUrl would ignore it too.
       if (!asMovie(o).fromUrl()) return kWriteFailed;
       asMovie(o).setUrl(v.text());
       return kOk;
     }},
};

const PropertyDescriptor* MovieTexture::findProperty(PropertyId id) const {
  if (const PropertyDescriptor* entry = findPropertyIn(kProperties, id)) return entry;
  return Texture::findProperty(id);
}

MovieTexture::MovieTexture() = default;

MovieTexture::~MovieTexture() { MovieTexture::Detach(); }

Universe* MovieTexture::universe() const {
  return owner() != nullptr ? owner()->asUniverse() : nullptr;
}

// Unload and the listener removal come before Texture::Detach because both find the universe
// through owner(). The player is also closed before mEmbedded frees the bytes it was opened from.
void MovieTexture::Detach() {
  Unload();
  if (Universe* u = universe()) (void)u->RemoveDownloadListener(this);
  mUrl.Clear();
  mEmbedded.clear();
  Texture::Detach();
}

// --- property rules ------------------------------------------------------------------------

bool MovieTexture::IsPropertyWritable(PropertyId id) const {
  // Source and URL are not writable together: with mFromUrl on only the URL is, otherwise only the
  // source. Width, height and duration (10210002 to 10210004) come from the player and are
  // refused.
  if (id == kPropertyMovieSource) return !mFromUrl;
  if (id == kPropertyMovieUrl) return mFromUrl;
  if (id >= 10210002 && id <= 10210004) return false;
  if (inRange(id)) return true;
  return Texture::IsPropertyWritable(id);
}

// Agrees with the flags in kProperties: ids entered with 0 pass, those marked kPropertyComputed
// fail. A change to one has to be made in the other.
bool MovieTexture::SecondPropertyTest(PropertyId id) const {
  if (id == kPropertyMovieSource || id == kPropertyMovieFromUrl || id == kPropertyMovieUrl) {
    return true;
  }
  if (id >= 10210002 && id <= 10210006) return false;
  return Texture::SecondPropertyTest(id);
}

ValueType MovieTexture::PropertyType(PropertyId id) const {
  switch (id) {
    case kPropertyMovieSource:
    case kPropertyMovieUrl: return ValueType::kString;
    case kPropertyMovieWidth:
    case kPropertyMovieHeight:
    case kPropertyMovieLoadClass: return ValueType::kInt;
    case kPropertyMovieDuration: return ValueType::kFloat;
    case kPropertyMovieHasPart2:
    case kPropertyMovieFromUrl: return ValueType::kBool;
    default: return Texture::PropertyType(id);
  }
}

void MovieTexture::setFromUrl(bool on) {
  // An unchanged value returns early, so an open movie is not dropped for nothing. Turning the
  // flag on derives the source from the URL; turning it off leaves the last source in place. The
  // dirty mark lets Prepare load again.
  if (on == mFromUrl) return;
  mFromUrl = on;
  bumpChangeCounter();
  if (on) SetSource(fileNamePart(mUrl.text()));
  Unload();
  setDirty(true);
}

void MovieTexture::setUrl(const char* url) {
  if (!mFromUrl) return;
  // An empty URL counts as none, so writing "" where no URL is set does not cause a reload.
  const char* value = url != nullptr && url[0] != '\0' ? url : nullptr;
  if (NullSafeCompare(value, mUrl.text()) == 0) return;
  mUrl.Assign(value);
  Unload();
  setDirty(true);
}

// --- media ---------------------------------------------------------------------------------

void MovieTexture::StartMedia() {
  if (mPlayer) mPlayer->Start();
}
void MovieTexture::StopMedia() {
  if (mPlayer) mPlayer->Stop();
}
void MovieTexture::PauseMedia() {
  if (mPlayer) mPlayer->Pause();
}
void MovieTexture::ResumeMedia() {
  if (mPlayer) mPlayer->Resume();
}

ResultCode MovieTexture::MediaKindFromExtension(const char* name) {
  const int kind = MediaKindOfName(name);
  if (kind == 0) return kFailed;
  mKind = kind;
  return kOk;
}

void MovieTexture::destroyPlayer() {
  if (mPlayer == nullptr) return;
  mPlayer->Close();
  mPlayer.reset();
  bumpChangeCounter();
}

// Expects mKind to be set and mPlayer to be empty, since the movie branch runs only without a
// player. A GIF that GifPlayer refuses is offered to MoviePlayer, whose code is then the one
// returned.
ResultCode MovieTexture::openPath(const char* path) {
  ResultCode code = kFailed;
  if (mKind == kMediaKindGif) {
    auto gif = std::make_unique<GifPlayer>();
    code = gif->OpenFile(path);
    if (code == kOk) mPlayer = std::move(gif);
  }
  if (mPlayer == nullptr) {
    auto movie = std::make_unique<MoviePlayer>();
    if (Universe* u = universe()) movie->setSoundDevice(u->GetSoundDevice());
    code = movie->OpenFile(path, mKind);
    if (code == kOk) mPlayer = std::move(movie);
  }
  mUploaded[0] = mUploaded[1] = 0;
  bumpChangeCounter();
  return code;
}

ResultCode MovieTexture::OpenMemory(const std::uint8_t* bytes, std::int32_t length) {
  // Unload sets mKind to 0, so the kind is saved around it; otherwise a GIF would skip its own
  // player.
  const int kind = mKind;
  Unload();
  mKind = kind;
  ResultCode code = kFailed;
  if (mKind == kMediaKindGif) {
    auto gif = std::make_unique<GifPlayer>();
    code = gif->OpenMemory(length, bytes, kMediaKindGif);
    if (code == kOk) mPlayer = std::move(gif);
  }
  if (mPlayer == nullptr) {
    auto movie = std::make_unique<MoviePlayer>();
    if (Universe* u = universe()) movie->setSoundDevice(u->GetSoundDevice());
    code = movie->OpenMemory(length, bytes, mKind);
    if (code == kOk && movie->HasFrame()) mPlayer = std::move(movie);
  }
  mUploaded[0] = mUploaded[1] = 0;
  bumpChangeCounter();
  return code;
}

// --- content queries -----------------------------------------------------------------------

bool MovieTexture::IsDownloading() { return mPlayer == nullptr && mDownloadState == kDownloading; }

int MovieTexture::GetLoadState() {
  // The dirty test comes first, so a texture whose file has just been opened still answers 2 until
  // OnFinished clears the mark; after that a player gives 1 and none gives 0.
  if (isDirty() || (mFromUrl && mDownloadState == kDownloading)) return 2;
  return mPlayer != nullptr ? 1 : 0;
}

bool MovieTexture::IsReady() { return mPlayer != nullptr && mPlayer->HasFrame(); }
int MovieTexture::GetWidth() { return mPlayer != nullptr ? mPlayer->GetWidth() : 0; }
int MovieTexture::GetHeight() { return mPlayer != nullptr ? mPlayer->GetHeight() : 0; }

void MovieTexture::GetAverageColor(bool, RgbaColor* out) { *out = RgbaColor(1.0f, 1.0f, 1.0f, 1.0f); }

void MovieTexture::Sample(const Vector2&, bool, bool, bool, RgbaColor* out, bool* outHasAlpha) {
  *out = RgbaColor(1.0f, 1.0f, 1.0f, 1.0f);
  if (outHasAlpha != nullptr) *outHasAlpha = false;
}

// --- loading -------------------------------------------------------------------------------

int MovieTexture::Prepare() {
  if (!isDirty()) return 0;
  if (mPlayer != nullptr) return 1;
  const int result = startDownload();
  // Any result but kBusy clears the mark, so a name that fails is not tried again on each call,
  // only once something marks the texture dirty again. On kBusy the mark stays until OnFinished.
  if (result != kBusy) setDirty(false);
  return result;
}

int MovieTexture::startDownload() {
  if (mDownloadState == kDownloading) return kBusy;
  Unload();
  const char* name = mFromUrl ? mUrl.text() : source();
  // A missing name is an error only for a URL texture; a source texture may have its movie
  // embedded or have none.
  if (name == nullptr || name[0] == '\0') return mFromUrl ? kFailed : kOk;
  if (MediaKindFromExtension(name) != kOk) return kFailed;
  Universe* u = universe();
  if (u == nullptr) return kFailed;
  const char* base = mBaseUrl.text();
  if (base == nullptr && u->registry() != nullptr) base = u->GetSourceUrl(tableIndex());
  if (ImageTexture::ResolvePictureUrl(name, base, &mResolvedUrl) != kOk) return kFailed;
  // Set before queueing because OnLocalFile drops a file that arrives in another state, so a
  // callback made during the call would be lost. If queueing fails the state goes back to idle;
  // left as it was, each later try would answer kBusy.
  mDownloadState = kDownloading;
  const int result = u->QueueFileDownload(mResolvedUrl.text(), false, this);
  if (Failed(result)) mDownloadState = kIdle;
  return result;
}

void MovieTexture::OnLocalFile(const FilePath& path) {
  // A file that arrives after Unload has made the state idle is ignored. The state stays
  // kDownloading after the open, until OnFinished stores the final one.
  if (mDownloadState != kDownloading || !path.IsSet()) return;
  destroyPlayer();
  (void)openPath(path.GetText());
}

void MovieTexture::OnFinished(int state) {
  mDownloadState = state;
  setDirty(false);
}

void MovieTexture::ReleaseLink(ObjectLink* link) {
  if (link != nullptr) (void)link->Release();
}

void MovieTexture::Unload() {
  // The cancel depends on the state still being kDownloading, so idle is stored after it. The URL,
  // the base URL and the embedded bytes survive: the first two serve the next download, the bytes
  // the next write.
  if (mDownloadState == kDownloading) {
    if (Universe* u = universe()) (void)u->CancelDownloads(this);
  }
  mDownloadState = kIdle;
  mKind = 0;
  mResolvedUrl.Clear();
  destroyPlayer();
  ReleaseAllTextures();
}

// --- binding -------------------------------------------------------------------------------

bool MovieTexture::Bind(Renderer& renderer, int) {
  if (mPlayer == nullptr) return false;
  const int width = mPlayer->GetFrameWidth();
  const int height = mPlayer->GetFrameHeight();
  const std::uint8_t* bits = mPlayer->GetFrameBits();
  if (width <= 0 || height <= 0 || bits == nullptr) return false;
  const bool accelerated = renderer.IsHardwareAccelerated();
  // Each renderer mode has its own texture name and its own last serial, so a frame uploaded in
  // one mode is still uploaded in the other. With 4 stored, serial 4 only binds, while serial 5
  // uploads and stores 5.
  std::uint32_t& uploaded = mUploaded[accelerated ? 0 : 1];
  const std::uint32_t serial = mPlayer->GetFrameSerial();
  int name = GetGlName(accelerated, 0);
  if (name == -1) {
    name = accelerated ? renderer.CreateBgrTexture(width, height, bits)
                       : renderer.CreateBgrTexture2(width, height, bits);
    if (name == -1 || name == 0) return false;
    SetGlName(accelerated, 0, name);
    uploaded = serial;
  } else if (serial != uploaded) {
    renderer.UpdateBgrTexture(name, width, height, bits);
    uploaded = serial;
  }
  renderer.BindTexture(name);
  return true;
}

void MovieTexture::Unbind(Renderer& renderer, int) {
  if (mPlayer == nullptr) return;
  const int name = GetGlName(renderer.IsHardwareAccelerated(), 0);
  if (name != -1) renderer.UnbindTexture(name);
}

void MovieTexture::DrawPixels(Renderer& renderer, const Vector3& position) {
  if (mPlayer == nullptr || mPlayer->GetFrameBits() == nullptr) return;
  (void)renderer.DrawPixels(mPlayer->GetFrameWidth(), mPlayer->GetFrameHeight(),
                            mPlayer->GetFrameBits(), GetPixelFormat(), position);
}

// --- stream --------------------------------------------------------------------------------

ResultCode MovieTexture::readEmbedded(BinaryStreamReader& reader, bool withExtension) {
  std::int32_t count = 0;
  if (reader.ReadInt32(&count) != kOk) return kReadFailed;
  if (withExtension) {
    const char* extension = nullptr;
    if (reader.ReadString(&extension) != kOk) return kReadFailed;
    if (extension != nullptr) {
      struct Row {
        const char* text;
        int kind;
      };
      // Case is ignored, so ".AVI" gives 6. An extension that is not in the table leaves mKind as
      // it was.
      for (const Row& row : {Row{".mov", 5}, Row{".avi", 6}, Row{".mpg", 7}, Row{".swf", 8}}) {
        if (strcasecmp(extension, row.text) == 0) mKind = row.kind;
      }
    }
  }
  if (count == 0) return kOk;
  // The count is checked against the bytes left before anything is taken.
  if (count < 0 || !reader.canRead(static_cast<std::uint64_t>(count), 1)) return kReadFailed;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count));
  if (reader.ReadBytes(bytes.data(), bytes.size()) != kOk) return kReadFailed;
  // A movie that does not open leaves the texture empty; the stream goes on.
  (void)OpenMemory(bytes.data(), count);
  // Moving the vector keeps its buffer at the same address, so pointers into the bytes stay valid.
  // The bytes are kept even when the movie did not open, so a later write still carries them.
  mEmbedded = std::move(bytes);
  return kOk;
}

ResultCode MovieTexture::ReadBody(BinaryStreamReader& reader) {
  ResultCode result = Texture::ReadBody(reader);
  if (Failed(result)) return result;
  if (Universe* u = universe()) setBaseUrl(u->loadingStreamUrl());
  const auto readUrl = [&]() -> ResultCode {
    const char* text = nullptr;
    if (reader.ReadString(&text) != kOk) return kReadFailed;
    mUrl.Assign(text);
    if (mFromUrl) SetSource(fileNamePart(text));
    return kOk;
  };
  // Streams up to 1.0.819 hold neither kind nor flag: in format 2 a URL follows, in other formats
  // nothing. From 1.0.820 to 1.0.831 the flag is there but the kind is not, and embedded data
  // names an extension instead.
  if (reader.IsNotNewerThan(1, 0, 819)) {
    if (reader.format() != 2) return kOk;
    mFromUrl = true;
    return readUrl();
  }
  bool oldForm = reader.IsNotNewerThan(1, 0, 831);
  if (!oldForm) {
    std::uint32_t kind = 0;
    if (reader.ReadSizedInt(10, &kind) != kOk) return kReadFailed;
    // A kind other than 0 or 5 to 9 is read as 0: 4 and 12 both give 0, while 6 stays 6.
    mKind = validKind(static_cast<int>(kind)) ? static_cast<int>(kind) : 0;
  }
  bool fromUrl = false;
  if (reader.ReadBool(&fromUrl) != kOk) return kReadFailed;
  mFromUrl = fromUrl;
  // Format 1 carries the URL string even with the flag off, so it has to be read to keep the
  // stream position right. In format 2, having part 2 means that the bytes come through
  // ReadPartData instead.
  if (fromUrl || reader.format() == 1) return readUrl();
  if (reader.format() == 2 && !HasPart(2)) return readEmbedded(reader, oldForm);
  return kOk;
}

ResultCode MovieTexture::ReadPartData(BinaryStreamReader& reader, int part) {
  if (part != 2) return Texture::ReadPartData(reader, part);
  const ResultCode result = readEmbedded(reader, reader.IsNotNewerThan(1, 0, 831));
  // Marked even when the read failed, since OpenMemory may have replaced the old player by then.
  MarkChanged();
  bumpChangeCounter();
  return result;
}

ResultCode MovieTexture::writeEmbedded(BinaryStreamWriter& writer) {
  // No extension is written, because WriteBody has stored the kind; readEmbedded expects the same
  // of streams newer than 1.0.831. Without a movie the count 0 is the whole record.
  const auto count = static_cast<std::int32_t>(mEmbedded.size());
  ResultCode result = writer.WriteInt32(count);
  if (Failed(result) || count == 0) return result;
  return writer.WriteBytes(mEmbedded.data(), mEmbedded.size());
}

ResultCode MovieTexture::WriteBody(BinaryStreamWriter& writer) {
  ResultCode result = Texture::WriteBody(writer);
  if (Failed(result)) return result;
  // Kind, flag and payload must keep the order in which ReadBody takes them.
  result = writer.WriteSizedInt(10, static_cast<std::uint32_t>(validKind(mKind) ? mKind : 0));
  if (Failed(result)) return result;
  result = writer.WriteBool(mFromUrl);
  if (Failed(result)) return result;
  if (mFromUrl || writer.format() == 1) return writer.WriteString(mUrl.text());
  if (writer.format() == 2 && !HasPart(2)) return writeEmbedded(writer);
  return kOk;
}

ResultCode MovieTexture::WritePartData(BinaryStreamWriter& writer, int part, bool* outStoreRaw) {
  if (part != 2) return Texture::WritePartData(writer, part, outStoreRaw);
  // AVI and Flash are the two kinds that do not ask for raw storing; an unset kind 0 does.
  if (outStoreRaw != nullptr) *outStoreRaw = mKind != kMediaKindAvi && mKind != kMediaKindFlash;
  return writeEmbedded(writer);
}

}  // namespace kestrane
