// The add-files picker, all recordings and the chosen ones, for looking at (scripts/galleries.sh).
#include "AddFilesPickerTest.h"
#include "GalleryShots.h"

#include "features/ask_ai/widgets/AddFilesSheet.h"
#include "widgets/DialogRoute.h"

#include <gtest/gtest.h>

namespace addfilespickertest {
namespace {

// Saves two pictures of the picker and compares nothing, so it is skipped unless a target folder
// is set.
TEST_F(AddFilesPickerTest, GalleryPicker) {
  if (testsupport::galleryDir().isEmpty()) GTEST_SKIP() << "VANTREL_GALLERY_DIR not set";
  for (const bool chosenOnly : {false, true}) {
    // Each round opens a new picker, so a single toggle below is enough to switch to the chosen
    // ones.
    app::DialogRoute* route =
        app::AddFilesSheet::push(window, {{uuidOf(1), uuidOf(3), uuidOf(28)}, {}, {uuidOf(1)}}, {library.get(), kTeam, api.get()});
    AddFilesPicker* picker = app::AddFilesSheet::pickerOf(route);
    // The chosen recordings load later; a shot taken sooner could miss them.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !picker->isLoadingSelected(); }));
    if (chosenOnly) picker->toggleShowSelectedOnly();
    testsupport::saveGalleryShots(*window, chosenOnly ? QStringLiteral("askai-picker-chosen")
                                                      : QStringLiteral("askai-picker-all"), 700);
    route->close();
    // Lets the closing finish before the next round opens its picker in the same window.
    testsupport::drainEvents();
  }
}

}  // namespace
}  // namespace addfilespickertest
