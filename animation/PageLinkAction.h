// PageLinkAction (class code 188, stream type 40110): calls into the web
// page that embeds the player. On start it opens its text as a URL (in the
// same window, or a new one) or evaluates it as page script. Both are judged
// against the URL of the stream that carried the action: scripts run only
// for a stream of the page's origin, URLs open only as http or https, and a
// new window only during a user's press or key.
#pragma once

#include "animation/ActionBase.h"
#include "core/OwnString.h"

#include <cstdint>
#include <string>

namespace kestrane {

inline constexpr ClassCode kClassPageLinkAction = 188;
inline constexpr PropertyId kPropertyLinkText = 50001000;
inline constexpr PropertyId kPropertyLinkNewWindow = 50001001;
inline constexpr PropertyId kPropertyLinkIsScript = 50001002;

class PageLinkAction : public ActionBase {
 public:
  PageLinkAction();
  ~PageLinkAction() override;

  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassPageLinkAction; }
  [[nodiscard]] TypedObject* Self() override { return this; }
  // Frees the text.
  void Detach() override;
  [[nodiscard]] std::uint16_t BeginTag() const override { return 40110; }
  [[nodiscard]] std::uint16_t EndTag() const override { return 40111; }

  // The object body, the text, then the new-window and is-script flags.
  ResultCode WriteBody(BinaryStreamWriter& writer) override;
  [[nodiscard]] ResultCode ReadBody(BinaryStreamReader& reader) override;

  // OpenLinkOrScript.
  void Start(float overshoot) override;
  [[nodiscard]] bool AcceptsTriggerMode(int mode) const override { return mode != 2; }
  [[nodiscard]] bool AcceptsEndBehaviour(int value) const override { return value == 4; }
  [[nodiscard]] int DefaultEndBehaviour() const override { return 4; }

  [[nodiscard]] const char* text() const { return mText.text(); }
  // Copied; null or empty clears it.
  void setText(const char* text) { mText.Assign(text); }
  [[nodiscard]] bool newWindow() const { return mNewWindow; }
  void setNewWindow(bool on) { mNewWindow = on; }
  [[nodiscard]] bool isScript() const { return mIsScript; }
  void setIsScript(bool on) { mIsScript = on; }
  // The URL of the stream that carried the action (null for one made here).
  [[nodiscard]] const char* carryingStreamUrl() const {
    return mStreamUrl.empty() ? nullptr : mStreamUrl.c_str();
  }
  void setCarryingStreamUrl(const char* url) { mStreamUrl = url != nullptr ? url : ""; }

 protected:
  [[nodiscard]] const PropertyDescriptor* findProperty(PropertyId id) const override;

 private:
  static const PropertyDescriptor kProperties[];

  OwnString mText;
  std::string mStreamUrl;
  bool mNewWindow = false;
  bool mIsScript = false;
};

}  // namespace kestrane
