/*
 * Walks the two media lists once per call and lets the objects' players advance: audio players of
 * embedded data get Update, movie players get Task.
 */
#include "media/MediaPlayerTasks.h"

#include "media/EmbeddedData.h"
#include "media/MediaPlayer.h"
#include "media/MovieTexture.h"
#include "world/UniverseRegistry.h"

namespace kestrane {

MediaPlayerTasks& MediaPlayerTasks::Shared() {
  static MediaPlayerTasks sTasks;
  return sTasks;
}

void MediaPlayerTasks::UpdatePlayers(const MediaObjectLists& lists) {
  const PointerArray& data = lists.dataObjects();
  for (int i = 0; i < data.count(); ++i) {
    auto* object = static_cast<ObjectBase*>(data.get(i));
    // The static_cast below checks nothing at run time, so the type code must match first; null
    // entries and objects without a player are passed over.
    if (object == nullptr || object->TypeCode() != kClassEmbeddedData) continue;
    if (AudioPlayer* player = static_cast<EmbeddedData*>(object)->player()) player->Update();
  }
  const PointerArray& movies = lists.movieTextures();
  for (int i = 0; i < movies.count(); ++i) {
    auto* object = static_cast<ObjectBase*>(movies.get(i));
    if (object == nullptr || object->TypeCode() != kClassMovieTextureClass) continue;
    if (MediaPlayer* player = static_cast<MovieTexture*>(object)->player()) player->Task();
  }
}

}  // namespace kestrane
