// MediaPlayerTasks: the per-frame update of the world's media players that
// the engine clock runs: every embedded data object's audio player gets its
// Update (movie textures join once they have players). It allocates nothing.
#pragma once

#include "world/UniverseMembers.h"

namespace kestrane {

class MediaPlayerTasks final : public MediaPlayerTasksInterface {
 public:
  // The one instance every engine clock of the process uses.
  static MediaPlayerTasks& Shared();

  void UpdatePlayers(const MediaObjectLists& lists) override;
};

}  // namespace kestrane
