/*
 * Tests the end of the lower-cased path against one suffix after another, so /A.MP3?x=.mkv gives
 * audioPlayer and an empty path gives video.
 */
#include "features/player/MediaRoute.h"

#include <QString>

namespace app {

MediaRoute mediaRouteOf(const QUrl& url) {
  const QString path = url.path().toLower();
  for (const char* suffix : {".mp3", ".m4a", ".wav", ".aac"}) {
    if (path.endsWith(QLatin1String(suffix))) return MediaRoute::audioPlayer;
  }
  if (path.endsWith(QLatin1String(".mkv"))) return MediaRoute::transcode;
  return MediaRoute::video;
}

}  // namespace app
