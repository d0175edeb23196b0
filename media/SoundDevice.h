// SoundDevice: the sound output of one browser window, shared by every
// universe shown in that window and counted by the global player. It opens
// one output (platform::SoundOutput) and every player made on it mixes into
// that output. Where no output opens the device is silent: its players
// still load, keep time on the player's clock and answer their queries.
// Also here: SoundDeviceClient, what a player gives the device so that it
// can be let go when the device closes first.
#pragma once

#include "core/ResultCode.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace kestrane {

namespace platform {
class SoundOutput;
struct MixerVoice;
}  // namespace platform

class DirectSoundPlayer;

// The browser window as the host hands it over.
using WindowHandle = std::uintptr_t;

class SoundDeviceClient {
 public:
  // The device is closing: the client's voice has left the mixer already,
  // and the client must not reach the device again.
  virtual void deviceClosed() = 0;

 protected:
  ~SoundDeviceClient() = default;
};

class SoundDevice {
 public:
  SoundDevice();
  ~SoundDevice();
  SoundDevice(const SoundDevice&) = delete;
  SoundDevice& operator=(const SoundDevice&) = delete;

  // Opens the output for the window: kFailed without a window, else kOk,
  // also when no output opens (the device is silent then).
  [[nodiscard]] ResultCode Open(WindowHandle window);
  // Lets every player go, closes the output and forgets the window.
  void Close();
  // A new player of the PCM WAVE image on this device, or null when the
  // image does not load. The bytes may go after the call.
  [[nodiscard]] DirectSoundPlayer* CreatePlayer(const std::uint8_t* bytes, std::size_t size);
  // Closes and deletes a player of this device; null is allowed.
  void DestroyPlayer(DirectSoundPlayer* player);

  [[nodiscard]] bool isOpen() const { return mOpen; }
  [[nodiscard]] WindowHandle window() const { return mWindow; }
  // Raised and lowered by the global player only.
  [[nodiscard]] int referenceCount() const { return mReferenceCount; }
  void setReferenceCount(int count) { mReferenceCount = count; }

  // --- for the players -----------------------------------------------------------------
  // Null while closed.
  [[nodiscard]] platform::SoundOutput* output() const { return mOutput.get(); }
  // True when samples reach a real output.
  [[nodiscard]] bool hasOutput() const;
  // Puts the voice into the mixer (under the lock) and remembers the client;
  // false when the device is closed or the mixer is full.
  bool attach(platform::MixerVoice* voice, SoundDeviceClient* client);
  // Takes the voice out of the mixer under the lock; after it the callback
  // no longer reads the voice.
  void detach(platform::MixerVoice* voice, SoundDeviceClient* client);
  [[nodiscard]] int clientCount() const { return static_cast<int>(mClients.size()); }

 private:
  bool mOpen = false;
  WindowHandle mWindow = 0;
  int mReferenceCount = 0;
  std::unique_ptr<platform::SoundOutput> mOutput;
  std::vector<SoundDeviceClient*> mClients;
};

}  // namespace kestrane
