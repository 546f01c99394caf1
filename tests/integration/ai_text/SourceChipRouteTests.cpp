/*
 * Clicks source chips on a page inside a navigator and checks which recording screen lands on top
 * and with what arguments. The display gets two file ids but details for only one, so one chip is
 * clicked while unresolved and the other with its file known. In the first case the screen starts
 * from the id alone and the shared provider fetches the file; in the second the file travels along
 * in the arguments.
 */
#include "LayoutWorld.h"
#include "LibraryServiceTest.h"
#include "RecordingBrowser.h"
#include "RecordingSharer.h"
#include "TestWait.h"

#include "features/ai_text/FileChip.h"
#include "features/ai_text/InlineSourcesDisplay.h"
#include "features/detail/DetailScreenSlots.h"
#include "features/detail/SelectedVideoScreen.h"
#include "features/selected_video/SelectedVideoProvider.h"
#include "widgets/navigation/AppNavigator.h"

#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace librarytest;

namespace {

// Ignores the props it is given, so the screen has a chat column to build without any chat
// behaviour running.
class PlainChat : public app::DetailChat {
 public:
  using DetailChat::DetailChat;
  void setProps(const app::DetailChatProps&) override {}
};

class SourceChipRoute : public LibraryServiceTest {
 protected:
  // The program's player and pages; the chat column is not looked at here.
  app::DetailScreenSlots parts() {
    app::DetailScreenSlots parts = app::DetailScreenSlots::withPlayerAndPages({api(), browser, sharer});
    parts.chat = [](QWidget* parent) -> app::DetailChat* { return new PlainChat(parent); };
    parts.shareSheet = [](QWidget*, const QString&) {};
    return parts;
  }
  testsupport::RecordingBrowser browser;
  testsupport::RecordingSharer sharer;
  layouttest::LayoutWorld world{api(), *prefs.store};
  app::SelectedVideoProvider selectedVideo{&api()};
};

TEST_F(SourceChipRoute, AChipOpensTheRecordingScreenOnTheRootStackEvenWhileLoading) {
  // Being local to the test, the navigator and its pages are destroyed before the fixture members
  // that the pushed screens use.
  app::AppNavigator navigator([] { return new QWidget; }, {}, nullptr);
  navigator.resize(1000, 700);
  navigator.show();
  testsupport::drainEvents();

  app::File known;
  known.id = "file_a1c4e8f0";
  known.name = "Weekly product sync";
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  auto* display = new app::InlineSourcesDisplay({"file_b27d913e", known.id}, {{known.id, known}}, {},
                                                app::SelectedVideoScreen::pushOnRoot(selectedVideo, world.library, parts(), *prefs.store, api()),
                                                page);
  column->addWidget(display);
  column->addWidget(display->buildExpandedContent());
  navigator.push("/ask", page);
  testsupport::drainEvents();
  display->toggle();
  // toggle() only starts the expansion; the chips are clicked once it has reached its full value
  // of 1.0.
  ASSERT_TRUE(testsupport::waitUntil([&] { return display->expandValue() == 1.0; }));

  const QList<app::FileChip*> chips = page->findChildren<app::FileChip*>();
  ASSERT_EQ(chips.size(), 2);
  EXPECT_EQ(app::FileChip::displayName(chips[0]->file()), "Loading...");
  QTest::mouseClick(chips[0], Qt::LeftButton);
  testsupport::drainEvents();
  auto* screen = qobject_cast<app::SelectedVideoScreen*>(navigator.topPage());
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(navigator.topRoute(), "/recording");
  EXPECT_EQ(screen->args().fileId, "file_b27d913e");
  EXPECT_FALSE(screen->args().initialFile.has_value());
  EXPECT_FALSE(screen->args().initialTimestamp.has_value());
  EXPECT_FALSE(screen->args().desktopLayout);
  // With no initial file passed, the provider must load it. Waiting for isLoading() to end as well
  // avoids judging a load still under way.
  ASSERT_TRUE(testsupport::waitUntil([&] { return selectedVideo.file() && !selectedVideo.isLoading(); }));
  EXPECT_EQ(selectedVideo.file()->id, "file_b27d913e");

  // Uncovers the page with the chips again, so the second click starts from the same place as the
  // first.
  navigator.pop();
  testsupport::drainEvents();
  QTest::mouseClick(chips[1], Qt::LeftButton);
  testsupport::drainEvents();
  screen = qobject_cast<app::SelectedVideoScreen*>(navigator.topPage());
  ASSERT_NE(screen, nullptr);
  ASSERT_TRUE(screen->args().initialFile.has_value());
  EXPECT_EQ(screen->args().initialFile->name, "Weekly product sync");
}

}  // namespace
