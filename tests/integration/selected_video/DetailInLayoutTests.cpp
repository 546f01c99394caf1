// The recording detail screen where the app shows it: in the desktop
// library's content panel, and pushed as a route from a notification.
// With VANTREL_DETAIL_SHOTS=<dir> it saves screenshots in both themes.
#include "LayoutWorld.h"
#include "LibraryServiceTest.h"
#include "TestWait.h"

#include "features/detail/DetailScreenSlots.h"
#include "features/detail/EditableTitle.h"
#include "features/detail/MacOsVideoToolbar.h"
#include "features/detail/SelectedVideoScreen.h"
#include "features/library/desktop/DesktopContentPanel.h"
#include "features/library/desktop/DesktopSidebar.h"
#include "features/library/desktop/ResponsiveLibraryLayout.h"
#include "features/library/desktop/SidebarFileList.h"
#include "features/notifications/NotificationService.h"
#include "features/selected_video/SelectedVideoProvider.h"
#include "features/shell/AppLinkNavigator.h"
#include "features/shell/AppNavigator.h"
#include "features/shell/AppProviders.h"
#include "widgets/ThemeController.h"

#include <QDir>
#include <QLineEdit>
#include <QTest>

#include "features/detail/TranscriptSectionWidget.h"
#include "features/detail/TextController.h"
#include "features/transcript/ChaptersSection.h"
#include "features/transcript/TranscriptSection.h"
#include "TestPaths.h"

#include <QFile>
#include <QJsonDocument>

#include <gtest/gtest.h>

using app::SelectedVideoScreen;
using namespace librarytest;
using namespace std::chrono_literals;

namespace {

class DetailInLayout : public LibraryServiceTest {
 protected:
  void SetUp() override {
    LibraryServiceTest::SetUp();
    QJsonArray files;
    for (int i = 0; i < 3; ++i) {
      QJsonObject f = seedFile(QStringLiteral("file_%1").arg(i), QStringLiteral("2024-03-0%1T10:00:00Z").arg(9 - i),
                               QStringList{"Weekly product sync", "Design review", "Customer interview"}[i]);
      f["thumbnailUrl"] = service().rootUrl().toString() + "/__thumbs/" + f["id"].toString() + "/1.jpg";
      files.append(f);
    }
    putState(QJsonObject{{"files", files}});
    app::ThemeController::instance().setBrightness(app::Theme::Brightness::light, false);
    window = new QWidget;
    window->resize(1200, 800);
    app::LibraryLayoutProviders providers = world.providers();
    auto view = SelectedVideoScreen::desktopView(selectedVideo, world.library);
    providers.hooks.recordingView = [view](const app::LibraryLayoutProviders::RecordingViewArgs& args) {
      return view(args.fileId, args.file, args.initialTimestamp);
    };
    layout = new app::ResponsiveLibraryLayout(providers, window);
    layout->setGeometry(window->rect());
    window->show();
    run(world.library.fetchFiles(kTeam, "recents"));
    testsupport::drainEvents();
  }
  void TearDown() override {
    delete window.data();
    testsupport::drainEvents();
    LibraryServiceTest::TearDown();
  }
  app::SidebarFileList* list() const { return layout->sidebar()->list(); }
  void clickRow(const QString& id) {
    const QRect row = list()->visualRect(list()->indexOfKey("fileRow_" + id));
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, row.center());
    testsupport::drainEvents();
  }
  SelectedVideoScreen* shown() const { return window->findChild<SelectedVideoScreen*>(); }
  bool detailsOf(const QString& id) {
    return testsupport::waitUntil([&] {
      return selectedVideo.file() && selectedVideo.file()->id == id && !selectedVideo.isLoading();
    });
  }
  void advance(std::chrono::milliseconds ms) {
    time.clock.advance(ms);
    testsupport::drainEvents();
  }
  void shoot(QWidget* target, const QString& name, const std::vector<QSize>& sizes) {
    const QString dir = qEnvironmentVariable("VANTREL_DETAIL_SHOTS");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    for (const QSize& size : sizes) {
      for (auto brightness : {app::Theme::Brightness::light, app::Theme::Brightness::dark}) {
        app::ThemeController::instance().setBrightness(brightness, false);
        target->resize(size);
        if (target == window) layout->setGeometry(window->rect());
        testsupport::drainEvents();
        advance(400ms);
        const QString theme = brightness == app::Theme::Brightness::dark ? "dark" : "light";
        target->grab().save(QStringLiteral("%1/%2_%3_%4x%5.png").arg(dir, name, theme).arg(size.width()).arg(size.height()));
      }
    }
    app::ThemeController::instance().setBrightness(app::Theme::Brightness::light, false);
  }

  VirtualTime time;
  layouttest::LayoutWorld world{api()};
  app::SelectedVideoProvider selectedVideo{&api()};
  QPointer<QWidget> window;
  app::ResponsiveLibraryLayout* layout = nullptr;
};

TEST_F(DetailInLayout, ClickingARecordingOpensItsScreenAndCloseReturnsHome) {
  clickRow("file_1");
  ASSERT_EQ(layout->contentPanel()->shownView(), app::DesktopContentPanel::View::recording);
  SelectedVideoScreen* screen = shown();
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->args().fileId, "file_1");
  EXPECT_TRUE(screen->args().initialFile.has_value()) << "the listed file shows at once";
  ASSERT_TRUE(detailsOf("file_1"));
  EXPECT_EQ(screen->toolbar()->titleField()->title(), "Design review");
  shoot(window, "library_detail", {{768, 500}, {1200, 800}, {1600, 1000}});

  QTest::mouseClick(reinterpret_cast<QWidget*>(screen->toolbar()->closeButton()), Qt::LeftButton);
  testsupport::drainEvents();
  EXPECT_EQ(world.library.selectedFileId(), std::nullopt);
  EXPECT_EQ(shown(), nullptr);
}

TEST_F(DetailInLayout, ASlowFirstRecordingNeverReplacesTheSecond) {
  testsupport::ScriptedFault slow;
  slow.method = "GET";
  slow.path = "/v2/files/file_0";
  slow.delayMs = 700;
  slow.times = 1;
  service().scriptFault(slow);
  clickRow("file_0");
  QPointer<SelectedVideoScreen> first = shown();
  clickRow("file_2");
  testsupport::drainEvents();
  EXPECT_TRUE(first.isNull()) << "another file disposes the first screen";
  SelectedVideoScreen* screen = shown();
  ASSERT_NE(screen, nullptr);
  ASSERT_TRUE(detailsOf("file_2"));
  // A's answer arrives late and is dropped.
  QTest::qWait(800);
  testsupport::drainEvents();
  ASSERT_TRUE(selectedVideo.file());
  EXPECT_EQ(selectedVideo.file()->id, "file_2");
  EXPECT_EQ(screen->toolbar()->titleField()->title(), "Customer interview");

  app::EditableTitle* title = screen->toolbar()->titleField();
  title->startEditing();
  testsupport::drainEvents();
  title->field()->setText("Interview notes");
  title->field()->clearFocus();
  ASSERT_TRUE(testsupport::waitUntil([&] { return selectedVideo.file()->name == "Interview notes"; }));
  QStringList renamed;
  for (const QJsonValue& r : requestsTo("/v2/files/file_")) {
    if (r["method"] == "POST") renamed << r["path"].toString();
  }
  EXPECT_EQ(renamed, QStringList{"/v2/files/file_2"});
}

TEST_F(DetailInLayout, ANotificationTapPushesTheScreenAsARoute) {
  app::AppProviders registry;
  registry.library = &world.library;
  registry.selectedVideo = &selectedVideo;
  app::AppNavigator navigator([] { return new QWidget; }, {}, nullptr);
  navigator.resize(1000, 700);
  navigator.show();
  testsupport::drainEvents();
  // The answer is slow, so the route shows its loading sketch first.
  testsupport::ScriptedFault slow;
  slow.method = "GET";
  slow.path = "/v2/files/file_unlisted";
  slow.delayMs = 600;
  slow.status = 500;
  slow.times = 1;
  service().scriptFault(slow);
  app::AppLinkNavigator links(registry);
  links.pushRecording("file_unlisted");
  testsupport::drainEvents();
  auto* unlisted = qobject_cast<SelectedVideoScreen*>(navigator.topPage());
  ASSERT_NE(unlisted, nullptr);
  EXPECT_TRUE(unlisted->showsLoading());
  EXPECT_NE(unlisted->findChild<QWidget*>("detailLoadingSketch"), nullptr);
  shoot(&navigator, "route_loading", {{768, 500}});
  ASSERT_TRUE(testsupport::waitUntil([&] { return selectedVideo.status() == app::RequestStatus::failed; }));
  navigator.pop();
  testsupport::drainEvents();
  app::NotificationService notifications;
  notifications.setNavigator(&links);
  run(notifications.initialize());
  notifications.handleTap(R"({"notificationType":"transcription_ready","fileId":"file_0"})");
  testsupport::drainEvents();
  auto* screen = qobject_cast<SelectedVideoScreen*>(navigator.topPage());
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(navigator.topRoute(), "/recording");
  EXPECT_FALSE(screen->args().desktopLayout);
  EXPECT_EQ(screen->toolbar(), nullptr);
  ASSERT_TRUE(detailsOf("file_0"));
  shoot(&navigator, "route_detail", {{768, 500}, {1200, 800}});
  screen->backAction();
  testsupport::drainEvents();
  EXPECT_NE(navigator.topRoute(), "/recording");
}

TEST_F(DetailInLayout, Screens) {
  if (qEnvironmentVariable("VANTREL_DETAIL_SHOTS").isEmpty()) GTEST_SKIP() << "screenshots only";
  // Loading: an unlisted recording whose answer is slow, and then fails.
  testsupport::ScriptedFault slow;
  slow.method = "GET";
  slow.path = "/v2/files/file_missing";
  slow.delayMs = 1500;
  slow.status = 500;
  slow.times = 1;
  service().scriptFault(slow);
  world.library.setSelectedFileId(QString("file_missing"));
  testsupport::drainEvents();
  ASSERT_TRUE(shown()->showsLoading());
  shoot(window, "loading", {{1200, 800}});
  ASSERT_TRUE(testsupport::waitUntil([&] { return selectedVideo.status() == app::RequestStatus::failed; }));
  shoot(window, "unable", {{1200, 800}});
  world.library.setSelectedFileId(QString("file_0"));
  testsupport::drainEvents();
  ASSERT_TRUE(detailsOf("file_0"));
  // The chat column open beside, and as an overlay when narrow.
  shown()->toggleChat();
  shoot(window, "column", {{1200, 800}, {1600, 1000}});
  window->resize(768, 500);
  layout->setGeometry(window->rect());
  testsupport::drainEvents();
  ASSERT_TRUE(shown()->isChatCollapsed()) << "narrowing closed it";
  shown()->toggleChat();
  shoot(window, "overlay", {{768, 500}});
  // Full screen.
  window->resize(1200, 800);
  layout->setGeometry(window->rect());
  world.library.setFullScreen(true);
  shoot(window, "fullscreen", {{1200, 800}});
  world.library.exitFullScreen();
}

TEST_F(DetailInLayout, TranscriptAndSummaryScreens) {
  if (qEnvironmentVariable("VANTREL_DETAIL_SHOTS").isEmpty()) GTEST_SKIP() << "screenshots only";
  QFile fixture(testsupport::fixturesDir() + QStringLiteral("/records/file_details_speakers.json"));
  ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
  const auto answer = service().request("PUT", "/__control/details/file_1",
                                        QJsonDocument(QJsonDocument::fromJson(fixture.readAll())["data"].toObject()).toJson(),
                                        {{"Content-Type", "application/json"}});
  ASSERT_EQ(answer.status, 200);
  world.library.setSelectedFileId(QString("file_0"));
  ASSERT_TRUE(detailsOf("file_0"));
  auto* section = static_cast<app::TranscriptSectionWidget*>(shown()->section());
  section->transcript()->updateActiveSegment(std::chrono::seconds(14));
  shoot(window, "transcript_active", {{768, 600}, {1200, 800}});
  section->search()->setText("upload");
  section->transcript()->setInputs([&] {
    auto in = section->transcript()->inputs();
    in.searchQuery = "upload";
    return in;
  }());
  shoot(window, "transcript_search", {{1200, 800}});
  shown()->handleTabSelection(1);
  section->chapters()->toggleExpandAll();
  testsupport::drainEvents();
  shoot(window, "summary_expanded", {{768, 600}, {1200, 800}});
  world.library.setSelectedFileId(QString("file_1"));
  ASSERT_TRUE(detailsOf("file_1"));
  section = static_cast<app::TranscriptSectionWidget*>(shown()->section());
  section->transcript()->updateActiveSegment(std::chrono::milliseconds(10500));
  shoot(window, "transcript_speakers", {{1200, 800}});
}

}  // namespace
