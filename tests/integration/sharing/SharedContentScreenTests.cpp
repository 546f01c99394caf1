/*
 * Tests the screen behind a share link, first its rules as plain functions and then the whole
 * screen against the fake service. A screen test usually scripts the answer for one share id,
 * opens the screen, waits until it has left the loading view and then checks the view, the player,
 * the tabs or the requests sent. The chat is normally replaced by a recorder that keeps what the
 * screen passed to it. Tests with a virtual clock delete the screen before they remove the clock,
 * which is local to them.
 */
#include "LibraryServiceTest.h"
#include "RecordingBrowser.h"
#include "RecordingSharer.h"
#include "GalleryShots.h"
#include "TestWait.h"
#include "../../unit/player/PlayerFakes.h"

#include "features/chat/RecordingChatPage.h"
#include "features/detail/DetailSection.h"
#include "features/detail/TranscriptSectionWidget.h"
#include "features/player/MediaPlayer.h"
#include "features/player/VideoPlayerManager.h"
#include "features/player/VideoPlayerWidget.h"
#include "features/selected_video/SelectedVideoProvider.h"
#include "features/sharing/SharedContentRules.h"
#include "features/sharing/SharedContentScreen.h"
#include "features/sharing/SharedErrorView.h"
#include "features/sharing/SharedMediaMeta.h"
#include "services/FileSystemService.h"
#include "timing/VirtualClock.h"
#include "widgets/CustomToast.h"
#include "widgets/DialogRoute.h"
#include "widgets/DesktopModalTextField.h"

#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QWheelEvent>
#include <QJsonDocument>

#include <gtest/gtest.h>

using app::SharedContentRules;
using app::SharedContentScreen;
using namespace librarytest;

namespace {

constexpr const char* kFile = "file_a1c4e8f0";
// Twelve characters, so it passes the screen's minimum of ten and a request really goes out for
// the scripted answer.
constexpr const char* kScripted = "shr_script01";

// ---- the rules, without a screen ----

TEST(SharedContentRulesTest, ErrorTextsChooseTheMessageAndEachMessageItsView) {
  struct Case {
    const char* error;
    const char* title;
  };
  // The first matching rule wins: "400" before "404", "not found" before "connection".
  const std::vector<Case> cases = {
      {"HTTP 400 Bad Request", "Invalid Link"},
      {"bad request: 404", "Invalid Link"},
      {"Server said 404", "Content Not Found"},
      {"Resource NOT FOUND after connection reset", "Content Not Found"},
      {"403 Forbidden", "Access Denied"},
      {"forbidden", "Access Denied"},
      {"Network unreachable", "Connection Problem"},
      {"Connection refused", "Connection Problem"},
      {"Operation timeout", "Connection Problem"},
      {"type 'String' is not a subtype", "Something Went Wrong"},
      {"", "Something Went Wrong"},
  };
  for (const Case& c : cases) {
    // Two steps are checked through the final title: the raw error becomes a message, and the
    // message chooses the view. Matching ignores case, as "Resource NOT FOUND after connection
    // reset" shows; it also contains "connection" but still ends at "Content Not Found".
    const QString message = SharedContentRules::errorMessageFor(c.error);
    EXPECT_EQ(SharedContentRules::errorView(message).title, c.title) << c.error;
  }
  // The two messages that come from the load itself.
  EXPECT_EQ(SharedContentRules::errorView(SharedContentRules::failedToLoad()).title, "Invalid Link");
  EXPECT_EQ(SharedContentRules::errorView(SharedContentRules::invalidFileData()).title, "Unable to Load Content");
  // The general error icon serves the two general views; the four others have their own.
  EXPECT_EQ(SharedContentRules::errorView(SharedContentRules::invalidFileData()).icon,
            SharedContentRules::errorView("An error occurred while loading the content").icon);
  EXPECT_NE(SharedContentRules::errorView("Access denied").icon, SharedContentRules::errorView("Content not found").icon);
}

TEST(SharedContentRulesTest, MediaUrlAudioRuleAndUnsupportedContainers) {
  const QString base = "http://127.0.0.1:9/v2";
  struct Case {
    const char* name;
    QJsonObject file;
    std::optional<QString> url;
    bool audio;
  };
  const QJsonArray video{"audio", "video"};
  // The file's own URL wins over the stream route built from its id; with neither there is no
  // media. The id is escaped as a single path segment, so "a/../b" becomes "a%2F..%2Fb" and cannot
  // climb out of the route. A missing or empty thumbnail makes the file audio even when it lists a
  // video stream. With a thumbnail, an audio suffix or a lone audio stream still does so, both in
  // any case.
  const std::vector<Case> cases = {
      {"own url", {{"_id", "f1"}, {"url", "https://cdn.test/a.mp4"}, {"thumbUrl", "t.jpg"}, {"streams", video}},
       QString("https://cdn.test/a.mp4"), false},
      {"stream fallback", {{"_id", "f1"}, {"thumbUrl", "t.jpg"}, {"streams", video}}, QString(base + "/files/f1/stream"),
       false},
      {"id is one segment", {{"_id", "a/../b"}, {"thumbUrl", "t.jpg"}}, QString(base + "/files/a%2F..%2Fb/stream"), false},
      {"neither", {{"thumbUrl", "t.jpg"}}, std::nullopt, false},
      {"no thumbnail", {{"_id", "f1"}, {"url", "https://cdn.test/a.mp4"}, {"streams", video}},
       QString("https://cdn.test/a.mp4"), true},
      {"empty thumbnail", {{"url", "https://cdn.test/a.mp4"}, {"thumbUrl", ""}}, QString("https://cdn.test/a.mp4"), true},
      {"audio suffix in capitals", {{"url", "https://cdn.test/A.M4A"}, {"thumbUrl", "t.jpg"}},
       QString("https://cdn.test/A.M4A"), true},
      {"one audio stream", {{"url", "https://cdn.test/a.mp4"}, {"thumbUrl", "t.jpg"}, {"streams", QJsonArray{"AUDIO"}}},
       QString("https://cdn.test/a.mp4"), true},
      {"one video stream", {{"url", "https://cdn.test/a.mp4"}, {"thumbUrl", "t.jpg"}, {"streams", QJsonArray{"video"}}},
       QString("https://cdn.test/a.mp4"), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SharedContentRules::mediaUrl(c.file, base), c.url) << c.name;
    EXPECT_EQ(SharedContentRules::isAudioFile(c.file), c.audio) << c.name;
  }
  for (const char* url : {"https://cdn.test/clip.WEBM", "https://cdn.test/a.avi", "https://cdn.test/a.rmvb"}) {
    ASSERT_TRUE(SharedContentRules::unsupportedFormat(url).has_value()) << url;
    EXPECT_FALSE(SharedContentRules::unsupportedFormat(url)->contains("mobile")) << url;
  }
  // Only the final extension counts, so "webm.mp4" is accepted although its name contains an
  // unsupported format.
  for (const char* url : {"https://cdn.test/a.mp4", "https://cdn.test/a.mkv", "https://cdn.test/webm.mp4"}) {
    EXPECT_FALSE(SharedContentRules::unsupportedFormat(url).has_value()) << url;
  }
}

// The response text is itself a string that should hold JSON, so it can be valid, empty of prompts
// or unreadable independently of the payload around it.
QJsonObject summaryWith(const QString& responseText) {
  return QJsonObject{{"systemPromptResponses",
                      QJsonObject{{"SUMMARY_AND_PROMPTS", QJsonObject{{"responseText", responseText}}}}}};
}

TEST(SharedContentRulesTest, ChatInputsAndTheSuggestionsFallback) {
  const QJsonObject prompt{{"title", "Decisions"}, {"prompt", "What was decided?"}};
  const QJsonObject chatSuggestion{{"title", "Open issues"}, {"prompt", "What is open?"}};
  // Holds deliberate misfits: a message without content, a conversation entry that is no map and a
  // number among the suggestions.
  const QJsonObject chat{{"sessionId", "chs_1"},
                         {"conversation", QJsonArray{QJsonObject{{"role", "user"}, {"content", "Who?"}},
                                                     QJsonObject{{"role", "assistant"}}, "not a map"}},
                         {"suggestions", QJsonArray{chatSuggestion, 7}}};
  struct Case {
    const char* name;
    QJsonObject payload;
    QJsonArray suggestions;
  };
  const QString prompts = QString::fromUtf8(QJsonDocument(QJsonObject{{"prompts", QJsonArray{prompt}}}).toJson());
  const QString none = QString::fromUtf8(QJsonDocument(QJsonObject{{"prompts", QJsonArray{}}}).toJson());
  // An empty prompt list and a missing summary both fall back to the chat's own suggestions. A
  // summary that cannot be parsed does not fall back: it gives no suggestions at all.
  const std::vector<Case> cases = {
      {"summary prompts", {{"chat", chat}, {"postProcess", summaryWith(prompts)}}, QJsonArray{prompt}},
      {"empty prompts fall back", {{"chat", chat}, {"postProcess", summaryWith(none)}}, QJsonArray{chatSuggestion}},
      {"no summary falls back", {{"chat", chat}}, QJsonArray{chatSuggestion}},
      {"unreadable summary gives none", {{"chat", chat}, {"postProcess", summaryWith("{not json")}}, QJsonArray{}},
  };
  for (const Case& c : cases) {
    const auto in = SharedContentRules::chatInputs(c.payload);
    EXPECT_EQ(in.suggestions, c.suggestions) << c.name;
    EXPECT_EQ(in.sessionId, QString("chs_1")) << c.name;
    // Of three conversation entries two remain. The one that is no map is dropped, while the
    // assistant's entry without content is kept with an empty message.
    ASSERT_EQ(in.messages.size(), 2) << c.name;
    EXPECT_EQ(in.messages[0], (QJsonObject{{"sender", "user"}, {"message", "Who?"}}));
    EXPECT_EQ(in.messages[1], (QJsonObject{{"sender", "assistant"}, {"message", ""}}));
  }
  // A malformed chat gives the empty inputs.
  const auto broken = SharedContentRules::chatInputs({{"chat", "oops"}});
  EXPECT_FALSE(broken.sessionId.has_value());
  EXPECT_TRUE(broken.messages.isEmpty());
  EXPECT_TRUE(broken.suggestions.isEmpty());
}

TEST(SharedContentRulesTest, DragLimitsAndItsEnd) {
  // The new offset is the old one plus the movement, held between -50 and the given height: 0 - 80
  // stops at -50, 650 + 100 stops at 700, and 20 + 30 = 50 passes unchanged.
  EXPECT_EQ(SharedContentRules::dragTo(0, -80, 700), -50);
  EXPECT_EQ(SharedContentRules::dragTo(650, 100, 700), 700);
  EXPECT_EQ(SharedContentRules::dragTo(20, 30, 700), 50);
  // Distance or speed alone is enough to close. 150 points close at a low speed, and 10 points
  // close at 301, but 100 points at exactly 300 do not, so the speed has to exceed 300.
  EXPECT_TRUE(SharedContentRules::dragCloses(150, 50));
  EXPECT_FALSE(SharedContentRules::dragCloses(80, 50));
  EXPECT_TRUE(SharedContentRules::dragCloses(10, 301));
  EXPECT_FALSE(SharedContentRules::dragCloses(100, 300));
  // The backdrop fades by a hundredth per point and stays between 0 and 1: 1 - 40 / 100 = 0.6, 150
  // points would give -0.5 and become 0, and an upward drag stays at 1.
  EXPECT_DOUBLE_EQ(SharedContentRules::backdropOpacity(40), 0.6);
  EXPECT_DOUBLE_EQ(SharedContentRules::backdropOpacity(150), 0);
  EXPECT_DOUBLE_EQ(SharedContentRules::backdropOpacity(-30), 1);
  // The scale shrinks by a thousandth per point, 1 - 100 / 1000 = 0.9, and does not go below 0.8,
  // where 500 points would otherwise give 0.5.
  EXPECT_DOUBLE_EQ(SharedContentRules::scale(100), 0.9);
  EXPECT_DOUBLE_EQ(SharedContentRules::scale(500), 0.8);
}

// ---- the screen against the fake service ----

// The chat page: keeps what the screen handed it.
class RecordedChat : public app::DetailChat {
 public:
  void setProps(const app::DetailChatProps& props) override {
    // The count lets a test prove that redraws do not hand over the same data again.
    ++calls;
    last = props;
  }
  int calls = 0;
  app::DetailChatProps last;
};

class SharedScreenTest : public LibraryServiceTest {
 protected:
  void SetUp() override {
    LibraryServiceTest::SetUp();
    window.resize(900, 700);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  }
  void TearDown() override {
    // The screen uses the fake service and the window, so it goes first, while both still exist.
    // Deleting is harmless when no screen was opened, as the pointer is then null.
    delete screen;
    testsupport::drainEvents();
    LibraryServiceTest::TearDown();
  }

  // Creates a share through the service, as an owner would, and returns the last path segment of
  // the link, which is the id the screen expects.
  QString shareOf(const QString& fileId) {
    app::FileSystemService files(&api());
    auto sharing = files.shareFile(fileId);
    const std::optional<QString> link = QCoro::waitFor(sharing);
    EXPECT_TRUE(link.has_value());
    return link ? link->section('/', -1) : QString();
  }
  void scriptShared(const QJsonObject& file, const QJsonObject& extra = {}) {
    QJsonObject data = extra;
    // Inserted last, so the file argument wins over a "file" entry in the extra data.
    data.insert("file", file);
    scriptAnswer("GET", QString("/v2/files/shared/") + kScripted, 200, QJsonObject{{"success", true}, {"data", data}});
  }
  // Does not remove an earlier screen; a test that opens several deletes the old one first, and
  // the pointer then follows the new one.
  SharedContentScreen* open(const QString& id) {
    SharedContentScreen::Services services{.api = api(), .launcher = browser, .sharer = sharer};
    services.chat = [this](app::SelectedVideoProvider& holder, QWidget*) -> app::DetailChat* {
      if (realChat) {
        app::ChatInterfaceView::Deps deps;
        deps.selected = &holder;
        return new app::RecordingChatPage(std::move(deps), {.api = &api()});
      }
      // Remembered in a guarded pointer that turns null when the chat is deleted, because the
      // screen and not the fixture holds the chat page.
      chat = new RecordedChat;
      return chat;
    };
    screen = new SharedContentScreen(id, services, &window);
    screen->setGeometry(window.rect());
    screen->show();
    return screen;
  }
  bool settled() {
    // Either end counts, ready or error, so a test must check afterwards which view it got.
    return testsupport::waitUntil([&] { return screen->view() != SharedContentScreen::View::loading; });
  }
  QString errorTitle() const {
    auto* title = screen->findChild<QLabel*>("sharedErrorTitle");
    // Gives an empty text when the error view is hidden, so a title left over in a hidden label is
    // not taken for a shown error.
    return title && title->isVisibleTo(screen) ? title->text() : QString();
  }
  QStringList toasts() const {
    QStringList out;
    for (auto* t : window.findChildren<app::CustomToast*>()) out << t->content().message;
    return out;
  }

  testsupport::RecordingBrowser browser;
  testsupport::RecordingSharer sharer;
  QWidget window;
  QPointer<SharedContentScreen> screen;
  QPointer<RecordedChat> chat;
  bool realChat = false;  // the recording chat itself, for looking at it
  playertest::FakeFactory media;
};

TEST_F(SharedScreenTest, ShortIdsFailWithoutARequestAndFailedAnswersShowTheirView) {
  struct Case {
    const char* name;
    QString id;
    int status;  // 0: the fake's own answer; -1: the connection drops
    QJsonValue body;
    const char* title;
    int requests;
  };
  // Ids under ten characters fail before any request. Whatever the failure, a load without a
  // usable answer shows "Invalid Link": a 403 does not lead to "Access Denied" here. "Unable to
  // Load Content" is reserved for an answer that arrived but holds no file.
  const std::vector<Case> cases = {
      {"empty id", "", 0, {}, "Invalid Link", 0},
      {"nine characters", "shr_12345", 0, {}, "Invalid Link", 0},
      {"ten characters, unknown", "shr_123456", 0, {}, "Invalid Link", 1},
      {"access refused", kScripted, 403, QJsonObject{{"message", "Forbidden"}}, "Invalid Link", 1},
      {"no answer", kScripted, -1, {}, "Invalid Link", 1},
      {"no file", kScripted, 200, QJsonObject{{"data", QJsonObject{{"shareId", kScripted}}}}, "Unable to Load Content", 1},
      {"data not a map", kScripted, 200, QJsonObject{{"data", "x"}}, "Unable to Load Content", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service().reset();
    testsupport::ScriptedFault fault;
    fault.path = QString("/v2/files/shared/") + kScripted;
    fault.times = 1;
    fault.drop = c.status < 0;
    // The -1 that marks a dropped connection must not reach the fault as a status, so it is raised
    // to 0.
    fault.status = qMax(0, c.status);
    fault.body = c.body;
    // With status 0 nothing is scripted and the fake answers by itself, which for an unknown id is
    // a failure.
    if (c.status != 0) service().scriptFault(fault);
    delete screen;
    open(c.id);
    ASSERT_TRUE(settled());
    EXPECT_EQ(screen->view(), SharedContentScreen::View::error);
    EXPECT_EQ(errorTitle(), c.title);
    // A dropped connection may be tried once more by the client.
    if (c.requests == 0) {
      EXPECT_EQ(requestsTo("/v2/files/shared/").size(), 0);
    } else {
      EXPECT_GE(requestsTo("/v2/files/shared/").size(), c.requests);
    }
  }
}

TEST_F(SharedScreenTest, TryAgainLoadsAgainAndTheBackArrowCloses) {
  scriptAnswer("GET", QString("/v2/files/shared/") + kScripted, 500, QJsonObject{{"message", "down"}});
  // Queued behind the failure for the same path: the first load gets the 500 and the second load
  // gets this file.
  scriptShared(QJsonObject{{"_id", kFile}, {"name", "Weekly sync"}, {"thumbUrl", "t.jpg"}});
  open(kScripted);
  ASSERT_TRUE(settled());
  ASSERT_EQ(errorTitle(), "Invalid Link");
  QTest::mouseClick(screen->findChild<QAbstractButton*>("sharedTryAgain"), Qt::LeftButton);
  // Checked right after the click, so the error view has to give way to loading at once and not
  // only when the new answer arrives.
  EXPECT_EQ(screen->view(), SharedContentScreen::View::loading);
  ASSERT_TRUE(settled());
  EXPECT_EQ(screen->view(), SharedContentScreen::View::ready);
  EXPECT_EQ(requestsTo("/v2/files/shared/").size(), 2);

  QSignalSpy closes(screen.data(), &SharedContentScreen::closeRequested);
  delete screen;
  scriptAnswer("GET", QString("/v2/files/shared/") + kScripted, 404, QJsonObject{{"message", "gone"}});
  open(kScripted);
  ASSERT_TRUE(settled());
  // Attached to the new screen, since a spy on the deleted one would see nothing of this click.
  QSignalSpy closed(screen.data(), &SharedContentScreen::closeRequested);
  // The arrow only asks to be closed through the signal; whoever opened the screen decides what to
  // do with it.
  QTest::mouseClick(screen->findChild<QWidget*>("sharedErrorBack"), Qt::LeftButton);
  EXPECT_EQ(closed.size(), 1);
}

TEST_F(SharedScreenTest, AGoodAnswerFillsTheScreensOwnHolderAndTheChatOnce) {
  // A real share of the sample recording is used instead of a scripted answer, so transcript,
  // chapters, chat session and team all come from the fake's own data.
  const QString share = shareOf(kFile);
  open(share);
  ASSERT_TRUE(settled());
  ASSERT_EQ(screen->view(), SharedContentScreen::View::ready);
  // Public: the load never carries the user's token.
  EXPECT_FALSE(requestsTo("/v2/files/shared/").at(0)["headers"].toObject().contains("Authorization"));
  app::SelectedVideoProvider& holder = screen->holder();
  ASSERT_TRUE(holder.file().has_value());
  EXPECT_EQ(holder.file()->id, kFile);
  EXPECT_FALSE(holder.transcript().compactSegments.isEmpty());
  EXPECT_TRUE(holder.postProcess().systemPromptResponses.contains("CHAPTERS"));
  EXPECT_EQ(holder.status(), app::RequestStatus::succeeded);

  ASSERT_TRUE(chat);
  EXPECT_EQ(chat->calls, 1);
  EXPECT_TRUE(chat->last.isSharedView);
  EXPECT_EQ(chat->last.fileId, kFile);
  EXPECT_EQ(chat->last.sessionId, "chs_4d0b77aa");
  EXPECT_EQ(chat->last.ownerTeamId, QString(kTeam));
  ASSERT_TRUE(chat->last.transcript.has_value());
  EXPECT_TRUE(chat->last.transcript->contains("compact_segments"));
  EXPECT_FALSE(chat->last.messages.isEmpty());
  EXPECT_FALSE(chat->last.suggestions.isEmpty());
  // Redraws (resizes, page changes) hand the chat nothing new.
  window.resize(1200, 800);
  // The screen is placed by hand and not by a layout, so it does not follow the window and has to
  // be resized itself.
  screen->resize(1200, 800);
  screen->handleTabSelected(1);
  screen->handleTabSelected(2);
  testsupport::drainEvents();
  EXPECT_EQ(chat->calls, 1);
  // The inputs are also worked out just once, so redraws do not repeat the parsing and then
  // discard the result.
  EXPECT_EQ(screen->chatInputReads(), 1);
  auto* meta = screen->meta();
  ASSERT_NE(meta, nullptr);
  EXPECT_EQ(meta->findChild<QLabel*>("sharedWithYou")->text(), "Shared with you");
}

TEST_F(SharedScreenTest, MediaFallbackAudioRuleAndUnsupportedContainers) {
  struct Case {
    const char* name;
    QJsonObject file;
    bool player;
    bool audio;
    bool unsupported;
    QString controllerUrl;  // empty: none made
  };
  const QString base = service().rootUrl().toString() + "/v2";
  const QJsonArray av{"audio", "video"};
  // The third case has a video stream but no thumbnail and is therefore audio. In the last one the
  // player is shown, yet no controller may be created for a container it cannot play.
  const std::vector<Case> cases = {
      {"stream fallback", {{"_id", kFile}, {"name", "A"}, {"thumbUrl", "t.jpg"}, {"streams", av}}, true, false, false,
       base + "/files/" + kFile + "/stream"},
      {"neither url nor id", {{"name", "A"}, {"thumbUrl", "t.jpg"}}, false, false, false, {}},
      {"no thumbnail is audio", {{"_id", kFile}, {"url", base + "/x.mp4"}, {"streams", av}}, true, true, false,
       base + "/x.mp4"},
      {"WEBM in capitals", {{"_id", kFile}, {"url", "https://cdn.test/CLIP.WEBM"}, {"thumbUrl", "t.jpg"}, {"streams", av}},
       true, false, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    delete screen;
    // Emptied for each case, so a controller found later must belong to the screen opened in this
    // round.
    media.controllers.clear();
    scriptShared(c.file);
    open(kScripted);
    ASSERT_TRUE(settled());
    ASSERT_EQ(screen->view(), SharedContentScreen::View::ready);
    testsupport::drainEvents();
    EXPECT_EQ(screen->showsPlayer(), c.player);
    // The player may be absent when there is no media, so the pointer is checked before its
    // visibility.
    EXPECT_EQ(screen->player() && screen->player()->isVisible(), c.player);
    EXPECT_EQ(screen->isAudio(), c.audio);
    EXPECT_EQ(screen->unsupportedMessage().has_value(), c.unsupported);
    if (c.controllerUrl.isEmpty()) {
      EXPECT_TRUE(media.controllers.empty());
    } else {
      ASSERT_FALSE(media.controllers.empty());
      EXPECT_EQ(media.lastController()->source.toString(), c.controllerUrl);
    }
    if (c.audio) {
      // Audio has no picture to show, so the screen starts with the collapsed bar. Both the
      // computed top and the section's real position are compared, since one could be right
      // without the other.
      EXPECT_TRUE(screen->isCollapsed());
      EXPECT_EQ(screen->contentTop(), SharedContentScreen::kCollapsedBar);
      EXPECT_EQ(screen->section()->parentWidget()->y(), SharedContentScreen::kCollapsedBar);
    }
    if (c.unsupported) {
      auto* player = screen->player()->findChild<app::MediaPlayer*>();
      ASSERT_NE(player, nullptr);
      EXPECT_EQ(player->state().form(), app::MediaPlayerState::Form::unsupported);
      // The player must show the very text the screen reports, so the user does not see two
      // different explanations.
      EXPECT_EQ(player->state().displayedErrorMessage(), *screen->unsupportedMessage());
    }
  }
}

TEST_F(SharedScreenTest, TheStreamRouteServesTheMediaWithoutAToken) {
  // A bare network manager adds no authorization header, which shows that the media can be fetched
  // by a viewer who is not signed in.
  QNetworkAccessManager net;
  // Declared after the manager and therefore destroyed before it.
  std::unique_ptr<QNetworkReply> reply(
      net.get(QNetworkRequest(QUrl(service().rootUrl().toString() + "/v2/files/" + kFile + "/stream"))));
  ASSERT_TRUE(testsupport::waitUntil([&] { return reply->isFinished(); }, 20000));
  EXPECT_EQ(reply->error(), QNetworkReply::NoError) << qPrintable(reply->errorString());
  EXPECT_GT(reply->readAll().size(), 1000);
  std::unique_ptr<QNetworkReply> missing(
      net.get(QNetworkRequest(QUrl(service().rootUrl().toString() + "/v2/files/file_nope/stream"))));
  ASSERT_TRUE(testsupport::waitUntil([&] { return missing->isFinished(); }));
  EXPECT_EQ(missing->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 404);
}

TEST_F(SharedScreenTest, TabsChipsAndDeletingTheSelectedResult) {
  const QJsonObject result{{"promptTitle", "Action items"}, {"responseText", "- ship it"}};
  scriptShared(QJsonObject{{"_id", kFile}, {"name", "A"}, {"thumbUrl", "t.jpg"}},
               QJsonObject{{"postProcess", QJsonObject{{"userPromptResponses", QJsonObject{{"template_t1", result}}}}}});
  open(kScripted);
  ASSERT_TRUE(settled());
  screen->handleTabSelected(1);
  EXPECT_EQ(screen->tabIndex(), 1);
  EXPECT_TRUE(screen->textPagesActive());
  screen->handleTabSelected(2);
  // The text pages are active on tab 1 but not on tab 2, which holds the chat.
  EXPECT_FALSE(screen->textPagesActive());
  EXPECT_EQ(screen->section()->shownPage(), 2);
  EXPECT_EQ(screen->section()->findChild<RecordedChat*>(), chat.data());  // the chat is the Ask AI page

  screen->handleResultChipTap("template_t1", result);
  // Tab 3 exists only while a result is selected, and tapping its chip both selects the result and
  // moves there.
  EXPECT_EQ(screen->tabIndex(), 3);
  EXPECT_EQ(screen->section()->shownPage(), 3);
  // Deleting some other result leaves the open page alone.
  screen->handleTemplateDelete("template_other");
  EXPECT_EQ(screen->tabIndex(), 3);
  screen->handleTemplateDelete("template_t1");
  // With its result gone, page 3 no longer exists, so the screen steps back to the chat, clears
  // the selection and removes the result from its own holder.
  EXPECT_EQ(screen->tabIndex(), 2);
  EXPECT_FALSE(screen->selectedResultKey().has_value());
  EXPECT_FALSE(screen->holder().postProcess().userPromptResponses.contains("template_t1"));
  // Local only: nothing goes to the service.
  EXPECT_EQ(requestsTo("/v2/files/actions/").size(), 0);
}

TEST_F(SharedScreenTest, AHorizontalSwipeMovesOnePagePerGesture) {
  timing::VirtualClock clock;
  timing::Clock::setCurrent(&clock);
  scriptShared(QJsonObject{{"_id", kFile}, {"name", "A"}, {"thumbUrl", "t.jpg"}});
  open(kScripted);
  ASSERT_TRUE(settled());
  QWidget* pages = screen->section();
  // The events carry no begin or end of a gesture, so only a pause in the wheel events tells one
  // swipe from the next.
  const auto swipe = [&](int dx) {
    QWheelEvent wheel(QPointF(100, 200), pages->mapToGlobal(QPointF(100, 200)), QPoint(dx, 0), QPoint(dx, 0),
                      Qt::NoButton, Qt::NoModifier, Qt::ScrollUpdate, false);
    QApplication::sendEvent(pages, &wheel);
  };
  // Movement adds up within a gesture: -80 alone is not enough, while -160 after the second event
  // turns the page. Negative values lead to the next page.
  swipe(-80);
  EXPECT_EQ(screen->tabIndex(), 0);
  swipe(-80);
  EXPECT_EQ(screen->tabIndex(), 1);
  swipe(-200);  // the same gesture goes on: no second page
  EXPECT_EQ(screen->tabIndex(), 1);
  // Ten milliseconds beyond the quiet time, so the next event surely starts a new gesture.
  clock.advance(std::chrono::milliseconds(SharedContentScreen::kSwipeQuietMs + 10));
  swipe(-200);
  EXPECT_EQ(screen->tabIndex(), 2);
  clock.advance(std::chrono::milliseconds(SharedContentScreen::kSwipeQuietMs + 10));
  swipe(-200);  // no result selected: page 3 is not there
  EXPECT_EQ(screen->tabIndex(), 2);
  clock.advance(std::chrono::milliseconds(SharedContentScreen::kSwipeQuietMs + 10));
  swipe(200);
  EXPECT_EQ(screen->tabIndex(), 1);
  // The screen must not outlive the local clock it may still be using.
  delete screen;
  timing::Clock::setCurrent(nullptr);
}

// A wide table or code block of an answer scrolls sideways; only at its edge
// does the wheel swipe the pages.
TEST_F(SharedScreenTest, ASidewaysScrollerInTheSectionKeepsTheWheelUntilItsEdge) {
  timing::VirtualClock clock;
  timing::Clock::setCurrent(&clock);
  scriptShared(QJsonObject{{"_id", kFile}, {"name", "A"}, {"thumbUrl", "t.jpg"}});
  open(kScripted);
  ASSERT_TRUE(settled());
  auto* wide = new QPlainTextEdit(screen->section());
  wide->setLineWrapMode(QPlainTextEdit::NoWrap);
  // 400 characters without wrapping are far wider than the 200 pixel field, so there is something
  // to scroll sideways.
  wide->setPlainText(QString(400, QLatin1Char('x')));
  wide->setGeometry(10, 10, 200, 80);
  wide->show();
  testsupport::drainEvents();
  QScrollBar* bar = wide->horizontalScrollBar();
  ASSERT_GT(bar->maximum(), 0);
  const auto wheelOn = [&](QWidget* target, int dx) {
    QWheelEvent wheel(QPointF(20, 20), target->mapToGlobal(QPointF(20, 20)), QPoint(dx, 0), QPoint(dx, 0),
                      Qt::NoButton, Qt::NoModifier, Qt::ScrollUpdate, false);
    QApplication::sendEvent(target, &wheel);
  };
  // Each of these events would be enough to turn a page by itself if it reached the pages.
  for (int i = 0; i < 3; ++i) wheelOn(wide->viewport(), -200);
  EXPECT_EQ(screen->tabIndex(), 0) << "the scroller had the wheel";
  EXPECT_GT(bar->value(), 0);
  bar->setValue(bar->maximum());
  // The clock has not moved since the earlier events, so this also shows that wheel movement taken
  // by the scroller does not count as a swipe already in progress.
  wheelOn(wide->viewport(), -200);
  EXPECT_EQ(screen->tabIndex(), 1) << "at its right edge the swipe goes on";
  delete screen;
  timing::Clock::setCurrent(nullptr);
}

TEST_F(SharedScreenTest, ASlowMouseDragOnThePlayerClosesAt150AndSpringsBackAt80) {
  timing::VirtualClock clock;
  timing::Clock::setCurrent(&clock);
  struct Case {
    const char* name;
    int distance;
    int stepMs;  // between moves of 10 points
    bool fullScreen;
    bool closes;
  };
  // Moves are 10 points apart, so steps of 100 ms mean 100 points a second and steps of 10 ms mean
  // 1000. At 80 points the slow drag springs back and the flick closes, although the distance is
  // the same. In full screen even 150 points do nothing.
  const std::vector<Case> cases = {
      {"slow to 150", 150, 100, false, true},
      {"slow to 80", 80, 100, false, false},
      {"a flick of 80", 80, 10, false, true},
      {"in full screen", 150, 100, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    delete screen;
    // A thumbnail and a video stream keep this from counting as audio, so the full player is there
    // to be dragged.
    scriptShared(QJsonObject{{"_id", kFile}, {"name", "A"}, {"url", service().rootUrl().toString() + "/x.mp4"},
                             {"thumbUrl", "t.jpg"}, {"streams", QJsonArray{"audio", "video"}}});
    open(kScripted);
    ASSERT_TRUE(settled());
    if (c.fullScreen) screen->playerManager().setFullScreen(true);
    testsupport::drainEvents();
    auto* player = screen->player()->findChild<app::MediaPlayer*>();
    ASSERT_NE(player, nullptr);
    QSignalSpy closes(screen.data(), &SharedContentScreen::closeRequested);
    // A mouse moves on the screen: the player it presses moves and shrinks with the drag.
    const QPoint from = player->mapToGlobal(QPoint(player->width() / 2, 40));
    // Turned back into player coordinates for each event, because the same screen point has
    // different local coordinates once the player has moved.
    const auto at = [&](int moved) { return player->mapFromGlobal(from + QPoint(0, moved)); };
    QTest::mousePress(player, Qt::LeftButton, {}, at(0));
    for (int moved = 10; moved <= c.distance; moved += 10) {
      clock.advance(std::chrono::milliseconds(c.stepMs));
      QTest::mouseMove(player, at(moved));
    }
    if (!c.fullScreen) {
      EXPECT_NEAR(screen->dragOffset(), c.distance, 0.5);
      if (c.stepMs >= 100) {
        // A held slow drag: the backdrop has caught up with it (a pause would end a flick's speed).
        clock.advance(std::chrono::milliseconds(SharedContentScreen::kBackdropMs));
        EXPECT_NEAR(screen->backdropOpacity(), SharedContentRules::backdropOpacity(c.distance), 0.01);
      }
      // The moved player keeps its whole picture under its rounded top corners.
      const QWidget* area = screen->player();
      EXPECT_TRUE(area->mask().isEmpty() || area->mask().contains(QPoint(area->width() / 2, area->height() * 3 / 4)));
    }
    QTest::mouseRelease(player, Qt::LeftButton, {}, at(c.distance));
    EXPECT_EQ(closes.size(), c.closes ? 1 : 0);
    if (!c.closes) {
      // Just past the length of the spring-back animation, after which the offset must be exactly
      // zero again. The full-screen case also has to end there.
      clock.advance(std::chrono::milliseconds(SharedContentScreen::kSpringBackMs + 50));
      EXPECT_EQ(screen->dragOffset(), 0);
    }
  }
  delete screen;
  timing::Clock::setCurrent(nullptr);
}

TEST_F(SharedScreenTest, TheTitleIsSavedAsTypedOnlyWhenNotBlank) {
  scriptShared(QJsonObject{{"_id", kFile}, {"name", "Weekly sync"}, {"thumbUrl", "t.jpg"}});
  open(kScripted);
  ASSERT_TRUE(settled());
  app::SharedMediaMeta* meta = screen->meta();
  ASSERT_NE(meta, nullptr);
  // Stands for the dialog's result and is read at each click: a text means saved, no value means
  // cancelled.
  std::optional<QString> typed;
  meta->setAskTitle([&](QWidget*, QString current) -> QCoro::Task<std::optional<QString>> {
    EXPECT_EQ(current, meta->name());
    co_return typed;
  });
  const QString path = QString("/v2/files/") + kFile;
  const auto click = [&] { QTest::mouseClick(meta->nameLabel(), Qt::LeftButton, {}, QPoint(5, 5)); };

  typed = "   ";
  click();
  testsupport::drainEvents();
  EXPECT_EQ(countRequests("POST", path), 0);
  typed.reset();  // Cancel
  click();
  testsupport::drainEvents();
  EXPECT_EQ(countRequests("POST", path), 0);

  typed = "  Planning  ";
  click();
  // The surrounding spaces stay. Blankness only decides whether to save at all; the text itself
  // goes out as typed.
  ASSERT_TRUE(testsupport::waitUntil([&] { return meta->name() == "  Planning  "; }));
  // The log stores the body as text, so it has to be parsed again before it can be compared.
  EXPECT_EQ(QJsonDocument::fromJson(requestsTo(path).last()["body"].toString().toUtf8()).object(), (QJsonObject{{"name", "  Planning  "}}));
  // The loaded payload is updated too, so later reads from it do not bring back the old title.
  EXPECT_EQ((*screen->payload())["file"]["name"].toString(), "  Planning  ");

  scriptAnswer("POST", path, 500, QJsonObject{{"message", "down"}});
  typed = "Other";
  click();
  ASSERT_TRUE(testsupport::waitUntil([&] { return toasts().contains("Failed to update title"); }));
  // After a failed save the last title that was really saved remains, not the one just typed.
  EXPECT_EQ(meta->name(), "  Planning  ");
}

TEST_F(SharedScreenTest, TheEditSheetSavesTheFieldOrReturnAndCancelSavesNothing) {
  scriptShared(QJsonObject{{"_id", kFile}, {"name", "Weekly sync"}, {"thumbUrl", "t.jpg"}});
  open(kScripted);
  ASSERT_TRUE(settled());
  app::SharedMediaMeta* meta = screen->meta();
  const QString path = QString("/v2/files/") + kFile;
  // The sheet that is open now (a closed one lingers until deleted).
  const auto field = [&]() -> app::DesktopModalTextField* {
    for (auto* f : window.findChildren<app::DesktopModalTextField*>("editTitleField")) {
      if (f->isVisible()) return f;
    }
    return nullptr;
  };
  const auto button = [&](const char* name) -> QAbstractButton* {
    for (auto* b : window.findChildren<QAbstractButton*>(name)) {
      if (b->isVisible()) return b;
    }
    return nullptr;
  };

  QTest::mouseClick(meta->nameLabel(), Qt::LeftButton, {}, QPoint(5, 5));
  ASSERT_TRUE(testsupport::waitUntil([&] { return field() != nullptr; }));
  EXPECT_EQ(field()->text(), "Weekly sync");
  QTest::mouseClick(button("editTitleCancel"), Qt::LeftButton);
  // Waiting until the field is hidden keeps the next click from landing while the old sheet is
  // still in the way.
  ASSERT_TRUE(testsupport::waitUntil([&] { return field() == nullptr; }));
  EXPECT_EQ(countRequests("POST", path), 0);

  QTest::mouseClick(meta->nameLabel(), Qt::LeftButton, {}, QPoint(5, 5));
  ASSERT_TRUE(testsupport::waitUntil([&] { return field() != nullptr; }));
  field()->setText("Retro");
  QTest::mouseClick(button("editTitleSave"), Qt::LeftButton);
  ASSERT_TRUE(testsupport::waitUntil([&] { return meta->name() == "Retro"; }));

  QTest::mouseClick(meta->nameLabel(), Qt::LeftButton, {}, QPoint(5, 5));
  ASSERT_TRUE(testsupport::waitUntil([&] { return field() != nullptr; }));
  field()->lineEdit()->setText("Retro 2");
  // Return in the field saves just like the button, without a click on it.
  QTest::keyClick(field()->lineEdit(), Qt::Key_Return);
  ASSERT_TRUE(testsupport::waitUntil([&] { return meta->name() == "Retro 2"; }));
  // One request from the button and one from Return; the cancelled sheet added none.
  EXPECT_EQ(countRequests("POST", path), 2);
}

TEST_F(SharedScreenTest, GalleryOfTheReadyScreenAndTheErrorViews) {
  if (testsupport::galleryDir().isEmpty()) GTEST_SKIP() << "VANTREL_GALLERY_DIR not set";
  // Has to be set before the screen opens, because the chat is created then and the flag is read
  // only at that moment.
  realChat = true;
  const QString share = shareOf(kFile);
  open(share);
  ASSERT_TRUE(settled());
  // The callback fits the screen to the window again for each shot, since no layout does it.
  testsupport::saveGalleryShots(window, "shared-ready", 700, [&] { screen->setGeometry(window.rect()); });
  screen->handleTabSelected(2);
  testsupport::saveGalleryShots(window, "shared-ask-ai", 700, [&] { screen->setGeometry(window.rect()); });
  const std::vector<std::pair<const char*, QString>> errors = {
      {"invalid-link", SharedContentRules::failedToLoad()},
      {"unable-to-load", SharedContentRules::invalidFileData()},
      {"connection", "Network connection error"},
      {"not-found", "Content not found"},
      {"denied", "Access denied"},
      {"went-wrong", "An error occurred while loading the content"},
  };
  for (const auto& [name, message] : errors) {
    delete screen;
    // A failed load shows the view; four of the six messages come only from errors, so they are set here.
    scriptAnswer("GET", QString("/v2/files/shared/") + kScripted, 200, QJsonObject{{"data", "x"}});
    open(kScripted);
    ASSERT_TRUE(settled());
    // Replaces the text in the view that the failed load brought up, so every message can be
    // pictured without causing its error.
    screen->findChild<app::SharedErrorView*>()->showMessage(message);
    testsupport::saveGalleryShots(window, QString("shared-error-") + name, 700, [&] { screen->setGeometry(window.rect()); });
  }
}

}  // namespace
