/*
 * Keeps what textures have in common: a source name, the renderer's texture names and the list of
 * holders. Derived classes supply the content and override Unload, which the base calls whenever
 * content has to go. Texture names are not deleted here but queued with the owning universe.
 * Detach releases them, then tells the holders that the texture is going.
 */
#include "media/Texture.h"

#include "scene/Material.h"
#include "world/Universe.h"
#include "core/BinaryStream.h"
#include "core/FilePath.h"

#include <cstring>
#include <new>

namespace kestrane {

namespace {

// Accelerated names take slots 0 and 1, software names 2 and 3. Any variant but 0 counts as 1, so
// software with variant 5 gives slot 3.
int nameIndex(bool accelerated, int variant) { return (accelerated ? 0 : 2) + (variant != 0 ? 1 : 0); }

Universe* universeOf(const ObjectBase& object) {
  return object.owner() != nullptr ? object.owner()->asUniverse() : nullptr;
}

}  // namespace

Texture::Texture() = default;

Texture::~Texture() {
  // At this point Unload resolves to the base version, so a derived class has to drop its own
  // content in its own destructor.
  Texture::Detach();
  for (int i = 0; i < mNotices.count(); ++i) delete mNotices.getAs<Notice>(i);
  mNotices.Clear();
}

// Points into the given text and makes no copy. Null comes back when nothing follows the last
// separator, as for "C:".
const char* Texture::fileNamePart(const char* text) {
  if (text == nullptr) return nullptr;
  const char* name = text + FindFileNameStart(text);
  // A URL's scheme ends at ':' as well ("http:x.png", "C:x.png").
  if (const char* colon = std::strrchr(name, ':')) name = colon + 1;
  return name[0] != '\0' ? name : nullptr;
}

// --- content defaults ----------------------------------------------------------------------

void Texture::ReleaseAcceleratedTextures() {
  Universe* universe = universeOf(*this);
  for (int variant = 0; variant < 2; ++variant) {
    std::int32_t& name = mGlNames[nameIndex(true, variant)];
    // Without a universe there is no queue to put the name in, and the slot is just reset. The
    // reset to -1 also keeps a second release from queueing the same name twice.
    if (name != -1 && universe != nullptr) universe->QueueTextureDeletion(name);
    name = -1;
  }
}

void Texture::ReleaseSoftwareTextures() {
  Universe* universe = universeOf(*this);
  for (int variant = 0; variant < 2; ++variant) {
    std::int32_t& name = mGlNames[nameIndex(false, variant)];
    if (name != -1 && universe != nullptr) universe->QueueSoftwareTextureDeletion(name);
    name = -1;
  }
}

void Texture::ApplyColor(Renderer&) {}

void Texture::DrawPixels(Renderer&, const Vector3&) {}

void Texture::Unload() { ReleaseAllTextures(); }

void Texture::ReleaseAllTextures() {
  if (hasAcceleratedName()) ReleaseAcceleratedTextures();
  if (hasSoftwareName()) ReleaseSoftwareTextures();
}

// --- source and names ------------------------------------------------------------------------

void Texture::SetSource(const char* text) {
  if (NullSafeCompare(text, mSource.text()) == 0) return;
  mSource.Assign(text);
  bumpChangeCounter();
}

// Unlike SetSource alone, this drops the content even when the text is the same, so it serves to
// force a reload.
void Texture::SetSourceAndReload(const char* text) {
  SetSource(text);
  Unload();
  mDirty = true;
}

int Texture::GetGlName(bool accelerated, int variant) const { return mGlNames[nameIndex(accelerated, variant)]; }

void Texture::SetGlName(bool accelerated, int variant, int name) {
  mGlNames[nameIndex(accelerated, variant)] = name;
}

// --- holders -------------------------------------------------------------------------------

TextureUser* Texture::noticeOf(const ObjectBase* holder) const {
  for (int i = 0; i < mNotices.count(); ++i) {
    const Notice* entry = mNotices.getAs<Notice>(i);
    if (entry->holder == holder) return entry->notice;
  }
  return nullptr;
}

void Texture::AddTextureUser(ObjectBase* holder, TextureUser* notice) {
  // A holder is listed once, and a second call does not replace its notice. If the notice cannot
  // be stored, the holder is taken out again, so it is not left listed without the notice it asked
  // for.
  if (holder == nullptr || findUser(holder) >= 0) return;
  if (AddUser(holder, nullptr) != kOk) return;
  if (notice == nullptr) return;
  auto* entry = new (std::nothrow) Notice{holder, notice};
  if (entry == nullptr || !mNotices.append(entry)) {
    delete entry;
    (void)RemoveUserAt(findUser(holder));
  }
}

void Texture::RemoveTextureUser(ObjectBase* holder) {
  const int index = findUser(holder);
  if (index >= 0) (void)RemoveUserAt(index);
  for (int i = 0; i < mNotices.count(); ++i) {
    Notice* entry = mNotices.getAs<Notice>(i);
    if (entry->holder != holder) continue;
    delete entry;
    mNotices.RemoveAt(i);
    return;
  }
}

// --- detach --------------------------------------------------------------------------------

void Texture::Detach() {
  // Comes first, because queueing the names needs the owner's universe.
  Unload();
  // Every holder hears of it, so none keeps a pointer to a deleted texture.
  while (userCount() > 0) {
    // A holder is removed before it is told, so the loop shrinks each round and a holder that
    // calls RemoveTextureUser in reply is no longer found as a user. The notices stay until the
    // loop ends, since noticeOf looks them up.
    const int last = userCount() - 1;
    ObjectBase* holder = userAt(last);
    (void)RemoveUserAt(last);
    if (holder == nullptr) continue;
    if (holder->IsKindOf(kClassMaterial)) {
      static_cast<Material*>(holder)->DetachTexture(this, true);
    } else if (TextureUser* notice = noticeOf(holder)) {
      notice->OnTextureDeleted(this);
    }
  }
  for (int i = 0; i < mNotices.count(); ++i) delete mNotices.getAs<Notice>(i);
  mNotices.Clear();
  mSource.Clear();
  ResourceBase::Detach();
  bumpChangeCounter();
}

// --- stream --------------------------------------------------------------------------------

ResultCode Texture::WriteBody(BinaryStreamWriter& writer) {
  const ResultCode result = ObjectBase::WriteBody(writer);
  if (Failed(result)) return result;
  // Streams up to and including 1.5.115 carry no source unless their format is 1. ReadBody makes
  // the same test; if the two differed, everything read after it would be out of step.
  if (writer.IsNotNewerThan(1, 5, 115) && writer.format() != 1) return kOk;
  return writer.WriteString(mSource.text());
}

ResultCode Texture::ReadBody(BinaryStreamReader& reader) {
  bumpChangeCounter();
  const ResultCode result = ObjectBase::ReadBody(reader);
  if (Failed(result)) return result;
  if (reader.IsNotNewerThan(1, 5, 115) && reader.format() != 1) return kOk;
  const char* text = nullptr;
  if (reader.ReadString(&text) != kOk) return kReadFailed;
  // Only the file name is kept, so a stored "images/a.png" comes back as "a.png".
  SetSource(fileNamePart(text));
  return kOk;
}

}  // namespace kestrane
