#pragma once

#include "features/detail/DetailPlayer.h"
#include "features/detail/DetailSection.h"

#include <functional>
#include <memory>

namespace app {

class MediaMeta;
class ScrollManager;
class SelectedVideoProvider;

// Where other features plug their views into the recording detail screen:
// the player manager and its area, the paged content, the chat. Each empty
// factory is served by a plain stand-in. UI thread only.
struct DetailScreenSlots {
  std::function<std::unique_ptr<DetailPlayer>(DetailPlayer::Callbacks)> player;
  std::function<DetailPlayerView*(DetailPlayer& player, QWidget* parent)> playerView;
  std::function<DetailSection*(SelectedVideoProvider& provider, ScrollManager& scroll, MediaMeta* header,
                               QWidget* parent)>
      section;
  std::function<DetailChat*(QWidget* parent)> chat;

  static DetailScreenSlots& installed();
  static std::unique_ptr<DetailPlayer> makePlayer(DetailPlayer::Callbacks callbacks);
  static DetailPlayerView* makePlayerView(DetailPlayer& player, QWidget* parent);
  static DetailSection* makeSection(SelectedVideoProvider& provider, ScrollManager& scroll, MediaMeta* header,
                                    QWidget* parent);
  static DetailChat* makeChat(QWidget* parent);
};

}  // namespace app
