// PlayerHost: the plug-in instance as the stream loader and the universe see
// it (creating the universe and the view, starting the clock and
// interaction, progress). Reached through a pointer that neither owns; the
// plug-in instance implements it, tests use a recording fake.
#pragma once

#include "core/ResultCode.h"

namespace kestrane {

class DownloadRequest;
class Universe;

class PlayerHost {
 public:
  virtual ~PlayerHost() = default;

  // Without a universe creates one; with a universe and a started player
  // stops interaction and the root clock, destroys the view and unloads
  // everything loaded from source 0. Called before block 0 of a Replace
  // download.
  virtual void Restart() = 0;
  // Sets the root clock to its start time (stopped), creates the view and
  // starts the frame timer. Answers the view creation's result; the loader
  // stops on anything but kOk.
  [[nodiscard]] virtual ResultCode Start() = 0;
  // Sets the root clock running, pending step 0.
  virtual void StartClock() = 0;
  // Starts the trigger manager when interaction is off.
  virtual void EnableInteraction() = 0;
  // Fires output 1 of the world's notify trigger.
  virtual void ResumeInteraction() = 0;
  // Passes the fraction (0..1) to the view's progress display and to the
  // request's listeners.
  virtual void OnDownloadProgress(DownloadRequest* request, float fraction) = 0;
  // The host's universe, or null.
  virtual Universe* GetUniverse() = 0;
  // Creates the instance's universe.
  virtual void CreateUniverse() = 0;
  // At the end of the instance: tears the universe down and hands it back.
  virtual void StopPlayer() = 0;
};

}  // namespace kestrane
