// PageScriptingLayer: what page script asks of one world through
// SetWebParam and GetWebParam: the "Z" commands dispatched by prefix, the
// last-error register, simple values, property values addressed by dotted
// paths of object names, and the world's published parameters (with their
// section of the universe block). It also keeps the download queue of the
// world's later streams and files, and forwards the world's page-facing
// requests (script, URLs, reload, focus) to its player host.
#pragma once

#include "core/OwnString.h"
#include "core/PointerArray.h"
#include "host/DownloadRequest.h"
#include "world/UniverseMembers.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kestrane {

class ObjectBase;
class PropertyReference;
class Universe;

class PageScriptingLayer final : public PageScriptingLayerInterface {
 public:
  // The size the universe reserves for command results.
  static constexpr int kResultBufferBytes = 1024;
  // Names and values from the page longer than this are refused with
  // kBadArgument: they would not fit the result buffer's texts.
  static constexpr int kMaxPageTextLength = kResultBufferBytes - 1;

  PageScriptingLayer();
  ~PageScriptingLayer() override;
  PageScriptingLayer(const PageScriptingLayer&) = delete;
  PageScriptingLayer& operator=(const PageScriptingLayer&) = delete;

  // --- host and page ----------------------------------------------------------------------
  void SetHost(PlayerHost* host) override { mHost = host; }
  void ClearHost() override { mHost = nullptr; }
  [[nodiscard]] PlayerHost* host() const { return mHost; }
  // Null or empty text: 0; no host: kFailed; else the host's answer.
  int EvaluateScript(const char* script, bool flag) override;
  // Nothing without a host (kFailed). The URL is the host's to judge
  // against the URL of the stream that carried the requester.
  int OpenUrl(const char* url, bool newWindow, ObjectBase* requester) override;
  // Refused (kFailed) for a requester that no stream carried.
  int EvaluateStreamScript(const char* script, ObjectBase* requester) override;
  // kFailed without a host.
  int CopyText(const char* source, char* destination, int capacity) override;
  // The host reloads its stream; nothing without a host.
  void ReloadUniverse() override;
  void SetKeyboardFocus(bool take) override;

  // --- result buffer ----------------------------------------------------------------------
  // ReserveResultBuffer makes room for at least kResultBufferBytes (or the
  // bytes asked for, when more); EnsureResultBuffer for `size` bytes. A new
  // buffer does not keep the old contents; the buffer never shrinks. False
  // when memory ran out.
  void ReserveResultBuffer(int bytes) override;
  bool EnsureResultBuffer(int size);
  [[nodiscard]] int resultCapacity() const { return mResultCapacity; }

  // --- commands ---------------------------------------------------------------------------
  int SetWebParam(const char* name, const char* value, Universe* universe) override;
  int GetWebParam(const char* name, char** outText, int* outLength,
                  Universe* universe) override;
  // Stores the code as the last error and answers what the page gets: the
  // code while error report is on, else kOk for kOk and 0 for anything else.
  int SetResult(int code);
  [[nodiscard]] int ReportResult() const;
  [[nodiscard]] int lastError() const { return mLastError; }
  [[nodiscard]] bool errorReport() const { return mErrorReport; }
  void setErrorReport(bool on) { mErrorReport = on; }

  // --- property paths (PageScriptingLayer_Paths.cpp) ---------------------------------------
  // The handles a name addresses, appended to *outHandles: published
  // parameters ("Speed", "Speed[1]", "Speed[-1]" for all of that name),
  // group members ("ZWPG[n].Speed"), or one new reference to a property of
  // an object reached from the current root by a dotted path
  // ("Door[1].Visible"). *outCreated tells whether the handles were made for
  // this call (the caller deletes them). False when nothing resolves.
  bool ResolvePath(const char* name, PointerArray* outHandles, bool* outCreated,
                   Universe* universe);
  // The number between the first "[" and the next "]", 0 without them;
  // *outCut (when given) receives the length of the text before the "[".
  static long ParseBracketIndex(const char* text, int* outCut);
  // The k-th object below the parent whose stored name equals the name;
  // null when there are fewer.
  ObjectBase* FindChild(ObjectBase* parent, const char* name, int k);
  // The object and property id a property name of the object stands for;
  // false when the name names none.
  static bool ResolveProperty(ObjectBase* object, const char* text, ObjectBase** outTarget,
                              std::int32_t* outId);

  // --- published parameters (PageScriptingLayer_Parameters.cpp) ---------------------------
  void ClearParameters() override;
  void PruneParameterHandles() override;
  ResultCode WriteParameters(BinaryStreamWriter& writer, Universe& universe) override;
  [[nodiscard]] ResultCode ReadParameters(BinaryStreamReader& reader, Universe& universe,
                                          int downloadMode) override;
  // Takes ownership of the handle (appended to the handle list).
  bool addParameterHandle(PropertyReference* handle);
  // A new empty group, answered (null when memory ran out); and a handle
  // (already in the handle list) added to a group.
  PointerArray* addParameterGroup();
  static bool addGroupMember(PointerArray* group, PropertyReference* handle);
  [[nodiscard]] int parameterHandleCount() const { return mHandles.count(); }
  [[nodiscard]] PropertyReference* parameterHandleAt(int index) const;
  [[nodiscard]] int parameterGroupCount() const { return mGroups.count(); }
  [[nodiscard]] const PointerArray* parameterGroupAt(int index) const;

  // --- download queue (PageScriptingLayer_Downloads.cpp) -----------------------------------
  int QueueStreamDownload(const char* url, int mode, bool immediate, DownloadListener* listener,
                          Universe* universe) override;
  int QueueFileDownload(const char* url, bool immediate, DownloadListener* listener,
                        Universe* universe) override;
  // Takes over the caller's reference to the request.
  void InsertRequestByPriority(DownloadRequest* request);
  bool StartWaitingDownloads() override;
  [[nodiscard]] bool IsDownloadInProgress() override;
  void OnRequestProgress(DownloadRequest* request, float fraction) override;
  void OnRequestLocalFile(DownloadRequest* request, const FilePath& path) override;
  void OnRequestFinished(DownloadRequest* request, int reason) override;
  void CancelQueue() override;
  int CancelDownloadsForListener(DownloadListener* listener) override;
  int RemoveDownloadListener(DownloadListener* listener) override;
  [[nodiscard]] int queuedRequestCount() const { return mQueue.count(); }
  [[nodiscard]] DownloadRequest* queuedRequestAt(int index) const;
  [[nodiscard]] bool autoStart() const { return mAutoStart; }
  [[nodiscard]] int downloadPriority() const { return mDownloadPriority; }
  [[nodiscard]] int streamDownloadMode() const { return mStreamDownloadMode; }
  [[nodiscard]] const char* streamDownloadUrl() const { return mStreamDownloadUrl.textOrEmpty(); }

  // --- life -------------------------------------------------------------------------------
  // ClearParameters, CancelQueue, the result buffer freed, the host forgotten.
  void Shutdown() override;

 private:
  // The command families, each answering per the convention.
  int setFunctionCommand(const char* name, const char* value);
  int setDownloadStreamCommand(const char* name, const char* value, Universe* universe);
  int setDownloadCommand(const char* name, const char* value);
  int setPropertyPath(const char* name, const char* value, Universe* universe);
  // The simple values and the property path of GetWebParam; each answers
  // the code (the caller applies the convention) and fills the buffer.
  int getSimpleValue(const char* name, bool* outHandled, Universe* universe);
  int getPropertyPath(const char* name, Universe* universe);
  int getDownloadRequests();
  // The text into the result buffer (grown only when `grow`); false when it
  // does not fit.
  bool putResultText(const char* text, bool grow);
  // Deletes handles that a path made for one call.
  static void deleteHandles(PointerArray* handles);
  // FindChild's visiting order, counting down *k over matching names.
  ObjectBase* visitCandidate(ObjectBase* candidate, const char* name, int* k);
  // The request's queue index, -1 when it is not queued.
  [[nodiscard]] int queueIndexOf(const DownloadRequest* request) const;
  // The request leaves the queue (by index); the queue's reference is
  // handed to the caller.
  DownloadRequest* takeQueuedAt(int index);
  // The empty-buffer callback, when the queue is empty and it is set.
  void runEmptyBufferCallback();
  void evaluateCallback(const char* script);
  // Deletes the groups and handles beyond the counts (a failed read).
  void rollBackParameters(int handleCount, int groupCount);

  // Fields, in the layer's order.
  PointerArray mHandles;  // PropertyReference*, owned
  PlayerHost* mHost = nullptr;
  int mLastError = kOk;
  bool mErrorReport = true;
  PointerArray mGroups;  // PointerArray* of PropertyReference*, the lists owned
  OwnString mStreamDownloadUrl;
  int mStreamDownloadMode = kDownloadNone;
  int mDownloadPriority = kPriorityNormal;
  OwnString mSuccessCallback;
  OwnString mErrorCallback;
  OwnString mEmptyBufferCallback;
  PointerArray mQueue;  // DownloadRequest*, one reference each
  bool mAutoStart = true;
  bool mStarting = false;
  std::unique_ptr<char[]> mResult;
  int mResultCapacity = 0;
  std::vector<ObjectBase*> mObjectParts;  // scratch of the path search
};

}  // namespace kestrane
