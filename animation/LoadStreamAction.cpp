/*
 * Queues a stream download for a URL, follows the request through listener callbacks, and reads
 * and writes the action's own record. Start resolves the URL and marks the request as running;
 * OnProgress and OnFinished then update the state that decides whether Start may queue again. In
 * mode 4 the action also holds a content object, which HoldLink replaces and releaseContent lets
 * go, keeping the driven-object registration in step with the link. On loading, ReadBody must run
 * before ReadLinks, because the mode it reads decides whether a link record follows.
 */
#include "animation/LoadStreamAction.h"

#include "core/BinaryStream.h"
#include "host/DownloadRequest.h"
#include "host/WebUrl.h"
#include "world/Universe.h"

#include <cmath>

namespace kestrane {

namespace {

// The cast is unchecked, so the property table below may only be used with objects that are
// LoadStreamActions.
LoadStreamAction& asLoad(ObjectBase& object) { return static_cast<LoadStreamAction&>(object); }

constexpr std::uint32_t kStoredModeMax = 6;

// Streams of 1.5.110 to 1.5.119 number the modes the older way.
bool usesOlderModeNumbers(const BinaryStream& stream) {
  // The upper bound is exclusive: 1.5.119 uses the older numbers, 1.5.120 does not.
  return stream.IsVersionAtLeast(1, 5, 110) && !stream.IsVersionAtLeast(1, 5, 120);
}

}  // namespace

// Progress and requested mode are computed entries with no setter, since only the request itself
// changes them.
const PropertyDescriptor LoadStreamAction::kProperties[] = {
    {kPropertyLoadUrl, ValueType::kString, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->SetText(asLoad(o).url());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asLoad(o).setUrl(v.text());
       return kOk;
     }},
    {kPropertyLoadMode, ValueType::kInt, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setInt(asLoad(o).mode());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asLoad(o).setMode(v.asInt());
       return kOk;
     }},
    {kPropertyLoadProgress, ValueType::kFloat, kPropertyComputed,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setFloat(asLoad(o).progress());
       return kOk;
     },
     nullptr},
    {kPropertyLoadImmediate, ValueType::kBool, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setBool(asLoad(o).immediate());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asLoad(o).setImmediate(v.asBool());
       return kOk;
     }},
    {kPropertyLoadRequestedMode, ValueType::kInt, kPropertyComputed,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setInt(asLoad(o).requestedMode());
       return kOk;
     },
     nullptr},
};

const PropertyDescriptor* LoadStreamAction::findProperty(PropertyId id) const {
  if (const PropertyDescriptor* entry = findPropertyIn(kProperties, id)) return entry;
  return ActionBase::findProperty(id);
}

LoadStreamAction::LoadStreamAction() = default;

// The qualified call names this class's Detach outright, as virtual dispatch in a destructor
// reaches no further derived override.
LoadStreamAction::~LoadStreamAction() { LoadStreamAction::Detach(); }

bool LoadStreamAction::IsKindOf(ClassCode code) const {
  return code == kClassLoadStreamAction || ActionBase::IsKindOf(code);
}

void LoadStreamAction::Detach() {
  if (mRequestState == kRequested) {
    if (Universe* universe = world()) {
      if (mMode == kModeForListener) (void)universe->CancelDownloads(this);
      // The cancel leaves a request that others listen to: it must not call
      // this action either.
      (void)universe->RemoveDownloadListener(this);
    }
    mRequestState = kIdle;
    mRequestedMode = kModeNone;
  }
  releaseContent();
  mUrl.Clear();
  mStreamUrl.clear();
  ActionBase::Detach();
}

void LoadStreamAction::releaseContent() {
  // Only a LinkedObject was registered as driven by HoldLink, so only that kind is unregistered.
  // This must come before the link is released, while the target is still known.
  if (ObjectBase* held = mContent.target(); held != nullptr && held->IsKindOf(kClassLinkedObject)) {
    RemoveDrivenObject(static_cast<LinkedObject*>(held));
  }
  mContent.Release();
}

void LoadStreamAction::setMode(int mode) {
  // Mode 4 is sticky, and the range test below also refuses 4 as a new value, so a property write
  // can neither enter nor leave it.
  if (mMode == kModeForListener) return;
  if ((mode >= 0 && mode <= 3) || mode == kModeNone) mMode = mode;
}

void LoadStreamAction::Start(float) {
  if (mUrl.empty()) return;
  if (mMode == kModeForListener && !mContent.isBound()) return;
  if (mRequestState == kRequested) return;
  Universe* universe = world();
  if (universe == nullptr) return;
  const std::string target = ResolveFetchUrl(mUrl.textOrEmpty(), carryingStreamUrl());
  if (target.empty()) return;
  // The state is set before the queue call so that an OnFinished arriving during that call is not
  // overwritten: the failure branch below acts only while the state is still kRequested.
  mRequestState = kRequested;
  mProgress = 0.0f;
  mRequestedMode = mMode;
  const int result = universe->QueueStreamDownload(target.c_str(), mMode, mImmediate, this);
  // A request that was never queued will never finish: the action may ask
  // again.
  if (Failed(result) && mRequestState == kRequested) {
    mRequestState = kRequestFailed;
    mRequestedMode = kModeNone;
  }
}

bool LoadStreamAction::IsComplete() const {
  // Completeness does not wait for the download; only mode 4 needs something, namely a bound
  // content object.
  return mMode != kModeForListener || mContent.isBound();
}

bool LoadStreamAction::WritesProperty(const ObjectBase* object, PropertyId id) const {
  // Without a world the action counts as not interactive, so it still claims its held content, and
  // only for kAnyProperty.
  const Universe* universe = world();
  const bool interactive = universe != nullptr && universe->IsInteractive();
  return !interactive && object != nullptr && object == mContent.target() && id == kAnyProperty;
}

void LoadStreamAction::OnPropertyChanged(ObjectBase* object, PropertyId id) {
  if (object != nullptr && object == mContent.target() && id == kAnyProperty) releaseContent();
}

void LoadStreamAction::OnProgress(float fraction) {
  // A NaN or infinite fraction keeps the last progress; others are clamped, so 1.5 is stored as 1
  // and -0.2 as 0.
  if (std::isfinite(fraction)) mProgress = fraction < 0.0f ? 0.0f : (fraction > 1.0f ? 1.0f : fraction);
}

void LoadStreamAction::OnLocalFile(const FilePath&) {}

void LoadStreamAction::OnFinished(int state) {
  mRequestedMode = kModeNone;
  // Both outcomes leave kRequested, so Start can queue again after a failure as well as after a
  // success.
  mRequestState = state == kRequestDone ? kIdle : kRequestFailed;
}

void LoadStreamAction::ReleaseLink(ObjectLink* link) {
  if (link == nullptr) return;
  if (mContent.isBound()) {
    link->Assign(mContent);
  } else {
    link->Release();
  }
}

void LoadStreamAction::HoldLink(ObjectBase* object) {
  // The old content goes first, so its driven-object registration ends before the link is
  // retargeted. A null object therefore leaves the action holding nothing.
  releaseContent();
  if (object == nullptr) return;
  mContent.SetTarget(object);
  if (object->IsKindOf(kClassLinkedObject)) AddDrivenObject(static_cast<LinkedObject*>(object));
}

ResultCode LoadStreamAction::WriteBody(BinaryStreamWriter& writer) {
  ResultCode result = ActionBase::WriteBody(writer);
  if (Failed(result)) return result;
  result = writer.WriteString(mUrl.text());
  if (Failed(result)) return result;
  int stored = mMode;
  // In the older numbering mode 3 is stored as 1 and mode 4 as 3; other modes keep their number.
  // ReadBody maps 1 and 3 back the same way.
  if (usesOlderModeNumbers(writer)) {
    if (mMode == 3) stored = 1;
    else if (mMode == kModeForListener) stored = 3;
  }
  result = writer.WriteSizedInt(kStoredModeMax, static_cast<std::uint32_t>(stored));
  // Older readers have no immediate flag; a stream of today's version always has it.
  if (Failed(result) || !writer.IsVersionAtLeast(3, 0, 11)) return result;
  return writer.WriteBool(mImmediate);
}

ResultCode LoadStreamAction::ReadBody(BinaryStreamReader& reader) {
  ResultCode result = ActionBase::ReadBody(reader);
  if (Failed(result)) return result;
  const char* text = nullptr;
  result = reader.ReadString(&text);
  if (Failed(result)) return result;
  std::uint32_t stored = 0;
  result = reader.ReadSizedInt(kStoredModeMax, &stored);
  if (Failed(result)) return result;
  // Streams before 3.0.11 carry no flag, and their actions load as immediate.
  bool immediate = true;
  if (reader.IsVersionAtLeast(3, 0, 11)) {
    result = reader.ReadBool(&immediate);
    if (Failed(result)) return result;
  }
  int mode = static_cast<int>(stored);
  if (usesOlderModeNumbers(reader)) {
    if (stored == 1) mode = 3;
    else if (stored == 3) mode = kModeForListener;
  }
  // No mode 6 exists; anything beyond the known modes loads nothing.
  if (mode < 0 || mode > kModeNone) mode = kModeNone;
  // The action's own fields change only from here on, after every read has succeeded, so a failed
  // read leaves the URL, mode, flag and held content as they were.
  releaseContent();
  mUrl.Assign(text);
  mMode = mode;
  mImmediate = immediate;
  // The action's URLs resolve against the stream that carries it.
  const Universe* universe = world();
  setCarryingStreamUrl(universe != nullptr ? universe->loadingStreamUrl() : nullptr);
  return kOk;
}

ResultCode LoadStreamAction::WriteLinks(BinaryStreamWriter& writer) {
  if (mMode != kModeForListener) return kNothingDone;
  UniverseServices* table = owner();
  if (table == nullptr) return kWriteFailed;
  return mContent.Write(writer, *table);
}

ResultCode LoadStreamAction::ReadLinks(BinaryStreamReader& reader) {
  if (mMode != kModeForListener) return kNothingDone;
  UniverseServices* table = owner();
  if (table == nullptr) return kReadFailed;
  // Reading into a local link keeps the held content when the record fails. HoldLink then does the
  // swap, so the loaded object is also registered as driven.
  ObjectLink link;
  const ResultCode result = link.Read(reader, *table);
  if (Failed(result)) return result;
  HoldLink(link.target());
  return kOk;
}

}  // namespace kestrane
