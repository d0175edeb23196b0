// DownloadListener: the companion interface through which a download reports
// to the object waiting for it (a texture, a movie, a load-stream action).
// Implementers are not owned by the requests that list them.
#pragma once

namespace kestrane {

class FilePath;
class ObjectBase;
class ObjectLink;

class DownloadListener {
 public:
  virtual ~DownloadListener() = default;

  // Fraction of the download so far, 0..1.
  virtual void OnProgress(float fraction) = 0;
  // The requested URL is available as the local file at the path.
  virtual void OnLocalFile(const FilePath& path) = 0;
  // The request ended with its final state (3 done, 4 error, 5 cancelled).
  virtual void OnFinished(int state) = 0;
  // A stream loaded for this listener: hands over (or releases) the link to
  // the object the listener holds. The link may be null.
  virtual void ReleaseLink(ObjectLink* link) = 0;
  // Makes the listener hold the object (null: hold nothing).
  virtual void HoldLink(ObjectBase* object) = 0;
};

}  // namespace kestrane
