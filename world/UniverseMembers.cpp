#include "world/UniverseMembers.h"

#include "world/EngineClock.h"

namespace kestrane {

// The members below are made by the classes that run them; until a class is
// part of the player, its member is left out and the universe does without.

std::unique_ptr<CursorObjectInterface> UniverseMemberFactory::createCursorObject(Universe&) {
  return nullptr;
}

std::unique_ptr<RenderManagerInterface> UniverseMemberFactory::createRenderManager(
    Universe&, OverlayHandler*) {
  return nullptr;
}

std::unique_ptr<TriggerManagerInterface> UniverseMemberFactory::createTriggerManager(Universe&) {
  return nullptr;
}

std::unique_ptr<PageScriptingLayerInterface> UniverseMemberFactory::createPageScriptingLayer(
    Universe&) {
  return nullptr;
}

std::unique_ptr<InputDispatcherInterface> UniverseMemberFactory::createInputDispatcher(
    Universe&, ExternalInputHandler*) {
  return nullptr;
}

std::unique_ptr<EngineClockInterface> UniverseMemberFactory::createEngineClock(
    Universe& universe, bool adaptiveFrameRate) {
  auto clock = std::make_unique<EngineClock>(adaptiveFrameRate);
  clock->Initialize(&universe);
  return clock;
}

std::unique_ptr<ObjectTableInterface> UniverseMemberFactory::createObjectTable(Universe&) {
  return nullptr;
}

UniverseMemberFactory& UniverseMemberFactory::defaultFactory() {
  static UniverseMemberFactory sFactory;
  return sFactory;
}

}  // namespace kestrane
