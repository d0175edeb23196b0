// The member factory of the page-layer worlds of the tests and the fuzz
// targets: the worlds are interactive on request (their input dispatcher
// routes input to triggers) and leave out the cursor and the render and
// trigger managers. Header-only, so that the fuzz build can use it.
#pragma once

#include "core/ResultCode.h"
#include "world/UniverseMembers.h"

#include <memory>

namespace kestrane::test {

class StubInputDispatcher final : public InputDispatcherInterface {
 public:
  explicit StubInputDispatcher(bool interactive) : mInteractive(interactive) {}
  void Stop() override {}
  [[nodiscard]] bool routesInputToTriggers() const override { return mInteractive; }
  [[nodiscard]] bool externalHandlerOn() const override { return false; }
  void setCameraChanged() override {}
  void AddUpdateListener(ObjectBase*) override {}
  int RemoveUpdateListener(ObjectBase*) override { return kFailed; }
  int queueUpdateNotice(ObjectBase*) override { return 0; }

 private:
  bool mInteractive;
};

class PageWorldFactory final : public UniverseMemberFactory {
 public:
  explicit PageWorldFactory(bool interactive) : mInteractive(interactive) {}
  std::unique_ptr<CursorObjectInterface> createCursorObject(Universe&) override { return nullptr; }
  std::unique_ptr<RenderManagerInterface> createRenderManager(Universe&, OverlayHandler*) override {
    return nullptr;
  }
  std::unique_ptr<TriggerManagerInterface> createTriggerManager(Universe&) override {
    return nullptr;
  }
  std::unique_ptr<InputDispatcherInterface> createInputDispatcher(Universe&,
                                                                  ExternalInputHandler*) override {
    return std::make_unique<StubInputDispatcher>(mInteractive);
  }

 private:
  bool mInteractive;
};

}  // namespace kestrane::test
