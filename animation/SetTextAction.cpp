/*
 * Holds a private copy of a text and two colours and hands them to a scene node as its label.
 * Start needs both a node and a text, whereas Stop needs only the node. A missing text is always a
 * null pointer, never an empty string, so the null test is enough throughout. The three values can
 * also be reached as properties through a descriptor table, whose setters use the same methods as
 * direct callers.
 */
#include "animation/SetTextAction.h"

#include "animation/ActionRecordFields.h"
#include "scene/SpatialNode.h"
#include "core/BinaryStream.h"

#include <cstring>
#include <new>

namespace kestrane {

namespace {

// The cast is unchecked, so the table's accessors may only be given a SetTextAction.
SetTextAction& asText(ObjectBase& object) { return static_cast<SetTextAction&>(object); }

}  // namespace

// Each entry pairs a getter and a setter. The text setter goes through setText, so a property
// write copies the string and treats an empty one as no text.
const PropertyDescriptor SetTextAction::kProperties[] = {
    {kPropertySetTextLabel, ValueType::kString, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->SetText(asText(o).text());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asText(o).setText(v.text());
       return kOk;
     }},
    {kPropertySetTextColour, ValueType::kColor, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setColor(asText(o).textColour());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asText(o).setTextColour(v.asColor());
       return kOk;
     }},
    {kPropertySetTextBackground, ValueType::kColor, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setColor(asText(o).backgroundColour());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asText(o).setBackgroundColour(v.asColor());
       return kOk;
     }},
};

const PropertyDescriptor* SetTextAction::findProperty(PropertyId id) const {
  // The class's own table is searched first; other ids fall through to the base.
  if (const PropertyDescriptor* entry = findPropertyIn(kProperties, id)) return entry;
  return ActionBase::findProperty(id);
}

SetTextAction::SetTextAction() = default;

SetTextAction::~SetTextAction() { SetTextAction::Detach(); }

bool SetTextAction::IsKindOf(ClassCode code) const {
  return code == kClassSetTextAction || ActionBase::IsKindOf(code);
}

// The cast relies on setTarget taking only a SpatialNode and on ReadLinks asking for that class.
SpatialNode* SetTextAction::target() const { return static_cast<SpatialNode*>(mTarget.target()); }

// The old node is dropped from the driven objects before the link forgets it.
void SetTextAction::setTarget(SpatialNode* node) {
  RemoveDrivenObject(target());
  mTarget.SetTarget(node);
  AddDrivenObject(node);
}

void SetTextAction::setText(const char* text) {
  mText.reset();
  if (text == nullptr || *text == '\0') return;
  const std::size_t length = std::strlen(text);
  // The extra byte holds the terminator: "Go" has length 2, so 3 bytes are allocated and copied. A
  // failed allocation leaves the action without a text and does not throw.
  mText.reset(new (std::nothrow) char[length + 1]);
  if (mText) std::memcpy(mText.get(), text, length + 1);
}

void SetTextAction::Detach() {
  mText.reset();
  RemoveDrivenObject(target());
  mTarget.Release();
  ActionBase::Detach();
}

ResultCode SetTextAction::WriteBody(BinaryStreamWriter& writer) {
  ResultCode result = ActionBase::WriteBody(writer);
  if (Failed(result)) return result;
  (void)writer.WriteString(mText.get());
  (void)mTextColour.Write(writer);
  return mBackground.Write(writer);
}

ResultCode SetTextAction::ReadBody(BinaryStreamReader& reader) {
  ResultCode result = ActionBase::ReadBody(reader);
  if (Failed(result)) return result;
  const char* text = nullptr;
  result = reader.ReadString(&text);
  if (Failed(result)) return result;
  // From here the action owns a copy. The text is replaced before the colours are read, so a
  // failure there keeps the old colours beside the new text.
  setText(text);
  RgbaColor colour;
  RgbaColor background;
  (void)colour.Read(reader);
  result = background.Read(reader);
  if (Failed(result)) return result;
  mTextColour = colour;
  mBackground = background;
  return kOk;
}

ResultCode SetTextAction::WriteLinks(BinaryStreamWriter& writer) {
  UniverseServices* table = owner();
  if (table == nullptr) return kWriteFailed;
  return writeOptionalRef(writer, *table, mTarget.target());
}

ResultCode SetTextAction::ReadLinks(BinaryStreamReader& reader) {
  UniverseServices* table = owner();
  if (table == nullptr) return kReadFailed;
  ObjectBase* object = nullptr;
  const ResultCode result = readOptionalRef(reader, *table, kClassSpatialNode, &object);
  if (Failed(result)) return result;
  // Goes through setTarget so that the loaded node is also registered as driven.
  setTarget(static_cast<SpatialNode*>(object));
  return kOk;
}

void SetTextAction::Start(float) {
  SpatialNode* node = target();
  // Without a text the node keeps the label and colours it has.
  if (node == nullptr || !mText) return;
  node->SetLabelText(mText.get());
  node->setLabelColours(mTextColour, mBackground);
}

void SetTextAction::Stop() {
  // Start does not record an earlier label, so the node ends up with none.
  if (SpatialNode* node = target()) node->SetLabelText(nullptr);
}

}  // namespace kestrane
