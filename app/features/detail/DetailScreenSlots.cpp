#include "features/detail/DetailScreenSlots.h"

#include "features/detail/PlayerManagerAdapter.h"
#include "features/detail/StandInPlayer.h"
#include "features/detail/StandInSection.h"
#include "features/detail/TranscriptSectionWidget.h"

namespace app {

DetailScreenSlots& DetailScreenSlots::installed() {
  static DetailScreenSlots installedSlots;
  return installedSlots;
}

std::unique_ptr<DetailPlayer> DetailScreenSlots::makePlayer(DetailPlayer::Callbacks callbacks) {
  if (installed().player) return installed().player(std::move(callbacks));
  return std::make_unique<PlayerManagerAdapter>(std::move(callbacks));
}

DetailPlayerView* DetailScreenSlots::makePlayerView(DetailPlayer& player, LibraryProvider* library,
                                                    SelectedVideoProvider* selected, QWidget* parent) {
  if (installed().playerView) return installed().playerView(player, library, selected, parent);
  if (auto* real = qobject_cast<PlayerManagerAdapter*>(&player)) {
    return new PlayerAreaView(real->manager(), library, selected, parent);
  }
  // Another player (a test's) gets the plain area.
  return new StandInPlayerView(parent);
}

DetailSection* DetailScreenSlots::makeSection(SelectedVideoProvider& provider, ScrollManager& scroll, MediaMeta* header,
                                              QWidget* parent) {
  if (installed().section) return installed().section(provider, scroll, header, parent);
  return new TranscriptSectionWidget(provider, scroll, header, parent);
}

DetailChat* DetailScreenSlots::makeChat(QWidget* parent) {
  if (installed().chat) return installed().chat(parent);
  return new StandInChat(parent);
}

}  // namespace app
