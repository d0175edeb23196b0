/*
 * Stores a text with two flags and, on start, passes the text to the world either as a URL to open
 * or as a script to evaluate. The action passes itself along with either call, so the receiver can
 * ask it for the URL of its carrying stream. That URL is recorded by ReadBody and is not part of
 * the written record.
 */
#include "animation/PageLinkAction.h"

#include "core/BinaryStream.h"
#include "world/Universe.h"

#include <cstring>

namespace kestrane {

namespace {

// Unchecked cast: the table below is private and searched only by this class's findProperty.
PageLinkAction& asLink(ObjectBase& object) { return static_cast<PageLinkAction&>(object); }

// The page's own load notice: never called by a stream.
constexpr char kReservedScript[] = "OnItemLoaded";

}  // namespace

const PropertyDescriptor PageLinkAction::kProperties[] = {
    {kPropertyLinkText, ValueType::kString, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->SetText(asLink(o).text());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asLink(o).setText(v.text());
       return kOk;
     }},
    {kPropertyLinkNewWindow, ValueType::kBool, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setBool(asLink(o).newWindow());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asLink(o).setNewWindow(v.asBool());
       return kOk;
     }},
    {kPropertyLinkIsScript, ValueType::kBool, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setBool(asLink(o).isScript());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asLink(o).setIsScript(v.asBool());
       return kOk;
     }},
};

const PropertyDescriptor* PageLinkAction::findProperty(PropertyId id) const {
  // Own entries are searched first; ids not found here fall through to the base class.
  if (const PropertyDescriptor* entry = findPropertyIn(kProperties, id)) return entry;
  return ActionBase::findProperty(id);
}

PageLinkAction::PageLinkAction() = default;

PageLinkAction::~PageLinkAction() { PageLinkAction::Detach(); }

bool PageLinkAction::IsKindOf(ClassCode code) const {
  return code == kClassPageLinkAction || ActionBase::IsKindOf(code);
}

void PageLinkAction::Detach() {
  mText.Clear();
  mStreamUrl.clear();
  ActionBase::Detach();
}

void PageLinkAction::Start(float) {
  const char* link = mText.text();
  Universe* universe = world();
  // Without text or a world there is nothing to do, and the start passes silently.
  if (link == nullptr || link[0] == '\0' || universe == nullptr) return;
  if (!mIsScript) {
    (void)universe->OpenUrl(link, mNewWindow, this);
    return;
  }
  // Compares only the 12 characters of the reserved name, so a text that continues after it, such
  // as a call with arguments, is left out too.
  if (std::strncmp(link, kReservedScript, sizeof(kReservedScript) - 1) == 0) return;
  (void)universe->EvaluateStreamScript(link, this);
}

ResultCode PageLinkAction::WriteBody(BinaryStreamWriter& writer) {
  // ReadBody must take the parts in this same order: base body, text, packed flags.
  ResultCode result = ActionBase::WriteBody(writer);
  if (Failed(result)) return result;
  result = writer.WriteString(mText.text());
  if (Failed(result)) return result;
  return writer.WritePackedBools2(mNewWindow, mIsScript);
}

ResultCode PageLinkAction::ReadBody(BinaryStreamReader& reader) {
  ResultCode result = ActionBase::ReadBody(reader);
  if (Failed(result)) return result;
  const char* text = nullptr;
  result = reader.ReadString(&text);
  if (Failed(result)) return result;
  mText.Assign(text);
  // The flags go through locals, so a failed read leaves the members as they were.
  bool newWindow = false;
  bool isScript = false;
  result = reader.ReadPackedBools2(&newWindow, &isScript);
  if (Failed(result)) return result;
  mNewWindow = newWindow;
  mIsScript = isScript;
  const Universe* universe = world();
  // Taken while the stream is loading. With no world the URL becomes empty, and carryingStreamUrl
  // then answers null.
  setCarryingStreamUrl(universe != nullptr ? universe->loadingStreamUrl() : nullptr);
  return kOk;
}

}  // namespace kestrane
