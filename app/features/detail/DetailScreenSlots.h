#pragma once

#include "features/detail/DetailPlayer.h"
#include "features/detail/DetailSection.h"

#include <functional>
#include <memory>

namespace app {

class LibraryProvider;
class MediaMeta;
class ScrollManager;
class SelectedVideoProvider;

// Where other features plug their views into the recording detail screen:
// the player manager and its area, the paged content, the chat. An empty
// player factory is served by the player feature; an empty section or chat
// factory by a plain stand-in. UI thread only.
struct DetailScreenSlots {
  std::function<std::unique_ptr<DetailPlayer>(DetailPlayer::Callbacks)> player;
  std::function<DetailPlayerView*(DetailPlayer& player, LibraryProvider* library, SelectedVideoProvider* selected,
                                  QWidget* parent)>
      playerView;
  std::function<DetailSection*(SelectedVideoProvider& provider, ScrollManager& scroll, MediaMeta* header,
                               QWidget* parent)>
      section;
  std::function<DetailChat*(QWidget* parent)> chat;

  static DetailScreenSlots& installed();
  static std::unique_ptr<DetailPlayer> makePlayer(DetailPlayer::Callbacks callbacks);
  // Without installed factories the player feature's manager and area serve.
  static DetailPlayerView* makePlayerView(DetailPlayer& player, LibraryProvider* library,
                                          SelectedVideoProvider* selected, QWidget* parent);
  static DetailSection* makeSection(SelectedVideoProvider& provider, ScrollManager& scroll, MediaMeta* header,
                                    QWidget* parent);
  static DetailChat* makeChat(QWidget* parent);
};

}  // namespace app
