#include "DetailInLayoutTest.h"
// The recording detail screen where the app shows it: in the desktop
// library's content panel, and pushed as a route from a notification.
// With VANTREL_DETAIL_SHOTS=<dir> it saves screenshots in both themes.
#include "LayoutWorld.h"
#include "LibraryServiceTest.h"
#include "TestWait.h"
#include "TextFaults.h"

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
#include "features/settings/account/ImagePicker.h"
#include "features/shell/AppLinkNavigator.h"
#include "features/shell/AppServices.h"
#include "widgets/navigation/AppNavigator.h"
#include "features/shell/AppProviders.h"
#include "features/templates/DocumentGenerationInput.h"
#include "features/chat/ChatInterfaceView.h"
#include "features/chat/RecordingChatPage.h"
#include "features/dictation/DictationProvider.h"
#include "features/templates/DocumentGenerationInputSlot.h"
#include "services/ApiClient.h"
#include "services/AnalyticsService.h"
#include "services/AuthCallbackRelay.h"
#include "services/Connectivity.h"
#include "services/NetworkStatusService.h"
#include "services/Preferences.h"
#include "services/RemoteConfigService.h"
#include "features/deep_links/DeepLinkRouter.h"
#include "features/deep_links/LinkSession.h"
#include "features/sharing/CloneShareScreen.h"
#include "widgets/ThemeController.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTest>

#include "features/detail/TranscriptSectionWidget.h"
#include "features/templates/TemplateResponseSection.h"
#include "widgets/detail_kit/TextController.h"
#include "features/transcript/ChaptersSection.h"
#include "features/transcript/TranscriptSection.h"
#include "TestPaths.h"

#include <QFile>
#include <QJsonDocument>

#include "CountingMediaFactory.h"
#include "features/detail/PlayerManagerAdapter.h"
#include "features/player/MediaPlayer.h"
#include "features/player/MediaPlayerState.h"
#include "features/player/QtVideoController.h"
#include "features/player/TranscodingService.h"
#include "features/player/VideoPlayerManager.h"
#include "features/player/VideoPlayerWidget.h"
#include "features/transcript/ChapterRow.h"
#include "features/transcript/LazyRows.h"
#include "features/transcript/SegmentItem.h"
#include "widgets/ClipboardWriter.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QLabel>

#include <gtest/gtest.h>

using app::MediaPlayerState;

namespace detailtest {
namespace {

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

TEST_F(DetailInLayout, AtWindowWidthsThePromptBoxAndTheMenusShowEveryGlyphAndWholeTexts) {
  // A video, so that the prompt box's menu holds its switches.
  QJsonObject video = seedFile("file_1", "2024-03-08T10:00:00Z", "Design review");
  video["streams"] = QJsonArray{"audio", "video"};
  putState(QJsonObject{{"files", QJsonArray{video}}});
  run(world.library.fetchFiles(kTeam, "recents"));
  // The prompt box as the program gives it; German names the output language in its menu.
  promptInput = [this](const app::DocumentGenerationInputSlot::Args& args, QWidget* parent) -> QWidget* {
    app::DocumentGenerationInput::Services services;
    services.provider = args.provider ? args.provider : &selectedVideo;
    services.loadOutputLanguage = []() -> QCoro::Task<QString> { co_return QStringLiteral("de"); };
    services.saveOutputLanguage = [](QString) -> QCoro::Task<bool> { co_return true; };
    return new app::DocumentGenerationInput(args, std::move(services), parent);
  };
  // The recording chat with a microphone, as the start-up makes it.
  app::DictationProvider::Services noRecorder;
  noRecorder.makeRecorder = [] { return std::unique_ptr<app::DictationRecorder>(); };
  app::DictationProvider dictation(std::move(noRecorder));
  chat = [this, &dictation](QWidget* parent) -> app::DetailChat* {
    app::ChatInterfaceView::Deps deps;
    deps.selected = &selectedVideo;
    deps.dictation = &dictation;
    return new app::RecordingChatPage(std::move(deps), {.api = &api()}, parent);
  };
  // The screen and its chat go before the microphone holder they use.
  struct Uninstall {
    QPointer<QWidget>& window;
    ~Uninstall() {
      delete window.data();
      testsupport::drainEvents();
    }
  } uninstall{window};
  clickRow("file_1");
  ASSERT_TRUE(detailsOf("file_1"));
  const auto menuFaults = [](QMenu* menu, QPoint at) {
    menu->popup(at);
    testsupport::drainEvents();
    const QStringList faults = testsupport::menuTextFaults(menu);
    menu->close();
    delete menu;
    return faults;
  };
  for (const QSize size : {QSize(768, 600), QSize(1200, 800)}) {
    for (const bool chipsOn : {false, true}) {
      SCOPED_TRACE(QStringLiteral("%1 px, chips %2").arg(size.width()).arg(chipsOn ? "on" : "off").toStdString());
      window->resize(size);
      layout->setGeometry(window->rect());
      testsupport::drainEvents();
      auto* box = window->findChild<app::DocumentGenerationInput*>();
      ASSERT_NE(box, nullptr);
      ASSERT_TRUE(testsupport::waitUntil([&] { return box->outputLanguage().has_value(); }));
      ASSERT_TRUE(app::DocumentGenerationInput::hasVideo(selectedVideo.file()));
      if (box->videoAnalyzer() != chipsOn) box->handleVideoModeToggle();
      if (box->sceneDetection() != chipsOn) box->handleSceneDetectionToggle();
      testsupport::drainEvents();
      ASSERT_TRUE(box->isVisibleTo(window));
      EXPECT_EQ(testsupport::textFaults(box).join("\n").toStdString(), "");
      // The whole window, and again with the chat open beside (1200) or over (768) the screen.
      EXPECT_EQ(testsupport::textFaults(window).join("\n").toStdString(), "");
      if (shown()->isChatCollapsed()) shown()->toggleChat();
      testsupport::drainEvents();
      advance(400ms);
      ASSERT_NE(window->findChild<app::ChatField*>(), nullptr);
      EXPECT_TRUE(window->findChild<app::ChatField*>()->isVisibleTo(window));
      EXPECT_EQ(testsupport::textFaults(window).join("\n").toStdString(), "");
      EXPECT_EQ(
          menuFaults(box->buildSettingsMenu(), box->mapToGlobal(QPoint(0, box->height()))).join("\n").toStdString(),
          "");
      const QModelIndex row = list()->indexOfKey("fileRow_file_1");
      QMenu* rowMenu = list()->buildContextMenu(row);
      ASSERT_NE(rowMenu, nullptr);
      EXPECT_EQ(menuFaults(rowMenu, list()->viewport()->mapToGlobal(list()->visualRect(row).center()))
                    .join("\n")
                    .toStdString(),
                "");
    }
  }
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

// A link that is always up.
struct WiredLink : app::Connectivity {
  QList<app::ConnectivityKind> checkConnectivity() override { return {app::ConnectivityKind::wifi}; }
};

// A picture picker that is never asked.
struct NoPictures : app::ImagePicker {
  QCoro::Task<std::optional<QByteArray>> pick(Source, QWidget*) override { co_return std::nullopt; }
  bool hasCamera() const override { return false; }
};

// The root navigator the link navigator drives, shown, over the fixture's
// holders; the registry it reads carries the test's own clients: the
// API client, browser and save dialog the screens use, and a network watch
// over a client of its own (the app-wide one keeps the clock it first saw,
// which a test's virtual clock does not outlive).
struct ShownRoutes {
  ShownRoutes(app::LibraryProvider& library, app::SelectedVideoProvider& selected, app::SettingsProvider& settings,
              app::ApiClient& api, app::UrlLauncher& browser, app::FileSharer& sharer, app::Preferences& preferences)
      : services{api,
                 preferences,
                 app::AnalyticsService::instance(),
                 app::RemoteConfigService::instance(),
                 network,
                 browser,
                 relay,
                 sharer,
                 pictures} {
    registry.services = &services;
    registry.library = &library;
    registry.selectedVideo = &selected;
    registry.settings = &settings;
    navigator.resize(1000, 700);
    navigator.show();
    testsupport::drainEvents();
  }
  WiredLink link;
  app::ApiClient watched;
  app::NetworkStatusService network{watched, link, QString()};
  app::AuthCallbackRelay relay;
  NoPictures pictures;
  app::AppServices services;
  app::AppProviders registry;
  app::AppNavigator navigator{[] { return new QWidget; }, {}, nullptr};
};

TEST_F(DetailInLayout, ANotificationTapPushesTheScreenAsARoute) {
  ShownRoutes routes(world.library, selectedVideo, world.settings, api(), browser, sharer, *prefs.store);
  app::AppProviders& registry = routes.registry;
  app::AppNavigator& navigator = routes.navigator;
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

// The pages of a recording the shell opens use start-up's clients: a web
// link in a template result opens in the browser the registry carries.
TEST_F(DetailInLayout, ALinkInTheResultOfARecordingTheShellOpensGoesToStartUpsBrowser) {
  ShownRoutes routes(world.library, selectedVideo, world.settings, api(), browser, sharer, *prefs.store);
  app::AppLinkNavigator links(routes.registry);
  links.pushRecording("file_0");
  testsupport::drainEvents();
  auto* screen = qobject_cast<SelectedVideoScreen*>(routes.navigator.topPage());
  ASSERT_NE(screen, nullptr);
  auto* pages = qobject_cast<app::TranscriptSectionWidget*>(screen->section());
  ASSERT_NE(pages, nullptr);
  pages->result()->handleLink(QStringLiteral("https://example.test/notes"));
  EXPECT_EQ(browser.opened, QList<QUrl>{QUrl(QStringLiteral("https://example.test/notes"))});
}

// A flood of recording links through the real navigator and screens: one
// recording screen at a time, the last link's; the ones before are gone with
// their players, so the flood holds no more than one.
TEST_F(DetailInLayout, AFloodOfRecordingLinksKeepsOneScreenTheLastOnes) {
  ShownRoutes routes(world.library, selectedVideo, world.settings, api(), browser, sharer, *prefs.store);
  app::AppProviders& registry = routes.registry;
  app::AppNavigator& navigator = routes.navigator;
  const int depth = navigator.depth();
  app::AppLinkNavigator links(registry);
  std::vector<QPointer<SelectedVideoScreen>> opened;
  for (int i = 0; i < 30; ++i) {
    const QString id = i % 2 ? QStringLiteral("file_%1").arg(i % 3) : QStringLiteral("file_unlisted_%1").arg(i);
    links.pushRecording(id);
    auto* top = qobject_cast<SelectedVideoScreen*>(navigator.topPage());
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->args().fileId, id);
    opened.emplace_back(top);
    testsupport::drainEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(navigator.depth(), depth + 1) << "link " << i;
    const auto alive = std::count_if(opened.begin(), opened.end(), [](const auto& s) { return !s.isNull(); });
    EXPECT_EQ(alive, 1) << "link " << i;
  }
  EXPECT_EQ(qobject_cast<SelectedVideoScreen*>(navigator.topPage())->args().fileId, "file_2");
  ASSERT_TRUE(detailsOf("file_2"));
}

// Signed in, the initial data loaded: links act at once.
class LoadedSession : public app::LinkSession {
 public:
  app::RequestStatus status() const override { return app::RequestStatus::succeeded; }
  bool hasSession() const override { return true; }
  void setDeepLinkProcessing(bool) override {}
};

// The import dialogs alive, once the ones closed are gone.
std::vector<app::CloneShareScreen*> cloneShareDialogs() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  std::vector<app::CloneShareScreen*> dialogs;
  for (QWidget* widget : QApplication::allWidgets()) {
    if (auto* dialog = qobject_cast<app::CloneShareScreen*>(widget)) dialogs.push_back(dialog);
  }
  return dialogs;
}

// A flood of clone-share links through the real router, link navigator,
// import dialog and recording screens, against the service: imports that
// succeed (each opening the recording), fail (a dialog that waits for Done)
// or are still running when the next link comes. One dialog at a time, the
// latest link's, and one recording screen at most.
TEST_F(DetailInLayout, AFloodOfCloneShareLinksKeepsOneDialogAndOneRecordingScreen) {
  ShownRoutes routes(world.library, selectedVideo, world.settings, api(), browser, sharer, *prefs.store);
  // The dialog imports on the app-wide client, as the app's does.
  app::AppServices services = app::AppServices::process();
  routes.registry.services = &services;
  app::AppNavigator& navigator = routes.navigator;
  const int depth = navigator.depth();
  app::AppLinkNavigator links(routes.registry);
  LoadedSession session;
  app::AuthCallbackRelay relay;
  app::DeepLinkRouter router(session, links, relay);
  run(app::ApiClient::instance().saveToken(QStringLiteral("demo-token")));
  struct SignOut {
    ~SignOut() { QCoro::waitFor(app::ApiClient::instance().clearToken()); }
  } signOut;
  constexpr int kLinks = 30;
  for (int i = 0; i < kLinks; ++i) {
    testsupport::ScriptedFault fault;
    fault.method = "POST";
    fault.path = QStringLiteral("/v2/clone-share/flood-%1").arg(i);
    fault.times = 1;
    if (i % 3 == 1) fault.status = 500;     // fails: the dialog waits for Done
    if (i % 3 == 2) fault.delayMs = 400;    // still importing when the next link comes
    if (i % 3 != 0) service().scriptFault(fault);
  }
  std::vector<QPointer<QWidget>> recordings;
  for (int i = 0; i < kLinks; ++i) {
    SCOPED_TRACE("link " + std::to_string(i));
    router.handleRunningLink(QStringLiteral("vantrel://clone-share?shareToken=flood-%1").arg(i));
    advance(1ms);  // the router acts after the next frame
    advance(1ms);
    const std::vector<app::CloneShareScreen*> open = cloneShareDialogs();
    ASSERT_EQ(open.size(), 1u);
    app::CloneShareScreen* dialog = open.front();
    if (i % 3 != 2) {
      ASSERT_TRUE(testsupport::waitUntil([&] { return !dialog->isLoading(); }, 10000));
      if (i % 3 == 0) {
        // The success closes its dialog and opens the imported recording.
        advance(std::chrono::milliseconds(app::CloneShareScreen::kDismissDelayMs + 100));
        EXPECT_TRUE(cloneShareDialogs().empty());
        auto* top = qobject_cast<SelectedVideoScreen*>(navigator.topPage());
        ASSERT_NE(top, nullptr);
        recordings.emplace_back(top);
      }
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_LE(cloneShareDialogs().size(), 1u);
    EXPECT_LE(navigator.depth(), depth + 1);
    EXPECT_LE(std::count_if(recordings.begin(), recordings.end(), [](const auto& r) { return !r.isNull(); }), 1);
  }
  // The last link's import (a slow one) ends in its recording, alone.
  ASSERT_EQ(cloneShareDialogs().size(), 1u);
  app::CloneShareScreen* last = cloneShareDialogs().front();
  ASSERT_TRUE(testsupport::waitUntil([&] { return !last->isLoading(); }, 10000));
  advance(std::chrono::milliseconds(app::CloneShareScreen::kDismissDelayMs + 100));
  EXPECT_TRUE(cloneShareDialogs().empty());
  EXPECT_NE(qobject_cast<SelectedVideoScreen*>(navigator.topPage()), nullptr);
  EXPECT_EQ(navigator.depth(), depth + 1);
  EXPECT_EQ(countRequests("POST", "/v2/clone-share/flood-29"), 1);
}

class TakingClipboard : public app::ClipboardWriter {
 public:
  TakingClipboard() { setCurrent(this); }
  ~TakingClipboard() override { setCurrent(nullptr); }
  bool writeRich(const app::RichClipboardItem& item) override {
    copies << item.plainText;
    return true;
  }
  void writeText(const QString& text) override { copies << text; }
  QStringList copies;
};

// The same screen on Qt's real media player (the back end QT_MEDIA_BACKEND
// names) playing an MP4, an M4A and an MKV of the fake service; skipped with
// a message where no media back end or audio sink exists.
class RealPlayerDetail : public DetailInLayout {
 protected:
  void SetUp() override {
    QMediaPlayer probe;
    if (!probe.isAvailable()) GTEST_SKIP() << "no media back end (" << qgetenv("QT_MEDIA_BACKEND").constData() << ")";
    if (QMediaDevices::audioOutputs().isEmpty()) GTEST_SKIP() << "no audio sink";
    QStandardPaths::setTestModeEnabled(true);
    DetailInLayout::SetUp();
    QJsonArray files;
    const QStringList mimes{"video/mp4", "audio/mp4", "video/x-matroska"};
    for (int i = 0; i < mimes.size(); ++i) {
      QJsonObject f = seedFile(QStringLiteral("file_%1").arg(i), QStringLiteral("2024-03-0%1T10:00:00Z").arg(9 - i),
                               QStringList{"Video", "Voice memo", "Matroska"}[i]);
      f["mimeType"] = mimes[i];
      if (i != 1) f["thumbnailUrl"] = service().rootUrl().toString() + "/__thumbs/" + f["id"].toString() + "/1.jpg";
      files.append(f);
    }
    putState(QJsonObject{{"files", files}});
    run(world.library.fetchFiles(kTeam, "recents"));
    testsupport::drainEvents();
  }
  void TearDown() override {
    delete window.data();
    // Their timers are on this test's virtual clock: the next test starts without them.
    app::PlayerRetirement::finishAll();
    DetailInLayout::TearDown();
  }
  SelectedVideoScreen* screen() const { return shown(); }
  app::VideoPlayerManager& manager() const {
    return static_cast<app::PlayerManagerAdapter&>(screen()->player()).manager();
  }
  MediaPlayerState* playerState() const {
    auto* view = static_cast<app::PlayerAreaView*>(screen()->playerView());
    return view->area()->mediaPlayer() ? &view->area()->mediaPlayer()->state() : nullptr;
  }
  app::TranscriptSectionWidget* pages() const { return static_cast<app::TranscriptSectionWidget*>(screen()->section()); }
  qint64 positionMs() const { return manager().positionNotifier().value().count() / 1000; }
  bool plays(qint64 beyondMs = 300) {
    return testsupport::waitUntil([&] { return positionMs() > beyondMs || (playerState() && playerState()->hasError()); },
                                  30000) &&
           !playerState()->hasError();
  }
  QString error() const { return playerState() ? playerState()->displayedErrorMessage() : QStringLiteral("no player"); }

  // This process's streams on the test sound server: how many there are, and how many sound (neither corked nor muted).
  struct Streams {
    int open = 0;
    int sounding = 0;
  };
  static Streams ourStreams() {
    QProcess pactl;
    pactl.start("pactl", {"list", "sink-inputs"});
    pactl.waitForFinished(10000);
    const QString pid = QStringLiteral("application.process.id = \"%1\"").arg(QCoreApplication::applicationPid());
    Streams streams;
    for (const QString& input : QString::fromUtf8(pactl.readAllStandardOutput()).split("Sink Input #")) {
      if (!input.contains(pid)) continue;
      ++streams.open;
      if (!input.contains("Corked: yes") && !input.contains("Mute: yes")) ++streams.sounding;
    }
    return streams;
  }
  void closeScreen() {
    QTest::mouseClick(reinterpret_cast<QWidget*>(screen()->toolbar()->closeButton()), Qt::LeftButton);
    testsupport::drainEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // Each retired player goes on its own thread, in real time.
  static bool retiredPlayersGo() {
    return testsupport::waitUntil([] { return app::PlayerRetirement::count() == 0; }, 10000);
  }

  testsupport::CountingMediaFactory factory;
};

TEST_F(RealPlayerDetail, EachKindPlaysOnOnePlayerAndTheTranscriptFollowsIt) {
  struct Case {
    const char* id;
    const char* name;
    int controllers;  // made for one open
    bool audio;
  };
  const std::vector<Case> cases{
      {"file_0", "mp4", 1, false},
      {"file_1", "m4a", 0, true},
      {"file_2", "mkv, played by the manager's controller", 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    factory.controllers.clear();
    clickRow(c.id);
    ASSERT_NE(screen(), nullptr);
    ASSERT_TRUE(plays()) << error().toStdString();
    EXPECT_EQ(factory.controllers.size(), c.controllers) << "one player per open";
    EXPECT_EQ(screen()->isAudioRecording(), c.audio);
    EXPECT_FALSE(log.has("Starting MKV transcoding")) << "nothing is converted when the manager plays";
    EXPECT_FALSE(app::TranscodingService::instance().isBusy());
    if (!c.audio) EXPECT_EQ(playerState()->videoController(), manager().videoController());
    // With VANTREL_DETAIL_SHOTS set: the screen while it plays, to be looked at.
    if (!c.audio) shoot(window, QStringLiteral("playing_%1").arg(c.id), {QSize(1200, 800), QSize(768, 600)});
    if (!c.audio) {
      // Narrowed, the player area shrinks into its slot (the 1.01 scale aside) at once.
      for (const QSize size : {QSize(1200, 800), QSize(768, 600)}) {
        window->resize(size);
        layout->setGeometry(window->rect());
        testsupport::drainEvents();
      }
      auto* view = static_cast<app::PlayerAreaView*>(screen()->playerView());
      EXPECT_NEAR(view->area()->height(), view->height(), view->height() * 0.02 + 1)
          << "slot " << view->height() << ", area " << view->area()->height();
    }

    // The first segment spans the clip: it is marked while it plays.
    app::TranscriptSection* transcript = pages()->transcript();
    ASSERT_TRUE(testsupport::waitUntil([&] { return transcript->activeSegmentId() == 0; }, 10000));
    // A word's link seeks the player.
    auto* row = transcript->rowAt(0);
    ASSERT_NE(row, nullptr);
    const int seeks = log.count("Seeking to");
    emit row->body()->linkActivated(QStringLiteral("1500"));
    EXPECT_EQ(log.count("Seeking to"), seeks + 1);
    ASSERT_TRUE(testsupport::waitUntil([&] { return positionMs() >= 1400 || positionMs() < 300; }, 10000))
        << "position " << positionMs();
  }
}

TEST_F(RealPlayerDetail, TicksKeepTheRowsAndAChapterLongPressCopiesWhilePlaying) {
  TakingClipboard clipboard;
  clickRow("file_0");
  ASSERT_TRUE(plays(100)) << error().toStdString();
  app::TranscriptSection* transcript = pages()->transcript();
  const QList<QWidget*> rows = transcript->rows()->madeRows();
  ASSERT_FALSE(rows.isEmpty());
  QList<int> tops;
  for (QWidget* r : rows) tops << r->y();
  const qint64 from = positionMs();
  ASSERT_TRUE(testsupport::waitUntil([&] { return positionMs() > from + 300; }, 10000));
  EXPECT_EQ(transcript->rows()->madeRows(), rows) << "the same row widgets after ticks";
  QList<int> topsAfter;
  for (QWidget* r : transcript->rows()->madeRows()) topsAfter << r->y();
  EXPECT_EQ(topsAfter, tops) << "no row moved";

  screen()->handleTabSelection(1);
  testsupport::drainEvents();
  app::ChaptersSection* chapters = pages()->chapters();
  ASSERT_FALSE(chapters->rows().isEmpty());
  app::ChapterRow* row = chapters->rows().first();
  QWidget* title = row->title();
  QTest::mousePress(title, Qt::LeftButton, {}, title->rect().center());
  // Playback goes on under the press.
  const qint64 pressedAt = positionMs();
  ASSERT_TRUE(testsupport::waitUntil([&] { return positionMs() > pressedAt + 200 || positionMs() < pressedAt; }, 10000));
  time.clock.advance(std::chrono::milliseconds(app::ChapterRow::kLongPressMs));
  testsupport::drainEvents();
  EXPECT_EQ(chapters->rows().first(), row) << "the pressed row is still there";
  EXPECT_EQ(clipboard.copies.size(), 1) << "the long press copied the chapter";
  QTest::mouseRelease(title, Qt::LeftButton, {}, title->rect().center());
}

// A closed or replaced screen's player (a video's or an audio's) goes quiet
// at once and is gone once it settled; the next open plays on a stream of
// its own.
TEST_F(RealPlayerDetail, AClosedOrReplacedPlayerFallsSilentAtOnceAndLeavesNoStream) {
  ASSERT_EQ(ourStreams().open, 0) << "no stream of ours before the first open";
  const QStringList rounds{"file_0", "file_1", "file_0", "file_1", "file_0"};
  for (const QString& id : rounds) {
    SCOPED_TRACE(id.toStdString());
    clickRow(id);
    ASSERT_TRUE(plays()) << error().toStdString();
    // The 2 s clip can be at its end by then (its player ends on its own
    // thread while this one waits for pactl): from its start again, so that
    // the sound server is asked while it plays.
    manager().seekTo(std::chrono::milliseconds(0));
    ASSERT_TRUE(testsupport::waitUntil([] { return ourStreams().sounding == 1; }, 10000))
        << "the playing screen sounds (" << ourStreams().open << " open)";
    closeScreen();
    // Its teardown runs on the player's own thread (going or already gone),
    // and it is silent before any timer of the app has run.
    EXPECT_LE(app::PlayerRetirement::count(), 1) << "the closed screen's player is retired";
    EXPECT_TRUE(testsupport::waitUntil([] { return ourStreams().sounding == 0; }, 5000))
        << "the closed screen still sounds";
    EXPECT_TRUE(retiredPlayersGo()) << app::PlayerRetirement::count() << " players still retiring";
    EXPECT_TRUE(testsupport::waitUntil([] { return ourStreams().open == 0; }, 10000))
        << ourStreams().open << " streams left after the close";
  }

  // Opens in a row, each replacing the one before while it plays: the retired
  // ones are bounded and silent, and only the last one sounds.
  const QStringList opens{"file_0", "file_2", "file_1", "file_0", "file_2", "file_1", "file_0", "file_2", "file_0"};
  for (const QString& id : opens) {
    SCOPED_TRACE(id.toStdString());
    clickRow(id);
    ASSERT_TRUE(plays(100)) << error().toStdString();
    EXPECT_LE(app::PlayerRetirement::count(), app::PlayerRetirement::kMaxRetiring);
  }
  EXPECT_TRUE(testsupport::waitUntil([] { return ourStreams().sounding == 1; }, 10000))
      << ourStreams().sounding << " streams sound, " << ourStreams().open << " open";
  closeScreen();
  EXPECT_TRUE(retiredPlayersGo()) << app::PlayerRetirement::count() << " players still retiring";
  EXPECT_TRUE(testsupport::waitUntil([] { return ourStreams().open == 0; }, 10000))
      << ourStreams().open << " streams left after the flood";
}

TEST_F(RealPlayerDetail, TryAgainAfterAMediaFailurePlays) {
  testsupport::ScriptedFault broken;
  broken.method = "GET";
  broken.pathPrefix = "/__media/";
  broken.status = 500;
  service().scriptFault(broken);
  clickRow("file_0");
  ASSERT_TRUE(testsupport::waitUntil([&] { return playerState() && playerState()->form() == MediaPlayerState::Form::error; },
                                     40000));
  service().clearFaults();
  auto* retry = screen()->playerView()->findChild<QPushButton*>("tryAgainButton");
  ASSERT_NE(retry, nullptr);
  ASSERT_TRUE(testsupport::waitUntil([&] { return retry->isVisible(); }, 5000));
  QTest::mouseClick(retry, Qt::LeftButton);
  ASSERT_TRUE(plays()) << error().toStdString();
  EXPECT_EQ(playerState()->form(), MediaPlayerState::Form::video);
}

}  // namespace
}  // namespace detailtest
