/*
 * Fills in the player, its view and the paged section as factories, so nothing is built until a
 * screen calls them.
 */
#include "features/detail/DetailScreenSlots.h"

#include "features/detail/PlayerManagerAdapter.h"
#include "features/detail/TranscriptSectionWidget.h"

namespace app {

DetailScreenSlots DetailScreenSlots::withPlayerAndPages(TranscriptSectionWidget::Services pages) {
  DetailScreenSlots parts;
  parts.player = [](DetailPlayer::Callbacks callbacks) -> std::unique_ptr<DetailPlayer> {
    return std::make_unique<PlayerManagerAdapter>(std::move(callbacks));
  };
  parts.playerView = [](DetailPlayer& player, LibraryProvider* library, SelectedVideoProvider* selected,
                        QWidget* parent) -> DetailPlayerView* {
    // The cast is unchecked: it holds only for a player made by the factory above, so replacing
    // one of the two means replacing both.
    return new PlayerAreaView(static_cast<PlayerManagerAdapter&>(player).manager(), library, selected, parent);
  };
  // Captures the services by value, since the factory outlives this call.
  parts.section = [pages](SelectedVideoProvider& provider, ScrollManager& scroll, MediaMeta* header,
                          QWidget* parent) -> DetailSection* {
    return new TranscriptSectionWidget(provider, scroll, header, pages, parent);
  };
  return parts;
}

}  // namespace app
