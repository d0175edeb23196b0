// GlobalPlayer: the process-wide keeper of the universes and of the sound
// devices they share. It creates and destroys universes, keeps them in two
// lists (shared-mode and the others), hands out one counted SoundDevice per
// browser window, and suspends or resumes every universe at once (the
// out-of-memory handler does). Its lists are guarded by globalPlayerLock().
#pragma once

#include "media/SoundDevice.h"
#include "core/IntArray.h"

namespace kestrane {

class Universe;

class GlobalPlayer {
 public:
  GlobalPlayer();
  // Frees the lists and any sound device still open.
  ~GlobalPlayer();
  GlobalPlayer(const GlobalPlayer&) = delete;
  GlobalPlayer& operator=(const GlobalPlayer&) = delete;

  // The one instance, made at static initialisation.
  static GlobalPlayer& GetStaticInstance();
  // The instance while it exists, else null.
  static GlobalPlayer* GetInstance();

  // A new universe in the list its shared-list flag names; unless it runs
  // in the no-real-time mode, a window gives it the window's sound device.
  // Null when memory runs out. The caller initialises it.
  [[nodiscard]] Universe* CreateUniverse(bool sharedList, bool noRealTime, WindowHandle window);
  // Takes the universe out of its list, gives back its sound device, tears it
  // down and frees it. Null and universes that are not listed are ignored.
  void DestroyUniverse(Universe* universe);

  // The window's device with its count raised, or a new device opened for
  // the window (count 1); null when it cannot be opened.
  [[nodiscard]] SoundDevice* AcquireSoundDevice(WindowHandle window);
  // Lowers the count; at 0 the device leaves the list, is closed and freed.
  // Null and devices that are not listed are ignored.
  void ReleaseSoundDevice(SoundDevice* device);

  // Every universe with an engine clock: timer, then views; views, then timer.
  void SuspendAll();
  void ResumeAll();

  // Read without the lock.
  [[nodiscard]] bool HasSharedModeUniverses() const { return !mSharedUniverses.empty(); }
  [[nodiscard]] int universeCount() const { return mUniverses.count(); }
  [[nodiscard]] int sharedUniverseCount() const { return mSharedUniverses.count(); }
  [[nodiscard]] int soundDeviceCount() const { return mSoundDevices.count(); }
  [[nodiscard]] bool holdsUniverse(const Universe* universe) const;

 private:
  template <class Operation>
  void forEachUniverse(Operation operation);

  static GlobalPlayer* sInstance;

  IntArray mSharedUniverses;  // Universe*, owned
  IntArray mUniverses;        // Universe*, owned
  IntArray mSoundDevices;     // SoundDevice*, owned, counted
};

}  // namespace kestrane
