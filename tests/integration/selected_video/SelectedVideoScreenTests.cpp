/*
 * Runs the whole detail screen over a real provider, library and test service, with the video
 * player and the chat column replaced by fakes. open builds the screen, which clears the shared
 * provider, fills it from an initial file or the service, and prepares the player; loaded waits
 * until that has settled. Delays such as the second seek run on a virtual clock, so tests move
 * them on with advance. What the player was asked to do is read from FakePlayer's static records,
 * and the provider's states from steps.
 */
#include "LibraryServiceTest.h"
#include "RecordingBrowser.h"
#include "RecordingSharer.h"
#include "TestWait.h"

#include "features/detail/ChipBar.h"
#include "features/detail/DetailScreenSlots.h"
#include "features/detail/MacOsFloatingControls.h"
#include "features/detail/MacOsVideoToolbar.h"
#include "features/detail/SelectedVideoScreen.h"
#include "features/detail/TranscriptSectionWidget.h"
#include "features/templates/TemplateResponseSection.h"
#include "features/library/LibraryProvider.h"
#include "features/library/desktop/ResizeHandle.h"
#include "features/selected_video/SelectedVideoProvider.h"
#include "services/Preferences.h"
#include "widgets/DialogRoute.h"

#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QLineEdit>

#include <gtest/gtest.h>

using app::SelectedVideoScreen;
using namespace librarytest;
using namespace std::chrono_literals;

namespace {

constexpr const char* kFile = "file_a1c4e8f0";

// Records what the screen asks of its player.
class FakePlayer : public app::DetailPlayer {
 public:
  explicit FakePlayer(Callbacks callbacks) : callbacks_(std::move(callbacks)) { ++created; }
  // A url ending in .m4a makes an audio recording, which is collapsed from the start and gets no
  // ready callback. For a video the callback runs inside this call, after changed, so the screen
  // hears that the player is ready before the call returns.
  void initializeController(const QString& url, const QString&) override {
    urls << url;
    audio_ = url.endsWith(".m4a");
    if (audio_) collapsed_ = true;
    emit changed();
    if (!audio_ && callbacks_.onControllerReady) callbacks_.onControllerReady();
  }
  void setPlayerCollapsed(bool c) override {
    if (audio_ && !c) return;
    collapsed_ = c;
    emit changed();
  }
  // Completes without suspending, and notes the app clock's time next to the position so that
  // tests can measure the gap between two seeks.
  QCoro::Task<> seekTo(qint64 ms) override {
    seeks.push_back({app::Clock::current().now().toMSecsSinceEpoch(), ms});
    co_return;
  }
  void dispose() override { ++disposed; }
  bool isAudioOnly() const override { return audio_; }
  bool isCollapsed() const override { return collapsed_; }
  bool isFullScreen() const override { return false; }
  // For a video this turns true with the first url in the list, which the instances share.
  bool hasVideoController() const override { return !audio_ && !urls.isEmpty(); }
  double aspectRatio() const override { return 16.0 / 9.0; }

  // Static because the screen creates the player through a factory and disposes of it; the records
  // can still be read after the screen is gone. SetUp resets them before each test.
  static inline int created = 0;
  static inline int disposed = 0;
  static inline QStringList urls;
  static inline std::vector<std::pair<qint64, qint64>> seeks;  // (when, position ms)

 private:
  Callbacks callbacks_;
  bool audio_ = false;
  bool collapsed_ = false;
};

// The fake player's area and a chat column nobody here reads.
class PlainPlayerView : public app::DetailPlayerView {
 public:
  using DetailPlayerView::DetailPlayerView;
  void setProps(const app::DetailPlayerViewProps&) override {}
};
class PlainChat : public app::DetailChat {
 public:
  using DetailChat::DetailChat;
  void setProps(const app::DetailChatProps&) override {}
};

class SelectedVideoScreenTest : public LibraryServiceTest {
 protected:
  void SetUp() override {
    LibraryServiceTest::SetUp();
    FakePlayer::created = FakePlayer::disposed = 0;
    FakePlayer::urls.clear();
    FakePlayer::seeks.clear();
    // Replaces four slots and leaves the pages that withPlayerAndPages put in, so the transcript
    // and template pages are the real ones.
    parts.player = [](app::DetailPlayer::Callbacks c) -> std::unique_ptr<app::DetailPlayer> {
      return std::make_unique<FakePlayer>(std::move(c));
    };
    parts.playerView = [](app::DetailPlayer&, app::LibraryProvider*, app::SelectedVideoProvider*,
                          QWidget* parent) -> app::DetailPlayerView* { return new PlainPlayerView(parent); };
    parts.chat = [](QWidget* parent) -> app::DetailChat* { return new PlainChat(parent); };
    parts.shareSheet = [](QWidget*, const QString&) {};
    QObject::connect(&provider, &app::SelectedVideoProvider::changed, [this] {
      steps.push_back({provider.status(), provider.file().has_value(), provider.isLoading()});
    });
    window.resize(1000, 700);
    window.show();
  }
  void TearDown() override {
    // Deleted here and not left to window: steps is destroyed before window, and a changed signal
    // sent while the screen goes away would still write to it. A test that deleted the screen
    // itself leaves null, which delete accepts.
    delete screen.data();
    testsupport::drainEvents();
    LibraryServiceTest::TearDown();
  }
  // Returns before the screen has touched the provider; wait with loaded before checking its
  // content. The Args are the file id, an optional initial file, an optional time stamp in seconds
  // and the desktop flag.
  SelectedVideoScreen* open(SelectedVideoScreen::Args args, QSize size = {1000, 700}) {
    screen = new SelectedVideoScreen(std::move(args), {provider, library, parts, *prefs.store, api()}, &window);
    screen->resize(size);
    screen->show();
    return screen;
  }
  // The steps check matters when the provider already holds a file: without it the wait would end
  // before the new screen has begun.
  bool loaded() {
    return testsupport::waitUntil([&] { return provider.file() && !provider.isLoading() && !steps.empty(); });
  }
  // Fires the timers due within ms of virtual time, then runs the events they posted.
  void advance(std::chrono::milliseconds ms) {
    time.clock.advance(ms);
    testsupport::drainEvents();
  }
  static app::File video(const QString& url = "https://cdn.test/v.mp4") {
    app::File f;
    f.id = kFile;
    f.name = "Weekly product sync";
    f.url = url;
    f.thumbUrl = "https://cdn.test/t.jpg";
    return f;
  }
  // The cast holds because SetUp leaves the section as withPlayerAndPages made it.
  app::TranscriptSectionWidget* section() const { return static_cast<app::TranscriptSectionWidget*>(screen->section()); }

  // Declared first, so it outlives the provider, the library and the window below.
  VirtualTime time;
  testsupport::RecordingBrowser browser;
  testsupport::RecordingSharer sharer;
  // The program's pages with a fake player.
  app::DetailScreenSlots parts = app::DetailScreenSlots::withPlayerAndPages({api(), browser, sharer});
  app::SelectedVideoProvider provider{&api()};
  app::LibraryProvider library{app::Preferences::shared(), &api()};
  QWidget window;
  QPointer<SelectedVideoScreen> screen;
  struct Step {
    app::RequestStatus status;
    bool file;
    bool loading;
    friend bool operator==(const Step&, const Step&) = default;
  };
  std::vector<Step> steps;
};

using S = app::RequestStatus;

TEST_F(SelectedVideoScreenTest, StartsWithTheInitialFileAndPreparesThePlayerOnce) {
  provider.setFile(video("https://cdn.test/old.mp4"));  // the previous recording
  // setFile above has already signalled; dropping that step leaves just what the screen causes.
  steps.clear();
  open({kFile, video(), 30, true});
  EXPECT_TRUE(steps.empty()) << "nothing happens before the first frame";
  ASSERT_TRUE(loaded());
  // The old recording is cleared first, then the initial file is shown without loading, then the
  // details are fetched behind it. The end of that fetch adds a further step, hence at least four.
  ASSERT_GE(steps.size(), 4u);
  EXPECT_EQ(steps[0], (Step{S::idle, false, false})) << "cleanupAll";
  EXPECT_EQ(steps[1], (Step{S::succeeded, true, false})) << "setFile";
  EXPECT_EQ(steps[2], (Step{S::succeeded, true, true})) << "getFile";
  EXPECT_EQ(FakePlayer::urls, QStringList{"https://cdn.test/v.mp4"}) << "prepared from the initial file, not again";
  ASSERT_EQ(FakePlayer::seeks.size(), 1u);
  EXPECT_EQ(FakePlayer::seeks[0].second, 30000);
  const qint64 firstAt = FakePlayer::seeks[0].first;
  // The time stamp of 30 s becomes 30000 ms and is sought twice: once when the player is ready and
  // again exactly 200 ms later. 199 ms is still too early, and one more sets it off.
  advance(199ms);
  EXPECT_EQ(FakePlayer::seeks.size(), 1u);
  advance(1ms);
  ASSERT_EQ(FakePlayer::seeks.size(), 2u);
  EXPECT_EQ(FakePlayer::seeks[1], (std::pair<qint64, qint64>{firstAt + 200, 30000}));
}

TEST_F(SelectedVideoScreenTest, WithoutAnInitialFileThePlayerWaitsForTheDetails) {
  struct Case {
    const char* name;
    QJsonValue thumbnail;
    std::optional<qint64> timestamp;
    int seeks;
  };
  // seeks counts both attempts, so it is 2 or 0: the first when the player is ready and the repeat
  // 200 ms later, inside the 300 ms advanced below.
  const std::vector<Case> cases{
      {"a video seeks", "https://cdn.test/t.jpg", 12, 2},
      {"no time stamp: no seek", "https://cdn.test/t.jpg", std::nullopt, 0},
      {"a zero time stamp: no seek", "https://cdn.test/t.jpg", 0, 0},
      {"no thumbnail yet: still a video that seeks", QJsonValue::Null, 12, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QJsonObject f = seedFile(kFile, "2024-03-04T10:00:00Z", "Weekly product sync");
    f["thumbnailUrl"] = c.thumbnail;
    putState(QJsonObject{{"files", QJsonArray{f}}});
    FakePlayer::urls.clear();
    FakePlayer::seeks.clear();
    // The provider still holds the last case's file, so without this loaded would return at once.
    steps.clear();
    delete screen.data();
    open({kFile, std::nullopt, c.timestamp, true});
    ASSERT_TRUE(loaded());
    ASSERT_EQ(FakePlayer::urls.size(), 1);
    EXPECT_TRUE(FakePlayer::urls[0].contains("/__media/file_a1c4e8f0"));
    advance(300ms);
    EXPECT_EQ(int(FakePlayer::seeks.size()), c.seeks);
    EXPECT_FALSE(screen->isAudioRecording());
  }
}

// A player asked to prepare would have recorded the url first, even an empty one, so an empty list
// proves that it was not asked.
TEST_F(SelectedVideoScreenTest, AnEmptyUrlIsNeverPrepared) {
  open({kFile, video(QString()), 10, true});
  ASSERT_TRUE(loaded());
  EXPECT_TRUE(FakePlayer::urls.isEmpty());
  EXPECT_TRUE(log.has("⚠️ No video URL available"));
}

TEST_F(SelectedVideoScreenTest, TheChatColumnFollowsTheWidthAndTheUser) {
  // Written before open because the screen restores its column from the store.
  prefs.store->setDouble("ask_ai_column_width", 350);
  prefs.store->setBool("ask_ai_column_collapsed", false);
  open({kFile, video(), std::nullopt, true});
  ASSERT_TRUE(loaded());
  EXPECT_DOUBLE_EQ(screen->chatWidth(), 350) << "restored";
  EXPECT_TRUE(screen->showsChatBeside());
  EXPECT_EQ(screen->chat()->width(), 350);

  screen->resize(560, 700);
  testsupport::drainEvents();
  EXPECT_TRUE(screen->isChatCollapsed()) << "collapsed below 600";
  EXPECT_TRUE(screen->isAutoCollapsed());
  EXPECT_FALSE(screen->chat()->isVisible());
  // Widening reopens the column because the narrow width closed it, which isAutoCollapsed
  // remembers. After toggleChat below, the same trip to 560 and back leaves it closed.
  screen->resize(900, 700);
  testsupport::drainEvents();
  EXPECT_FALSE(screen->isChatCollapsed()) << "widened: open again";

  screen->toggleChat();  // the user closes it
  EXPECT_EQ(prefs.store->getBool("ask_ai_column_collapsed"), true);
  screen->resize(560, 700);
  testsupport::drainEvents();
  screen->resize(900, 700);
  testsupport::drainEvents();
  EXPECT_TRUE(screen->isChatCollapsed()) << "one the user collapsed stays closed";

  screen->toggleChat();
  EXPECT_TRUE(screen->column().suppressesHandleHover());
  // handleEntered plays the pointer reaching the handle. It is ignored until the suppression after
  // the toggle has run out, which 300 ms covers.
  screen->column().handleEntered();
  EXPECT_FALSE(screen->column().isHoveringHandle()) << "hover ignored right after the toggle";
  advance(300ms);
  screen->column().handleEntered();
  EXPECT_TRUE(screen->column().isHoveringHandle());
  EXPECT_EQ(prefs.store->getBool("ask_ai_column_collapsed"), false);

  // The handle resizes it and stores the width.
  app::ResizeHandle* handle = screen->chatHandle();
  ASSERT_TRUE(handle->isVisible());
  advance(300ms);  // the column's own move
  const QPoint mid = handle->rect().center();
  QTest::mousePress(handle, Qt::LeftButton, {}, mid);
  // The column is at the right, so dragging its handle 30 pixels left widens it: 350 + 30 = 380.
  QTest::mouseMove(handle, mid - QPoint(30, 0));
  QTest::mouseRelease(handle, Qt::LeftButton, {}, mid - QPoint(30, 0));
  EXPECT_DOUBLE_EQ(screen->chatWidth(), 380);
  EXPECT_EQ(prefs.store->getDouble("ask_ai_column_width"), 380);
  EXPECT_EQ(screen->chat()->width(), 380) << "at once while dragging";
}

TEST_F(SelectedVideoScreenTest, PagesFollowTheChipsAndTheColumn) {
  open({kFile, video(), std::nullopt, true});
  ASSERT_TRUE(loaded());
  // The current tab scrolls to its top.
  auto* transcript = section()->findChild<QScrollArea*>("transcriptList");
  ASSERT_NE(transcript, nullptr);
  // Makes the page taller than its view, so the scroll bar can be set to 500 and the way back to 0
  // is real.
  transcript->widget()->setMinimumHeight(3000);
  testsupport::drainEvents();
  transcript->verticalScrollBar()->setValue(500);
  screen->handleTabSelection(0);
  advance(300ms);
  EXPECT_EQ(transcript->verticalScrollBar()->value(), 0);
  EXPECT_EQ(screen->currentPage(), 0);

  screen->handleTabSelection(1);
  EXPECT_EQ(screen->currentPage(), 1);
  EXPECT_EQ(section()->shownPage(), 1);

  ASSERT_TRUE(screen->isChatCollapsed());
  screen->handleTabSelection(2);
  EXPECT_FALSE(screen->isChatCollapsed()) << "Ask AI opens the column instead";
  EXPECT_EQ(screen->currentPage(), 1);

  // A run started: page 3 with a growing chip.
  screen->onTemplateProcessingStarted("t1", "Action Items");
  EXPECT_EQ(screen->currentPage(), 3);
  EXPECT_EQ(screen->templates().selectedResultKey(), "t1");
  EXPECT_TRUE(screen->animations().growingKeys().contains("t1"));
  EXPECT_TRUE(provider.templatesInFlight().contains("t1"));

  // Returns the key under which the streamed text is held, template_t1_streaming. Completion is
  // then reported with that full key and not with the bare id t1, and the selection must follow.
  const QString streaming = provider.updateStreamingTemplateResponse("t1", "so far", "Action Items");
  screen->onTemplateProcessingCompleted(streaming, provider.postProcess().userPromptResponses.value(streaming));
  EXPECT_EQ(screen->templates().selectedResultKey(), "template_t1_streaming");
  EXPECT_EQ(section()->shownPage(), 3);
  EXPECT_EQ(section()->result()->content(), app::TemplateResponseSection::Content::text) << "the result page shows it";
  EXPECT_EQ(section()->result()->shownText(), "so far");

  // Completing abc with template_abcd listed first selects abc's own result.
  provider.completeTemplateProcessing("abcd", QJsonObject{{"promptTitle", "Other"}});
  // The key template_abcd also begins with template_abc, so a search by prefix could pick the
  // wrong result here.
  provider.completeTemplateProcessing("abc", QJsonObject{{"promptTitle", "Mine"}});
  screen->onTemplateProcessingCompleted("abc", QJsonObject{{"promptTitle", "Mine"}});
  EXPECT_EQ(screen->templates().selectedResultKey(), "template_abc");
  // The response has a promptTitle but no text, so the page shows its empty state.
  EXPECT_EQ(section()->result()->content(), app::TemplateResponseSection::Content::empty);

  screen->onLastTemplateDeleted();
  EXPECT_EQ(screen->currentPage(), 0);
  EXPECT_EQ(screen->templates().selectedResultKey(), std::nullopt);
}

TEST_F(SelectedVideoScreenTest, AskAiOpensTheChatOverlayOutsideTheDesktopLayoutNeverAnEmptyPage) {
  open({kFile, video(), std::nullopt, false}, {520, 700});
  ASSERT_TRUE(loaded());
  screen->handleTabSelection(2);
  EXPECT_EQ(screen->currentPage(), 0) << "page 2 holds no chat on this screen";
  EXPECT_TRUE(screen->showsChatOverlay()) << "narrow: the chat overlays";
  screen->handleTabSelection(2);
  EXPECT_TRUE(screen->showsChatOverlay()) << "a second tap keeps it open";
  EXPECT_EQ(screen->currentPage(), 0);
  advance(300ms);
  // QRect::right() is x + width - 1, so 519 is the right edge of a screen 520 wide.
  EXPECT_EQ(screen->chat()->geometry().right(), 519);
  EXPECT_EQ(screen->chat()->width(), 320);
}

TEST_F(SelectedVideoScreenTest, ToolbarRenamesReachTheServiceAndTheListAndFailuresAreMended) {
  // Loads the list so that the rename has an entry to update there as well.
  run(library.fetchFiles(kTeam, "recents"));
  open({kFile, video(), std::nullopt, true});
  ASSERT_TRUE(loaded());
  app::EditableTitle* title = screen->toolbar()->titleField();
  const auto rename = [&](const QString& text) {
    title->startEditing();
    testsupport::drainEvents();
    title->field()->setText(text);
    // Losing focus commits the edit here, where the header's tests press Return.
    title->field()->clearFocus();
    testsupport::drainEvents();
  };
  const auto posts = [&] {
    int n = 0;
    for (const QJsonValue& r : requestsTo(QStringLiteral("/v2/files/") + kFile)) n += r["method"] == "POST";
    return n;
  };
  rename("   ");
  EXPECT_EQ(posts(), 0) << "blank: no request";
  EXPECT_EQ(title->label()->text(), "Weekly product sync");

  // The toolbar trims: " Renamed sync " is stored as "Renamed sync".
  rename(" Renamed sync ");
  ASSERT_TRUE(testsupport::waitUntil([&] { return provider.file()->name == "Renamed sync"; }));
  EXPECT_EQ(posts(), 1);
  const auto& listed = library.files().data;
  const auto it = std::find_if(listed.begin(), listed.end(), [](const app::File& f) { return f.id == kFile; });
  ASSERT_NE(it, listed.end());
  EXPECT_EQ(it->name, "Renamed sync");

  scriptAnswer("POST", QStringLiteral("/v2/files/") + kFile, 500, QJsonObject{{"message", "down"}});
  rename("Refused");
  // The service can log the request before the field has dealt with the refusal, so the wait needs
  // both conditions.
  ASSERT_TRUE(testsupport::waitUntil([&] { return posts() == 2 && !title->isCommitting(); }));
  testsupport::drainEvents();
  EXPECT_EQ(title->label()->text(), "Renamed sync") << "the field goes back to the stored title";
  EXPECT_EQ(provider.file()->name, "Renamed sync");
}

TEST_F(SelectedVideoScreenTest, ShownAgainAfterAnotherRecordingsScreenItHoldsAndRenamesItsOwn) {
  putState(QJsonObject{{"files", QJsonArray{seedFile(kFile, "2024-03-04T10:00:00Z", "Weekly product sync"),
                                            seedFile("file_b7d2", "2024-03-03T10:00:00Z", "Design review")}}});
  open({kFile, std::nullopt, std::nullopt, true});
  ASSERT_TRUE(loaded());
  // A notification pushes the other recording's screen over this one; both share the holder.
  screen->hide();
  auto* route = new SelectedVideoScreen({"file_b7d2", std::nullopt, std::nullopt, false},
                                        {provider, library, parts, *prefs.store, api()}, &window);
  route->show();
  ASSERT_TRUE(testsupport::waitUntil([&] { return provider.file() && provider.file()->id == "file_b7d2" && !provider.isLoading(); }));
  delete route;
  // The provider was last filled by the other screen. Being shown again makes this one fetch its
  // own file, which must come before a rename, as the provider renames the file it holds.
  screen->show();
  ASSERT_TRUE(testsupport::waitUntil([&] { return provider.file() && provider.file()->id == kFile && !provider.isLoading(); }))
      << "the panel's screen reloads its own recording";
  testsupport::drainEvents();
  EXPECT_EQ(screen->toolbar()->titleField()->label()->text(), "Weekly product sync");
  app::EditableTitle* title = screen->toolbar()->titleField();
  title->startEditing();
  testsupport::drainEvents();
  title->field()->setText("Renamed sync");
  title->field()->clearFocus();
  ASSERT_TRUE(testsupport::waitUntil([&] { return provider.file()->name == "Renamed sync"; }));
  EXPECT_EQ(countRequests("POST", QStringLiteral("/v2/files/") + kFile), 1);
  EXPECT_EQ(countRequests("POST", QStringLiteral("/v2/files/file_b7d2")), 0);
}

TEST_F(SelectedVideoScreenTest, FullScreenShowsTheLayerAndCloseOrEscLeavesIt) {
  open({kFile, video(), std::nullopt, true});
  ASSERT_TRUE(loaded());
  library.setFullScreen(true);
  testsupport::drainEvents();
  EXPECT_TRUE(screen->showsFullScreenLayer());
  EXPECT_FALSE(screen->toolbar()->isVisible());
  ASSERT_TRUE(screen->floatingControls()->isVisible());
  QTest::mouseClick(reinterpret_cast<QWidget*>(screen->floatingControls()->closeButton()), Qt::LeftButton);
  EXPECT_FALSE(library.isFullScreen());
  testsupport::drainEvents();
  EXPECT_FALSE(screen->showsFullScreenLayer());
  EXPECT_TRUE(screen->toolbar()->isVisible());

  library.setFullScreen(true);
  testsupport::drainEvents();
  screen->setFocus();
  QTest::keyClick(screen, Qt::Key_Escape);
  testsupport::drainEvents();
  EXPECT_FALSE(library.isFullScreen()) << "Esc leaves full screen first";

  // Full screen is off by now, so this Esc reaches the next step and clears the selection.
  library.setSelectedFileId(QString(kFile));
  QTest::keyClick(screen, Qt::Key_Escape);
  testsupport::drainEvents();
  EXPECT_EQ(library.selectedFileId(), std::nullopt) << "then closes the recording";
}

TEST_F(SelectedVideoScreenTest, EscUnderAnOpenSheetLeavesTheRecordingOpen) {
  // A sheet over the recording (the share sheet is one) is not a modal dialog
  // box; closing the recording below it would leave the sheet standing alone.
  open({kFile, video(), std::nullopt, true});
  ASSERT_TRUE(loaded());
  library.setSelectedFileId(QString(kFile));
  // Guarded, because the route may be deleted on closing; the assert below shows that Esc on the
  // screen left it standing.
  QPointer<app::DialogRoute> sheet = app::DialogRoute::push(screen, new QLabel(QStringLiteral("sheet")), {});
  testsupport::drainEvents();
  screen->setFocus();
  QTest::keyClick(screen, Qt::Key_Escape);
  testsupport::drainEvents();
  EXPECT_EQ(library.selectedFileId(), std::optional<QString>(kFile));
  ASSERT_TRUE(sheet);
  sheet->close();
  testsupport::drainEvents();
  screen->setFocus();
  QTest::keyClick(screen, Qt::Key_Escape);
  testsupport::drainEvents();
  EXPECT_EQ(library.selectedFileId(), std::nullopt) << "with the sheet gone Esc closes the recording";
}

TEST_F(SelectedVideoScreenTest, NotificationsUpdateTheViewsInPlaceAndClosingLeavesNoTimer) {
  open({kFile, video(), 5, true});
  ASSERT_TRUE(loaded());
  advance(3s);  // the status log and the second seek are behind us
  const int widgets = screen->findChildren<QWidget*>().size();
  // Playback ticks (the manager notifies on each position) rebuild nothing: the same widgets, not new ones of the same count.
  std::vector<QPointer<QWidget>> before;
  for (QWidget* w : screen->findChildren<QWidget*>()) before.emplace_back(w);
  for (int i = 0; i < 10; ++i) emit screen->player().changed();
  testsupport::drainEvents();
  // Guards, not addresses: a row deleted and made again may land at the same address.
  const auto gone = std::count_if(before.begin(), before.end(), [](const QPointer<QWidget>& w) { return w.isNull(); });
  EXPECT_EQ(gone, 0) << "the very widgets of before the ticks";
  EXPECT_EQ(screen->findChildren<QWidget*>().size(), widgets);
  // Ten updates for one id, the first with an empty text since i starts at 0. They must share one
  // chip in each bar, hence two new widgets and not twenty.
  for (int i = 0; i < 10; ++i) provider.updateStreamingTemplateResponse("s", QString(i, 'x'), "Streaming");
  testsupport::drainEvents();
  EXPECT_EQ(screen->findChildren<QWidget*>().size(), widgets + 2) << "only the result chip is new, in the inline and the sticky chip bar";
  // A socket refetch: the service's outputs replace the streamed one, nothing else changes.
  provider.getFile(kFile);
  // getFile has raised isLoading by the time it returns, so this waits for the answer and doesn't
  // end at once.
  ASSERT_TRUE(testsupport::waitUntil([&] { return !provider.isLoading(); }));
  testsupport::drainEvents();
  EXPECT_EQ(screen->findChildren<QWidget*>().size(), widgets);
  // Deleting the screen must dispose of the player once and stop its timers; a timer left on the
  // virtual clock would show in pendingTimers.
  delete screen.data();
  testsupport::drainEvents();
  EXPECT_EQ(FakePlayer::disposed, 1);
  EXPECT_EQ(time.clock.pendingTimers(), 0);
}

}  // namespace
