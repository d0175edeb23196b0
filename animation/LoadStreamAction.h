// LoadStreamAction (class code 195, stream type 40136): loads another stream
// into the running world through the page layer's download queue, in any
// download mode, and listens to its request. In mode 4 the loaded stream
// replaces the node the action holds, and the new node is held from then on.
// The URL resolves against the URL of the stream that carried the action;
// only http and https URLs are fetched, and file: URLs only for a file:
// stream.
#pragma once

#include "animation/ActionBase.h"
#include "core/ObjectLink.h"
#include "core/OwnString.h"
#include "host/DownloadListener.h"

#include <cstdint>
#include <string>

namespace kestrane {

inline constexpr ClassCode kClassLoadStreamAction = 195;
inline constexpr PropertyId kPropertyLoadUrl = 50011000;
inline constexpr PropertyId kPropertyLoadMode = 50011001;
inline constexpr PropertyId kPropertyLoadProgress = 50011002;
inline constexpr PropertyId kPropertyLoadImmediate = 50011003;
inline constexpr PropertyId kPropertyLoadRequestedMode = 50011004;

class LoadStreamAction : public ActionBase, public DownloadListener {
 public:
  // Request states.
  static constexpr int kIdle = 0;
  static constexpr int kRequested = 1;
  static constexpr int kRequestFailed = 2;
  static constexpr int kModeForListener = 4;
  static constexpr int kModeNone = 5;

  LoadStreamAction();
  ~LoadStreamAction() override;

  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassLoadStreamAction; }
  [[nodiscard]] TypedObject* Self() override { return this; }
  // A request in flight forgets the action first (mode 4 cancels it), then
  // the held content is let go and the URL freed.
  void Detach() override;
  [[nodiscard]] std::uint16_t BeginTag() const override { return 40136; }
  [[nodiscard]] std::uint16_t EndTag() const override { return 40137; }

  // The object body, the URL, the mode, the immediate flag.
  ResultCode WriteBody(BinaryStreamWriter& writer) override;
  [[nodiscard]] ResultCode ReadBody(BinaryStreamReader& reader) override;
  // Mode 4 only: the held content as a link record (kNothingDone otherwise).
  ResultCode WriteLinks(BinaryStreamWriter& writer) override;
  [[nodiscard]] ResultCode ReadLinks(BinaryStreamReader& reader) override;

  // Queues the request, once while one is in progress.
  void Start(float overshoot) override;
  [[nodiscard]] bool IsComplete() const override;
  [[nodiscard]] bool WritesProperty(const ObjectBase* object, PropertyId id) const override;
  void OnPropertyChanged(ObjectBase* object, PropertyId id) override;
  [[nodiscard]] int GetTargetCount() const override { return mContent.isBound() ? 1 : 0; }
  [[nodiscard]] ObjectBase* GetTarget(int index) const override {
    return index == 0 ? mContent.target() : nullptr;
  }
  [[nodiscard]] bool AcceptsTriggerMode(int mode) const override { return mode != 2; }
  [[nodiscard]] bool AcceptsEndBehaviour(int value) const override { return value == 4; }
  [[nodiscard]] int DefaultEndBehaviour() const override { return 4; }

  // --- DownloadListener --------------------------------------------------------------------
  void OnProgress(float fraction) override;
  void OnLocalFile(const FilePath& path) override;
  void OnFinished(int state) override;
  void ReleaseLink(ObjectLink* link) override;
  void HoldLink(ObjectBase* object) override;

  // --- fields ------------------------------------------------------------------------------
  [[nodiscard]] const char* url() const { return mUrl.text(); }
  void setUrl(const char* url) { mUrl.Assign(url); }
  [[nodiscard]] int mode() const { return mMode; }
  // Ignored while the mode is 4; 4 itself is set only by a stream.
  void setMode(int mode);
  [[nodiscard]] bool immediate() const { return mImmediate; }
  void setImmediate(bool on) { mImmediate = on; }
  [[nodiscard]] float progress() const { return mProgress; }
  [[nodiscard]] int requestState() const { return mRequestState; }
  [[nodiscard]] int requestedMode() const { return mRequestedMode; }
  [[nodiscard]] ObjectBase* content() const { return mContent.target(); }
  // The URL of the stream that carried the action (null for one made here).
  [[nodiscard]] const char* carryingStreamUrl() const {
    return mStreamUrl.empty() ? nullptr : mStreamUrl.c_str();
  }
  void setCarryingStreamUrl(const char* url) { mStreamUrl = url != nullptr ? url : ""; }

 protected:
  [[nodiscard]] const PropertyDescriptor* findProperty(PropertyId id) const override;

 private:
  static const PropertyDescriptor kProperties[];

  void releaseContent();

  OwnString mUrl;
  std::string mStreamUrl;
  int mMode = 0;
  bool mImmediate = true;
  ObjectLink mContent;
  float mProgress = 0.0f;
  int mRequestState = kIdle;
  int mRequestedMode = kModeNone;
};

}  // namespace kestrane
