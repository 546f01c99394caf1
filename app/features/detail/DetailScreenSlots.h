#pragma once

#include "features/detail/DetailPlayer.h"
#include "features/detail/DetailSection.h"
#include "features/detail/TranscriptSectionWidget.h"
#include "features/templates/DocumentGenerationInputSlot.h"

#include <QString>

#include <functional>
#include <memory>

namespace app {

class LibraryProvider;
class MediaMeta;
class ScrollManager;
class SelectedVideoProvider;
class TemplateProcessor;

// What other features give the recording detail screen: the player manager
// and its area, the paged content, the chat, the share sheet and the
// header's free-prompt box. The shell fills every entry and hands the whole
// to each screen it builds. UI thread only.
struct DetailScreenSlots {
  std::function<std::unique_ptr<DetailPlayer>(DetailPlayer::Callbacks)> player;
  std::function<DetailPlayerView*(DetailPlayer& player, LibraryProvider* library, SelectedVideoProvider* selected,
                                  QWidget* parent)>
      playerView;
  std::function<DetailSection*(SelectedVideoProvider& provider, ScrollManager& scroll, MediaMeta* header,
                               QWidget* parent)>
      section;
  std::function<DetailChat*(QWidget* parent)> chat;
  // Opens the share sheet of a recording over `context`.
  std::function<void(QWidget* context, const QString& fileId)> shareSheet;
  DocumentGenerationInputSlot::Factory promptInput;
  TemplateProcessor* templateRuns = nullptr;  // the template picker's; none: its runs only log

  // The player feature's manager and area and the transcript pages over
  // `pages` filled in; the chat, the share sheet and the prompt box are left
  // to the caller.
  static DetailScreenSlots withPlayerAndPages(TranscriptSectionWidget::Services pages);
};

}  // namespace app
