/*
 * Creates, lists and destroys universes and shares one sound device among those opened on the same
 * window. A universe is listed before it gets its device, and on destruction it is unlisted,
 * deleted, and then its device reference is given back. List changes happen under one process-wide
 * lock, while universes are constructed and deleted outside it. Suspending and resuming walk both
 * lists under that lock.
 */
#include "world/GlobalPlayer.h"

#include "world/Universe.h"
#include "core/CriticalSection.h"

#include <initializer_list>
#include <new>

namespace kestrane {

// A constant initialiser, so it is in place before the dynamic initialisation below runs the
// constructor and cannot overwrite the pointer set there.
GlobalPlayer* GlobalPlayer::sInstance = nullptr;

namespace {

// The instance exists from static initialisation on, as the host expects.
[[maybe_unused]] GlobalPlayer& sStaticInstance = GlobalPlayer::GetStaticInstance();

}  // namespace

GlobalPlayer::GlobalPlayer() { sInstance = this; }

GlobalPlayer::~GlobalPlayer() {
  sInstance = nullptr;
  for (int i = 0; i < mSoundDevices.count(); ++i) delete mSoundDevices.getPointer<SoundDevice>(i);
  mSoundDevices.Clear();
  mSharedUniverses.Clear();
  mUniverses.Clear();
}

GlobalPlayer& GlobalPlayer::GetStaticInstance() {
  static GlobalPlayer sPlayer;
  return sPlayer;
}

GlobalPlayer* GlobalPlayer::GetInstance() { return sInstance; }

Universe* GlobalPlayer::CreateUniverse(bool sharedList, bool noRealTime, WindowHandle window) {
  auto* universe = new (std::nothrow) Universe(sharedList, noRealTime);
  if (universe == nullptr) return nullptr;
  bool listed = false;
  {
    ScopedCriticalSection lock(globalPlayerLock());
    listed = (sharedList ? mSharedUniverses : mUniverses).appendPointer(universe);
  }
  // A universe that could not be listed is deleted here, since DestroyUniverse ignores unlisted
  // ones.
  if (!listed) {
    delete universe;
    return nullptr;
  }
  if (!universe->isNoRealTime() && window != 0) {
    // A null device does not fail the creation; the universe is still returned, without sound
    // device.
    universe->setSoundDevice(AcquireSoundDevice(window));
  }
  return universe;
}

void GlobalPlayer::DestroyUniverse(Universe* universe) {
  if (universe == nullptr) return;
  {
    ScopedCriticalSection lock(globalPlayerLock());
    IntArray& list = universe->isSharedList() ? mSharedUniverses : mUniverses;
    const int index = list.findPointer(universe);
    if (index < 0) return;
    list.RemoveAt(index);
  }
  // The world goes first: its players leave the device's mixer before the
  // device may close. Every universe is freed here, the no-real-time ones
  // as well: nothing else would free them.
  SoundDevice* device = universe->GetSoundDevice();
  // The device pointer had to be read before this line, as the universe is gone afterwards.
  delete universe;
  ReleaseSoundDevice(device);
}

bool GlobalPlayer::holdsUniverse(const Universe* universe) const {
  return mUniverses.findPointer(universe) >= 0 || mSharedUniverses.findPointer(universe) >= 0;
}

SoundDevice* GlobalPlayer::AcquireSoundDevice(WindowHandle window) {
  ScopedCriticalSection lock(globalPlayerLock());
  for (int i = 0; i < mSoundDevices.count(); ++i) {
    SoundDevice* device = mSoundDevices.getPointer<SoundDevice>(i);
    if (device->window() == window) {
      // Two universes on one window bring the count to 2; the first release leaves 1 and the
      // device open, the second reaches 0 and closes it.
      device->setReferenceCount(device->referenceCount() + 1);
      return device;
    }
  }
  auto* device = new (std::nothrow) SoundDevice();
  if (device == nullptr) return nullptr;
  if (device->Open(window) != kOk || !mSoundDevices.appendPointer(device)) {
    delete device;
    return nullptr;
  }
  device->setReferenceCount(1);
  return device;
}

void GlobalPlayer::ReleaseSoundDevice(SoundDevice* device) {
  if (device == nullptr) return;
  ScopedCriticalSection lock(globalPlayerLock());
  const int index = mSoundDevices.findPointer(device);
  if (index < 0) return;
  device->setReferenceCount(device->referenceCount() - 1);
  if (device->referenceCount() > 0) return;
  mSoundDevices.RemoveAt(index);
  device->Close();
  delete device;
}

// The lock is held while the operation runs, so an operation must not add or remove universes,
// which would shift the indexes being walked. Universes without a clock are skipped.
template <class Operation>
void GlobalPlayer::forEachUniverse(Operation operation) {
  ScopedCriticalSection lock(globalPlayerLock());
  for (const IntArray* list : {&mSharedUniverses, &mUniverses}) {
    for (int i = 0; i < list->count(); ++i) {
      if (EngineClockInterface* clock = list->getPointer<Universe>(i)->engineClock()) {
        operation(*clock);
      }
    }
  }
}

void GlobalPlayer::SuspendAll() {
  forEachUniverse([](EngineClockInterface& clock) {
    clock.SuspendTimer();
    clock.SuspendViews();
  });
}

void GlobalPlayer::ResumeAll() {
  // Reversing the order of SuspendAll keeps the views' suspension wholly inside the timer's.
  forEachUniverse([](EngineClockInterface& clock) {
    clock.ResumeViews();
    clock.ResumeTimer();
  });
}

}  // namespace kestrane
