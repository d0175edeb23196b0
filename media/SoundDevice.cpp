/*
 * Owns one sound output and keeps its mixer voices in step with the list of clients. attach and
 * detach change both, touching the mixer only under the output's lock. Close empties the mixer,
 * tells the clients and only then destroys the output.
 */
#include "media/SoundDevice.h"

#include "media/DirectSoundPlayer.h"
#include "platform/SoundOutput.h"

#include <algorithm>
#include <new>

namespace kestrane {

SoundDevice::SoundDevice() = default;

SoundDevice::~SoundDevice() { Close(); }

ResultCode SoundDevice::Open(WindowHandle window) {
  if (window == 0) return kFailed;
  if (mOpen) Close();
  mWindow = window;
  mOutput = platform::OpenSoundOutput();
  mOpen = true;
  return kOk;
}

void SoundDevice::Close() {
  if (mOutput) {
    // The list is swapped out first, so a change to mClients during deviceClosed cannot disturb
    // the loop. The lock is released before the clients are called.
    std::vector<SoundDeviceClient*> clients;
    clients.swap(mClients);
    {
      platform::SoundOutputLock lock(*mOutput);
      mOutput->mixer().clear();
    }
    for (SoundDeviceClient* client : clients) client->deviceClosed();
    mOutput.reset();
  }
  mOpen = false;
  mWindow = 0;
}

bool SoundDevice::hasOutput() const { return mOutput && mOutput->hasOutput(); }

DirectSoundPlayer* SoundDevice::CreatePlayer(const std::uint8_t* bytes, std::size_t size) {
  auto* player = new (std::nothrow) DirectSoundPlayer();
  if (player == nullptr) return nullptr;
  if (player->Load(bytes, size, this) != kOk) {
    player->Close();
    delete player;
    return nullptr;
  }
  return player;
}

void SoundDevice::DestroyPlayer(DirectSoundPlayer* player) {
  if (player == nullptr) return;
  player->Close();
  delete player;
}

bool SoundDevice::attach(platform::MixerVoice* voice, SoundDeviceClient* client) {
  if (!mOutput) return false;
  bool added = false;
  {
    platform::SoundOutputLock lock(*mOutput);
    added = mOutput->mixer().add(voice);
  }
  // A client is remembered only once its voice is in the mixer, so Close notifies no player that
  // was refused.
  if (!added) return false;
  mClients.push_back(client);
  return true;
}

void SoundDevice::detach(platform::MixerVoice* voice, SoundDeviceClient* client) {
  if (mOutput) {
    platform::SoundOutputLock lock(*mOutput);
    mOutput->mixer().remove(voice);
  }
  mClients.erase(std::remove(mClients.begin(), mClients.end(), client), mClients.end());
}

}  // namespace kestrane
