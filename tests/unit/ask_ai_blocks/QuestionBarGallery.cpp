// The question bars, the toolbar, the files chip and its popover, for looking at (scripts/galleries.sh).
#include "QuestionBarTest.h"
#include "GalleryShots.h"

#include "features/ask_ai/widgets/FilesPopoverOverlay.h"
#include "features/ask_ai/widgets/MacOsAskAiToolbar.h"
#include "features/ask_ai/widgets/SelectedFilesChip.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace questionbartest {
namespace {

// The widgets go into a layout on window(), which takes them over as its children. With no gallery
// folder set the test is skipped before anything is built.
TEST_F(QuestionBarTest, GalleryBarsChipAndPopover) {
  if (testsupport::galleryDir().isEmpty()) GTEST_SKIP() << "VANTREL_GALLERY_DIR not set";
  auto* column = new QVBoxLayout(window());
  column->setContentsMargins(24, 0, 24, 24);
  column->addWidget(new app::MacOsAskAiToolbar({[] {}, [] {}, [] {}, QStringLiteral("Quarterly planning"), true}));
  std::vector<AskAIInputBar*> bars;
  // One bar per microphone state, then one streaming and one with text.
  for (int i = 0; i < 7; ++i) {
    AskAIInputBar::Args args;
    args.hint = QStringLiteral("Ask about your recordings");
    args.dictation = &dictation;
    // Bar 5 gets three chosen ids and bar 6 the searching state; the other five have neither.
    args.selectedIds = i == 5 ? QStringList{"a", "b", "c"} : QStringList{};
    args.isAutoSearching = i == 6;
    auto* bar = new AskAIInputBar(args);
    column->addWidget(bar);
    bars.push_back(bar);
  }
  auto* chipRow = new QHBoxLayout;
  auto* chip = new app::SelectedFilesChip([](const QString&) {});
  chip->setValues({"a", "b", "c"}, {{"a", named("a", "Quarterly planning review")}, {"b", named("b", "Standup")},
                                     {"c", named("c", "Retro")}}, false);
  auto* loadingChip = new app::SelectedFilesChip([](const QString&) {});
  // The map has no entry for "x", so this chip shows its loading label beside the chip with all
  // its names.
  loadingChip->setValues({"a", "x"}, {{"a", named("a", "Standup")}}, false);
  chipRow->addWidget(chip);
  chipRow->addWidget(loadingChip);
  chipRow->addStretch(1);
  column->addLayout(chipRow);
  column->addStretch(1);
  // With Text::never a stop leaves processing set, so the bar tapped twice does not fall back to
  // idle before the picture is taken.
  dictation.textMode = FakeDictation::Text::never;
  bool prepared = false;
  testsupport::saveGalleryShots(*window(), QStringLiteral("askai-question-bars"), 640, [&] {
    // A repeated call must change nothing: another tap would move the microphones on to their next
    // state.
    if (prepared) return;
    prepared = true;
    bars[1]->micButton()->tap();  // listening
    drain();
    // The first tap starts listening and the second stops it. The drain between them lets the
    // start finish, so the second tap finds a listening button.
    bars[2]->micButton()->tap();  // processing
    drain();
    bars[2]->micButton()->tap();
    drain();
    bars[3]->setStreaming(true);
    bars[4]->setText(QStringLiteral("What did we decide about the beta?"));
    chip->openPopover();
  });
}

}  // namespace
}  // namespace questionbartest
