#pragma once

#include <QUrl>

namespace app {

// How a media URL plays, read from its path (no query, no fragment), case
// aside: ".mp3", ".m4a", ".wav" and ".aac" through the audio player, ".mkv"
// after a local conversion to MP4, anything else through a video controller.
enum class MediaRoute { video, audioPlayer, transcode };

MediaRoute mediaRouteOf(const QUrl& url);
// The recording is audio only: no picture, no video controller.
inline bool isAudioOnlyUrl(const QUrl& url) { return mediaRouteOf(url) == MediaRoute::audioPlayer; }

}  // namespace app
