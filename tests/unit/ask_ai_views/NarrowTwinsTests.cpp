// The narrow Ask AI twins as widgets against the fake service: the history
// sheet, the conversation sheet and the question bar.

#include "AskAiTestKit.h"
#include "AskAiViewsRig.h"

#include "features/ai_text/ChatMessageBubble.h"
#include "features/ai_text/InlineSourcesDisplay.h"
#include "features/ai_text/StreamingMarkdownBody.h"
#include "features/ask_ai/MultiFileSession.h"
#include "features/ask_ai/narrow/AskAIHistorySheet.h"
#include "features/ask_ai/narrow/MultiAskAIExplanationContent.h"
#include "features/ask_ai/narrow/MultiAskAIInput.h"
#include "features/ask_ai/narrow/MultiTurnConversationSheet.h"
#include "features/ask_ai/widgets/AskAIHistoryRow.h"
#include "features/ask_ai/widgets/AskAIInputBar.h"
#include "widgets/DesktopModal.h"
#include "widgets/DesktopModalActionButton.h"
#include "widgets/DialogRoute.h"
#include "widgets/PanelModal.h"
#include "widgets/StretchyBottomSheet.h"

#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using app::MultiAskAIInput;
using app::MultiTurnConversationSheet;
using askaitests::multiRoute;
using askaitests::Rig;
using testsupport::drainEvents;
using testsupport::waitUntil;
using namespace std::chrono_literals;

// A well-formed UUID, because a link target in the form id@seconds is accepted for such an id and
// refused for one like "x". It also serves as the recording of stored session s1.
const QString uuidA = QStringLiteral("3f2b9c1e-7a4d-4e8b-9c21-5d6e7f8a9b0c");

// Looks through the whole window, since a toast is not a child of the sheet or bar that raised it.
// It sees the overlays that exist at the moment of the call, so call it soon after the step that
// should raise one.
QStringList toastsIn(QWidget& window) {
  QStringList out;
  for (auto* t : window.findChildren<app::ToastOverlay*>()) out << t->card()->content().message;
  return out;
}

// Helpers shared by the sheet and bar tests. The widgets they open are children of the rig's
// window, so the rig owns them and must outlive each pointer a test holds.
class NarrowTwinsTest : public askaitests::AskAiTest {
 protected:
  static void putSessions(const QString& json) {
    // A failed ASSERT returns from this helper alone. The test that called it is marked as failed
    // but runs on, without the sessions it expected.
    ASSERT_EQ(service().request("PUT", "/__control/ask/sessions", json.toUtf8()).status, 200);
  }
  // s1 has one file and one message and was updated at 11:00. s2 has no file and two messages and
  // was updated at 10:00. The differences let the tests tell the rows apart by file count and by
  // age.
  static void putTwoSessions() {
    putSessions(QStringLiteral(R"({"sessions":[
      {"_id":"s1","fileIds":["%1"],"conversation":[{"role":"user","content":"First"}],"updatedAt":"2026-01-01T11:00:00Z","createdAt":"2026-01-01T11:00:00Z"},
      {"_id":"s2","fileIds":[],"conversation":[{"role":"user","content":"Second"},{"role":"assistant","content":"Answer"}],"updatedAt":"2026-01-01T10:00:00Z","createdAt":"2026-01-01T10:00:00Z"}]})").arg(uuidA));
  }
  // Passing null for teams builds a sheet with no team, which is how the refusal to send is
  // tested.
  MultiTurnConversationSheet* openSheet(Rig& rig, QStringList ids, app::TeamProvider* teams,
                                        MultiTurnConversationSheet::OnLink onLink = {}) {
    auto* sheet = new MultiTurnConversationSheet(std::move(ids), std::move(onLink),
                                                 {rig.askAI, rig.library, teams, nullptr, api()}, &rig.window);
    sheet->resize(430, 700);
    // A child widget becomes visible only once its window is, so both are shown before the events
    // are drained. The draining lets the first layout happen, and the height and visibility checks
    // depend on that.
    rig.window.show();
    sheet->show();
    drainEvents();
    return sheet;
  }
  // One call of the bar's openRecording callback, kept so that a test can check both the calls and
  // their order.
  struct Opened {
    QString id;
    qint64 seconds;
  };
  MultiAskAIInput* openBar(Rig& rig, MultiAskAIInput::Inputs inputs, app::TeamProvider* teams,
                           std::vector<Opened>* opened = nullptr) {
    MultiAskAIInput::Services services{rig.askAI, rig.library, rig.settings, rig.tags, teams, nullptr, api(), {}};
    // The callback keeps the bare pointer, so the vector must still exist whenever a link is
    // followed. Without a vector the service stays empty.
    if (opened) services.openRecording = [opened](const QString& id, qint64 s) { opened->push_back({id, s}); };
    auto* bar = new MultiAskAIInput(std::move(inputs), std::move(services), &rig.window);
    bar->resize(430, 120);
    rig.window.show();
    bar->show();
    drainEvents();
    return bar;
  }
  // Makes two messages per question, with the user at even indexes and the assistant at odd ones.
  // One question gives 2 messages and eight give 16, which is enough to make the list scroll.
  static app::MultiFileSession session(const QString& id, QStringList fileIds, int questions) {
    app::MultiFileSession s;
    s.id = id;
    s.fileIds = std::move(fileIds);
    for (int i = 0; i < questions; ++i) {
      s.conversation << app::ConversationMessage{"user", QStringLiteral("Question %1").arg(i)};
      s.conversation << app::ConversationMessage{"assistant", QStringLiteral("Answer %1 with a few words.").arg(i)};
    }
    return s;
  }
};

// --- history sheet ---

TEST_F(NarrowTwinsTest, HistorySheetRowsReadFilesAndAgeAndAFailedDeleteReloadsWithAToast) {
  templatestests::InstalledClock clock;
  // The clock is set before the sheet opens so that the ages are fixed. At 12:00, s2 from 10:00
  // reads "2h ago" and s1 from 11:00 reads "1h ago".
  clock.clock.advanceTo(QDateTime::fromString("2026-01-01T12:00:00Z", Qt::ISODate));
  putTwoSessions();
  QWidget window;
  window.resize(430, 800);
  window.show();
  auto* route = app::AskAIHistorySheet::show(&window, api(), {});
  auto* sheet = app::AskAIHistorySheet::of(route);
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(route->findChild<app::StretchyBottomSheet*>()->modal()->title(), "Your Chats");
  // The rows are read after loading has ended and the events are drained, because the list comes
  // from a request and its labels do not exist before the answer.
  ASSERT_TRUE(waitUntil([&] { return !sheet->isLoading(); }));
  drainEvents();
  QStringList subtitles;
  for (auto* l : sheet->findChildren<QLabel*>("askAiHistorySubtitle")) subtitles << l->text();
  // The service's order: the newer stored session first.
  EXPECT_EQ(subtitles, (QStringList{QString::fromUtf8("0 files \u2022 2h ago"), QString::fromUtf8("1 file \u2022 1h ago")}));
  EXPECT_EQ(sheet->findChildren<QLabel*>("askAiHistoryChevron").size(), 2);

  // The fault is used up after one request to this path. The first delete of s1 therefore gets
  // status 500 and the second, identical one goes through.
  ASSERT_EQ(service().request("POST", "/__control/faults",
                              R"({"path":"/v2/files/ask/toolcall-groq/session/s1","status":500,"times":1})").status, 200);
  // Calls the step that follows the confirmation, so no dialog opens here. waitFor runs the event
  // loop until the coroutine has finished, which includes the reload after the failure.
  QCoro::waitFor(sheet->deleteConfirmed("s1"));
  EXPECT_EQ(sheet->sessions().size(), 2);  // reloaded: the service still has it
  EXPECT_TRUE(toastsIn(window).contains("Failed to delete session")) << toastsIn(window).join(" | ").toStdString();
  QCoro::waitFor(sheet->deleteConfirmed("s1"));
  EXPECT_EQ(sheet->sessions().size(), 1);
  EXPECT_TRUE(toastsIn(window).contains("Session deleted"));
}

TEST_F(NarrowTwinsTest, HistorySheetBinAsksDeleteSessionAndAChoiceLeavesTheSheetOpen) {
  putTwoSessions();
  QWidget window;
  window.resize(430, 800);
  window.show();
  // Optional, so that a callback that was not called can be told from one called with an empty
  // session.
  std::optional<app::MultiFileSession> chosen;
  auto* route = app::AskAIHistorySheet::show(&window, api(), [&](const app::MultiFileSession& s) { chosen = s; });
  // Turns null when the route is deleted, so the last check can tell whether the sheet closed
  // itself without touching a dead pointer.
  QPointer<app::DialogRoute> routeRef(route);
  auto* sheet = app::AskAIHistorySheet::of(route);
  ASSERT_TRUE(waitUntil([&] { return !sheet->isLoading(); }));
  drainEvents();
  auto bins = sheet->findChildren<QWidget*>("askAiHistoryDelete");
  ASSERT_EQ(bins.size(), 2);
  // The first bin belongs to s2, because the list shows s2 above s1. That is why the row left at
  // the end is s1.
  QTest::mouseClick(bins.first(), Qt::LeftButton);
  app::DesktopModalActionButton* confirm = nullptr;
  // The dialog is searched for in the window, as it is not part of the sheet, and polled for
  // because it may not be there right after the click.
  ASSERT_TRUE(waitUntil([&] {
    return (confirm = window.findChild<app::DesktopModalActionButton*>("deleteSessionConfirmButton")) != nullptr;
  }));
  bool titled = false;
  for (auto* m : window.findChildren<app::DesktopModal*>()) titled |= m->title() == "Delete Session";
  EXPECT_TRUE(titled);
  EXPECT_EQ(window.findChild<QLabel*>("deleteSessionText")->text(), "This action cannot be undone.");
  EXPECT_TRUE(confirm->isDestructive());
  EXPECT_EQ(sheet->sessions().size(), 2);  // nothing goes before the answer
  // Answers the dialog through the route that holds the button, with true as the confirming
  // result. This drives the same pending delete without depending on where the button is drawn.
  app::DialogRoute::pop(confirm, true);
  ASSERT_TRUE(waitUntil([&] { return sheet->sessions().size() == 1; }));

  auto rows = sheet->findChildren<app::AskAIHistoryRow*>();
  // The session list can shrink before the old row widgets are gone. The rows are looked up again
  // until one is left, so that the click cannot land on the row of the deleted session.
  ASSERT_TRUE(waitUntil([&] { return (rows = sheet->findChildren<app::AskAIHistoryRow*>()).size() == 1; }));
  QTest::mouseClick(rows.first(), Qt::LeftButton, {}, QPoint(10, 10));
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(chosen->id, "s1");
  drainEvents();
  EXPECT_FALSE(routeRef.isNull());  // the caller closes it
}

TEST_F(NarrowTwinsTest, AChosenSessionFromTheSheetsHistoryLoadsAndFetchesItsMissingRecordings) {
  putTwoSessions();
  Rig rig(api());
  auto* sheet = openSheet(rig, {}, &rig.teams);
  sheet->showHistorySheet();
  app::AskAIHistorySheet* history = nullptr;
  // The pointer is assigned inside the condition and tested before isLoading() is called, since
  // the history sheet may not exist on the first polls.
  ASSERT_TRUE(waitUntil([&] { return (history = rig.window.findChild<app::AskAIHistorySheet*>()) && !history->isLoading(); }));
  // The route is taken before the choice, because choosing closes the history sheet and the
  // history pointer may be dead afterwards.
  QPointer<app::DialogRoute> historyRoute(app::DialogRoute::of(history));
  ASSERT_EQ(history->sessions().last().id, "s1");
  // The choice takes effect in the provider within this call, so the session id, messages and
  // selection are checked without a wait. The recording itself has to be fetched, so the cache is
  // polled.
  history->choose(history->sessions().last());
  EXPECT_EQ(rig.askAI.sessionId(), "s1");
  ASSERT_EQ(rig.askAI.conversation().size(), 1);
  EXPECT_EQ(rig.askAI.selectedFileIds(), QStringList{uuidA});
  EXPECT_TRUE(waitUntil([&] { return sheet->fileCache().contains(uuidA); }));
  EXPECT_TRUE(rig.askAI.fileCache().contains(uuidA));  // handed to the provider
  // A closed route may already be deleted or may still wait for deletion. Both count, and the null
  // test must come first to protect the second one.
  EXPECT_TRUE(historyRoute.isNull() || historyRoute->isClosed());  // the history sheet closed
}

// --- conversation sheet ---

TEST_F(NarrowTwinsTest, BottomSpaceRule) {
  // The rule in numbers: below two messages the space is 16. From two on it is the viewport less
  // the answer, but at least 16, so 600 - 120 gives 480, while 600 - 900 and 10 - 0 both give 16.
  // An unmeasured answer counts as 0 and leaves the whole 600.
  struct Row { const char* name; int messages; int viewport; int answer; int space; };
  for (const Row& r : {Row{"none", 0, 600, 0, 16}, Row{"one message", 1, 600, 300, 16},
                       Row{"unmeasured answer", 2, 600, 0, 600}, Row{"short answer", 4, 600, 120, 480},
                       Row{"long answer", 4, 600, 900, 16}, Row{"tiny viewport", 2, 10, 0, 16}}) {
    EXPECT_EQ(MultiTurnConversationSheet::bottomSpace(r.messages, r.viewport, r.answer), r.space) << r.name;
  }
  EXPECT_DOUBLE_EQ(MultiTurnConversationSheet::scrollEase(0.5), 0.75);
  // Time past the end is held at 1. Without that limit the formula would give 1 - (1 - 2)^2 = 0
  // and the list would jump back to where it began.
  EXPECT_DOUBLE_EQ(MultiTurnConversationSheet::scrollEase(2), 1.0);
}

TEST_F(NarrowTwinsTest, SheetKeepsSixteenUnderOneMessageAndRoomForTheLastQuestionUnderMore) {
  Rig rig(api());
  auto* sheet = openSheet(rig, {}, &rig.teams);
  EXPECT_FALSE(sheet->newChatButton()->isVisible());  // an empty chat has nothing to start over
  EXPECT_FALSE(sheet->scrollArea()->isVisible());
  // Loads through the provider and not through the sheet, so this also checks that the sheet
  // follows a change made elsewhere.
  rig.askAI.loadSession({app::StreamingChatMessage::user("Only")}, {}, "s1");
  drainEvents();
  EXPECT_EQ(sheet->bottomSpaceHeight(), 16);
  EXPECT_TRUE(sheet->newChatButton()->isVisible());

  QCoro::waitFor(sheet->loadSession(session("s2", {}, 1)));
  const int viewport = sheet->scrollArea()->viewport()->height();
  // Until the answer has been measured its height is 0 and the space is the full viewport, so the
  // comparison below has to wait for a real height.
  ASSERT_TRUE(waitUntil([&] { return sheet->lastAnswerHeight() > 0; }));
  drainEvents();
  EXPECT_EQ(sheet->bottomSpaceHeight(), viewport - sheet->lastAnswerHeight());
  // Shows that the floor of 16 played no part: with an answer under half the viewport, the
  // subtraction alone decides the space.
  EXPECT_LT(sheet->lastAnswerHeight(), viewport / 2);
}

TEST_F(NarrowTwinsTest, SheetScrollsTheLastQuestionToTheTopFrameByFrameAndNotForLessThanAUnit) {
  Rig rig(api());
  auto* sheet = openSheet(rig, {}, &rig.teams);
  QCoro::waitFor(sheet->loadSession(session("s3", {}, 8)));
  // Loading a session can start a scroll of its own. It must end first, or it would be mistaken
  // for the scroll that sending starts.
  ASSERT_TRUE(waitUntil([&] { return !sheet->isScrolling(); }));
  QScrollBar* bar = sheet->scrollArea()->verticalScrollBar();

  // The reply has to be scripted before the message is sent, as the request goes out from
  // sendMessage().
  script(multiRoute, {line(R"({"chunk":"Short."})")});
  sheet->inputBar()->setText("Newest question");
  sheet->sendMessage();
  EXPECT_TRUE(sheet->inputBar()->text().isEmpty());
  ASSERT_TRUE(waitUntil([&] { return !rig.askAI.isStreaming() && sheet->lastUserMessage(); }));
  // The position is worked out anew on each poll, since the question moves while the answer below
  // it is laid out. The target is capped at the bar's maximum because the list cannot scroll
  // further than that.
  ASSERT_TRUE(waitUntil([&] {
    if (!sheet->lastUserMessage() || sheet->isScrolling()) return false;
    // Mapped to the scrolled content and not to the viewport, which gives the same units as the
    // bar's value and does not change as the list scrolls.
    const int top = sheet->lastUserMessage()->mapTo(sheet->scrollArea()->widget(), QPoint()).y();
    return std::abs(bar->value() - std::min(top, bar->maximum())) <= 1;
  })) << "value " << bar->value() << " max " << bar->maximum() << " top "
      << (sheet->lastUserMessage() ? sheet->lastUserMessage()->mapTo(sheet->scrollArea()->widget(), QPoint()).y() : -1)
      << " scrolling " << sheet->isScrolling() << " space " << sheet->bottomSpaceHeight();
  EXPECT_GT(bar->value(), 0);
  const int top = sheet->lastUserMessage()->mapTo(sheet->scrollArea()->widget(), QPoint()).y();
  // Stricter than the wait above, which also accepts the bar's maximum. The question can reach the
  // top only if the space under the last answer makes the list long enough.
  EXPECT_LE(std::abs(bar->value() - top), 1) << "the question stands at the top";

  // Already there: no animation.
  sheet->scrollToShowUserMessageAtTop();
  // Real time passes here, long enough for a few frames, so a scroll started by mistake would
  // show.
  QTest::qWait(60);
  EXPECT_FALSE(sheet->isScrolling());

  // The steps follow 1 - (1 - t)^2 over 300 ms of the app's clock.
  templatestests::InstalledClock clock;
  // The test clock is installed just above, after the waits that need real time. From here the
  // animation moves only when the test advances the clock.
  const int from = bar->value();
  sheet->animateScrollTo(0);
  EXPECT_TRUE(sheet->isScrolling());
  clock.clock.advance(150ms);  // the last step ran at 144 ms
  // Frames come every 16 ms, so at 150 ms the ninth one, at 144 ms, is the latest. There t is 0.48
  // and the ease is 1 - 0.52^2 = 0.7296, which leaves 0.2704 of the way: from 1000 the bar would
  // stand near 270. The tolerance covers rounding to whole units.
  EXPECT_NEAR(bar->value(), from * (1 - MultiTurnConversationSheet::scrollEase(144.0 / 300)), 2);
  // Brings the total to 310 ms, past the 300 ms of the animation, so the end value must be exact.
  clock.clock.advance(160ms);
  EXPECT_EQ(bar->value(), 0);
  EXPECT_FALSE(sheet->isScrolling());
}

// On a busy machine the scroll's two frames can pass before the event loop
// has shown and laid out the new question: it is measured all the same.
TEST_F(NarrowTwinsTest, TheScrollFindsTheNewQuestionBeforeTheEventLoopHasLaidItOut) {
  Rig rig(api());
  auto* sheet = openSheet(rig, {}, &rig.teams);
  QCoro::waitFor(sheet->loadSession(session("s4", {}, 8)));
  ASSERT_TRUE(waitUntil([&] { return !sheet->isScrolling(); }));
  drainEvents();
  QScrollBar* bar = sheet->scrollArea()->verticalScrollBar();
  // The list has to start at the top, so that a value above 0 later can only come from the scroll
  // under test.
  ASSERT_EQ(bar->value(), 0);

  script(multiRoute, {line(R"({"chunk":"Short."})")});
  // Installed after the waits for the loaded session, because a scroll still running would stand
  // still on this clock and those waits would never end.
  templatestests::InstalledClock clock;
  sheet->inputBar()->setText("Newest question");
  sheet->sendMessage();
  clock.clock.advance(1s);  // both frames and the whole scroll, without a turn of the event loop
  ASSERT_TRUE(sheet->lastUserMessage());
  const int top = sheet->lastUserMessage()->mapTo(sheet->scrollArea()->widget(), QPoint()).y();
  // A widget that has not been placed yet reports 0, so a position above 0 shows that the question
  // really was laid out before it was measured.
  EXPECT_GT(top, 0);
  EXPECT_GT(bar->value(), 0);
  EXPECT_LE(std::abs(bar->value() - std::min(top, bar->maximum())), 1) << "top " << top << " max " << bar->maximum();
}

TEST_F(NarrowTwinsTest, SheetWithoutATeamSaysTeamInformationRequiredAndKeepsTheText) {
  Rig rig(api());
  auto* sheet = openSheet(rig, {}, nullptr);
  // Empties the request log after the sheet has opened, so that the check at the end covers only
  // what sending caused.
  service().request("DELETE", "/__control/requests");
  sheet->inputBar()->setText("Anything?");
  sheet->sendMessage();
  // Gives a request sent by mistake the chance to reach the service. Without this the empty log
  // would prove little.
  drainEvents(20);
  EXPECT_TRUE(toastsIn(rig.window).contains("Team information required"));
  EXPECT_EQ(sheet->inputBar()->text(), "Anything?");
  EXPECT_FALSE(rig.askAI.hasConversation());
  EXPECT_TRUE(requestsTo(multiRoute).isEmpty());
}

TEST_F(NarrowTwinsTest, AReorderedSelectionRefreshesTheSheetsCache) {
  Rig rig(api());
  auto* sheet = openSheet(rig, {"file_0", "file_1"}, &rig.teams);
  // The sheet hands its ids to the provider some time after it opens. The count below is taken
  // once that is done, or the first update would be counted as a reorder.
  ASSERT_TRUE(waitUntil([&] { return rig.askAI.selectedFileIds() == QStringList({"file_0", "file_1"}); }));
  drainEvents();
  const int before = sheet->cacheUpdates();
  rig.askAI.setSelectedFiles({"file_1", "file_0"});
  // The update happens within setSelectedFiles(), so no events are drained. The same two files in
  // another order count as a change, which means the selection is compared as a list and not as a
  // set.
  EXPECT_EQ(sheet->cacheUpdates(), before + 1);
  rig.askAI.setSelectedFiles({"file_1", "file_0"});
  EXPECT_EQ(sheet->cacheUpdates(), before + 1);  // the same order again is no change
  rig.askAI.setSelectedFiles({"file_0", "file_1"});
  EXPECT_EQ(sheet->cacheUpdates(), before + 2);
}

TEST_F(NarrowTwinsTest, AStoredSessionReplacesTheConversationAndTheListGoesToItsTop) {
  Rig rig(api());
  auto* sheet = openSheet(rig, {}, &rig.teams);
  // The hint is at least nine tenths of the window's height. The 1 allows for rounding: a window
  // of 800 asks for 720 and 719 still passes.
  EXPECT_GE(sheet->sizeHint().height(), int(rig.window.height() * 0.9) - 1);  // the tall sheet
  QCoro::waitFor(sheet->loadSession(session("s4", {}, 8)));
  QScrollBar* bar = sheet->scrollArea()->verticalScrollBar();
  ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 0 && !sheet->isScrolling(); }));
  // Moves to the end first, so that finding the bar at 0 after the next load shows that the load
  // moved it.
  bar->setValue(bar->maximum());
  QCoro::waitFor(sheet->loadSession(session("s5", {"file_0"}, 3)));
  EXPECT_EQ(rig.askAI.sessionId(), "s5");
  // Three questions make 6 messages. Had the new session been added to the old one, there would be
  // 22.
  EXPECT_EQ(rig.askAI.conversation().size(), 6);
  EXPECT_EQ(rig.askAI.selectedFileIds(), QStringList{"file_0"});
  ASSERT_TRUE(waitUntil([&] { return bar->value() == 0 && !sheet->isScrolling(); }));
}

TEST_F(NarrowTwinsTest, TheSourcesToggleShowsOnlyUnderAFinishedAnswerWithRecordings) {
  Rig rig(api());
  auto* sheet = openSheet(rig, {}, &rig.teams);
  // Gives -1 when there is no answer at all, so that a missing bubble cannot pass for one without
  // sources. The last answer is looked up on each call because it changes during the test.
  auto sources = [&] { return sheet->lastAnswer() ? sheet->lastAnswer()->findChildren<app::InlineSourcesDisplay*>().size() : -1; };
  QCoro::waitFor(sheet->loadSession(session("s6", {}, 1)));
  EXPECT_EQ(sources(), 0);  // no recording chosen
  QCoro::waitFor(sheet->loadSession(session("s7", {"file_0"}, 1)));
  EXPECT_EQ(sources(), 1);

  // The delay keeps the stream open long enough for the test to look at the answer while it is
  // still incomplete.
  script(multiRoute, {line(R"({"chunk":"Part one, "})"), line(R"({"chunk":"part two."})")},
         QJsonObject{{"delay_ms", 150}});
  sheet->inputBar()->setText("Go on");
  sheet->sendMessage();
  ASSERT_TRUE(waitUntil([&] { return rig.askAI.isStreaming() && !rig.askAI.conversation().last().content.isEmpty(); }));
  drainEvents();
  EXPECT_EQ(sources(), 0);  // not while it streams
  ASSERT_TRUE(waitUntil([&] { return !rig.askAI.isStreaming(); }));
  drainEvents();
  EXPECT_EQ(sources(), 1);
}

// A failed answer in the sheet says what happened, as the desktop answer
// does, keeps saying it after a follow-up, and shows no sources.
TEST_F(NarrowTwinsTest, AFailedAnswerInTheSheetSaysWhatHappenedAndShowsNoSources) {
  Rig rig(api());
  auto* sheet = openSheet(rig, {}, &rig.teams);
  QCoro::waitFor(sheet->loadSession(session("s9", {"file_0"}, 1)));
  // An ASSERT in here leaves only the lambda, so the size checks after each call are what stop the
  // test before it indexes into the answers.
  auto send = [&](const QString& question) {
    sheet->inputBar()->setText(question);
    sheet->sendMessage();
    ASSERT_TRUE(waitUntil([&] { return rig.askAI.conversation().size() >= 2 && !rig.askAI.isStreaming(); }));
    drainEvents();
  };
  auto answers = [&] {
    QList<app::ChatMessageBubble*> out;
    for (auto* b : sheet->findChildren<app::ChatMessageBubble*>(QStringLiteral("askAiSheetAnswer"))) {
      // Counts bubbles that are shown in the sheet. A replaced bubble can remain a hidden child
      // until it is deleted and would throw off both the count and the indexes.
      if (b->isVisibleTo(sheet)) out << b;
    }
    return out;
  };
  const QString refused = "Request failed with status 500: upstream down";
  // No stream lines, just an error status with a body. The note is built from both, the status 500
  // and the message inside the JSON.
  script(multiRoute, {}, {{"status", 500}, {"body", R"({"message":"upstream down"})"}});
  send("Go on");
  ASSERT_EQ(answers().size(), 2);
  auto* failed = qobject_cast<app::ChatMessageBubble*>(sheet->lastAnswer());
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->shownNote(), refused);
  EXPECT_EQ(failed->findChildren<app::InlineSourcesDisplay*>().size(), 0);
  // The stored answer above must stay without a note: the error belongs to one answer and not to
  // the conversation.
  EXPECT_EQ(answers()[0]->shownNote(), QString());

  script(multiRoute, {line(R"({"chunk":"Fine now."})")});
  send("Again");
  ASSERT_EQ(answers().size(), 3);
  // The follow-up succeeded, yet the earlier failure keeps its note at index 1 while the new
  // answer at index 2 has none.
  EXPECT_EQ(answers()[1]->shownNote(), refused);
  EXPECT_EQ(answers()[2]->shownNote(), QString());
  EXPECT_EQ(sheet->lastAnswer()->findChildren<app::InlineSourcesDisplay*>().size(), 1);
}

// The sheet's answers scroll on a bar in the theme's colours, in either
// theme: the style's own bar was white in the dark theme.
TEST_F(NarrowTwinsTest, TheSheetsScrollBarWearsTheThemesColours) {
  // The theme belongs to the whole process, so it is put back when the test ends. Otherwise later
  // tests would run in the light theme this loop finishes with.
  askaitests::KeepTheme restore;
  for (const auto brightness : {app::Theme::Brightness::dark, app::Theme::Brightness::light}) {
    const char* name = brightness == app::Theme::Brightness::dark ? "dark" : "light";
    app::ThemeController::instance().setBrightness(brightness, false);
    // A new rig and sheet for each theme, created after the brightness is set, so that the bar is
    // built under the theme it is checked against.
    Rig rig(api());
    auto* sheet = openSheet(rig, {}, &rig.teams);
    // Twelve questions give 24 messages, enough to overflow the sheet. Without an overflow there
    // would be no visible bar to read.
    QCoro::waitFor(sheet->loadSession(session("s_bar", {}, 12)));
    drainEvents();
    QScrollBar* bar = sheet->findChild<QScrollArea*>("askAiSheetMessages")->verticalScrollBar();
    ASSERT_TRUE(bar->isVisible()) << name;
    const app::Theme& theme = app::ThemeController::current();
    const askaitests::BarPixels read =
        askaitests::readBar(bar->grab().toImage(), theme.colors.windowBackground, theme.colors.text);
    EXPECT_EQ(read.off, 0) << name;
    // More pixels than the bar is wide means more than one full row of them, so a stray line in
    // the right colour is not enough for the handle or the trough.
    EXPECT_GT(read.handle, bar->width()) << name;
    EXPECT_GT(read.trough, bar->width()) << name;
  }
}

// When the stream ends the answer that streamed stays: the same bubble and
// view take the finished state and the sources toggle, and nothing is
// rendered again from the start.
TEST_F(NarrowTwinsTest, AFinishedAnswerKeepsTheBubbleItStreamedInto) {
  Rig rig(api());
  auto* sheet = openSheet(rig, {}, &rig.teams);
  QCoro::waitFor(sheet->loadSession(session("s8", {"file_0"}, 1)));
  QStringList lines;
  // Each chunk ends a paragraph, and the \n stays escaped in the raw string because it is part of
  // the JSON. The last chunk is "Part 5 of the answer.", which the check of the final text relies
  // on.
  for (int i = 0; i < 6; ++i) lines << line(QStringLiteral(R"({"chunk":"Part %1 of the answer.\n\n"})").arg(i).toUtf8().constData());
  script(multiRoute, lines, QJsonObject{{"delay_ms", 60}});
  sheet->inputBar()->setText("Go on");
  sheet->sendMessage();
  ASSERT_TRUE(waitUntil([&] { return rig.askAI.isStreaming() && !rig.askAI.conversation().last().content.isEmpty(); }));
  drainEvents();
  // Taken in the middle of the stream. If the finished answer were put in a new bubble, this
  // pointer would turn null or differ from lastAnswer().
  QPointer<app::ChatMessageBubble> streamed = qobject_cast<app::ChatMessageBubble*>(sheet->lastAnswer());
  ASSERT_FALSE(streamed.isNull());
  ASSERT_TRUE(waitUntil([&] { return !rig.askAI.isStreaming(); }));
  drainEvents();
  // The count is read after the stream's last events have been handled, and draining once more
  // must not raise it. The null test keeps a lost bubble from crashing here before the ASSERT
  // reports it.
  const int rendersAtEnd = streamed ? streamed->body()->renderCount() : -1;
  drainEvents();
  ASSERT_FALSE(streamed.isNull());
  EXPECT_EQ(sheet->lastAnswer(), streamed.data());
  EXPECT_FALSE(streamed->showsTypingIndicator());
  EXPECT_EQ(streamed->findChildren<app::InlineSourcesDisplay*>().size(), 1);
  EXPECT_EQ(streamed->body()->renderCount(), rendersAtEnd);
  EXPECT_TRUE(streamed->body()->toPlainText().endsWith("Part 5 of the answer."));
  // One stored answer and one streamed. Hidden bubbles are counted here too, so a leftover second
  // copy would fail the test.
  EXPECT_EQ(sheet->findChildren<app::ChatMessageBubble*>(QStringLiteral("askAiSheetAnswer")).size(), 2);
}

// A finished answer keeps its bubble through notices that change nothing it
// shows (the same choice of recordings again, a follow-up asked and
// answered): built again, a long answer would be converted and laid out once
// more on each.
TEST_F(NarrowTwinsTest, AFinishedAnswerKeepsItsBubbleThroughNoticesThatChangeNothingItShows) {
  Rig rig(api());
  auto* sheet = openSheet(rig, {}, &rig.teams);
  app::MultiFileSession stored = session("s9", {"file_0"}, 1);
  QString answer;
  for (int i = 0; i < 200; ++i) answer += QStringLiteral("Paragraph %1 of a long **stored** answer.\n\n").arg(i);
  // Index 1 is the answer of the first question. It is made 200 paragraphs long, the case where a
  // needless second rendering costs the most.
  stored.conversation[1].content = answer;
  QCoro::waitFor(sheet->loadSession(stored));  // with the sheet's fetch of its recordings
  drainEvents();
  const QPointer<app::ChatMessageBubble> first = qobject_cast<app::ChatMessageBubble*>(sheet->lastAnswer());
  const QPointer<QWidget> firstQuestion = sheet->lastUserMessage();
  ASSERT_FALSE(first.isNull());
  ASSERT_FALSE(firstQuestion.isNull());
  const int renders = first->body()->renderCount();
  // Chooses the recordings that are already chosen, three times. The bubble, the question widget
  // and the render count must all come through unchanged.
  for (int i = 0; i < 3; ++i) rig.askAI.setSelectedFiles({"file_0"});
  drainEvents();
  ASSERT_FALSE(first.isNull());
  EXPECT_EQ(sheet->lastAnswer(), first.data());
  EXPECT_EQ(sheet->lastUserMessage(), firstQuestion.data());
  EXPECT_EQ(first->body()->renderCount(), renders);
  EXPECT_EQ(first->findChildren<app::InlineSourcesDisplay*>().size(), 1);

  script(multiRoute, {line(R"({"chunk":"A short "})"), line(R"({"chunk":"follow-up answer."})")}, QJsonObject{{"delay_ms", 30}});
  sheet->inputBar()->setText("And then?");
  sheet->sendMessage();
  // Four messages are the stored pair plus the follow-up pair. The size keeps the wait from ending
  // on the stored session, before the new question is added.
  ASSERT_TRUE(waitUntil([&] { return !rig.askAI.isStreaming() && rig.askAI.conversation().size() == 4; }));
  drainEvents();
  const QPointer<app::ChatMessageBubble> second = qobject_cast<app::ChatMessageBubble*>(sheet->lastAnswer());
  ASSERT_FALSE(second.isNull());
  // Renders whatever text is still pending, so that the count taken next is final and a late
  // rendering is not blamed on the notices below.
  second->body()->flush();
  const int secondRenders = second->body()->renderCount();
  for (int i = 0; i < 3; ++i) rig.askAI.setSelectedFiles({"file_0"});
  drainEvents();
  ASSERT_FALSE(first.isNull());
  ASSERT_FALSE(second.isNull());
  EXPECT_EQ(first->body()->renderCount(), renders);
  EXPECT_EQ(sheet->lastAnswer(), second.data());
  EXPECT_EQ(second->body()->renderCount(), secondRenders);
  EXPECT_EQ(second->findChildren<app::InlineSourcesDisplay*>().size(), 1);

  // Another choice of recordings: the last answer is shown with its new sources.
  rig.askAI.setSelectedFiles({"file_0", "file_1"});
  // Returns an empty text unless there is exactly one toggle, so a doubled toggle fails as surely
  // as a missing one.
  auto toggleText = [&] {
    const auto toggles = sheet->lastAnswer() ? sheet->lastAnswer()->findChildren<app::InlineSourcesDisplay*>()
                                             : QList<app::InlineSourcesDisplay*>{};
    return toggles.size() == 1 ? toggles.first()->labelText() : QString();
  };
  EXPECT_TRUE(waitUntil([&] { return toggleText() == "Used 2 files"; })) << toggleText().toStdString();
  drainEvents();
  auto answers = sheet->findChildren<app::ChatMessageBubble*>(QStringLiteral("askAiSheetAnswer"));
  // The last answer may have been built again for its new sources. An old bubble waiting for
  // deletion is hidden and is left out of the count.
  answers.removeIf([&](QWidget* w) { return !w->isVisibleTo(sheet); });
  EXPECT_EQ(answers.size(), 2);
  ASSERT_FALSE(first.isNull());
  // The new choice concerns the last answer alone, so the long first one must not be rendered
  // again.
  EXPECT_EQ(first->body()->renderCount(), renders);
}

// --- question bar ---

TEST_F(NarrowTwinsTest, BarHintsAndControls) {
  using S = app::DictationState;
  struct Row { const char* name; S dictation; int count; bool askMode; const char* hint; };
  // The rows show which condition wins. A dictation state comes before the file count, the limit
  // of ten before the ordinary count, and a count before the mode: two files in Ask-AI mode still
  // read "2 files". The mode matters only when nothing is chosen.
  for (const Row& r : {Row{"starting", S::starting, 2, false, "Starting..."},
                       Row{"listening", S::listening, 2, false, "Listening..."},
                       Row{"stopping", S::stopping, 2, false, "Processing..."},
                       Row{"processing", S::processing, 0, true, "Processing..."},
                       Row{"maximum", S::idle, 10, false, "Maximum files selected"},
                       Row{"one file", S::idle, 1, false, "Ask a question about 1 file..."},
                       Row{"two files", S::idle, 2, true, "Ask a question about 2 files..."},
                       Row{"Ask-AI mode", S::idle, 0, true, "Select files above or ask a question..."},
                       Row{"nothing chosen", S::idle, 0, false, "Select files to ask about..."}}) {
    EXPECT_EQ(MultiAskAIInput::hint(r.dictation, r.count, r.askMode), r.hint) << r.name;
  }
  using C = MultiAskAIInput::RightControl;
  // The flags are tried from left to right: the first gives the spinner even when the others are
  // set, then the second gives send, and the third is reached only when both are false.
  EXPECT_EQ(MultiAskAIInput::rightControl(true, true, true), C::spinner);
  EXPECT_EQ(MultiAskAIInput::rightControl(false, true, true), C::send);
  EXPECT_EQ(MultiAskAIInput::rightControl(false, false, true), C::mic);
  // With no files, sending depends on the second flag. Ten files are refused, and so are three
  // when the third flag is set.
  EXPECT_TRUE(MultiAskAIInput::sendEnabled(0, true, false));
  EXPECT_FALSE(MultiAskAIInput::sendEnabled(0, false, false));
  EXPECT_FALSE(MultiAskAIInput::sendEnabled(10, false, false));
  EXPECT_FALSE(MultiAskAIInput::sendEnabled(3, false, true));

  Rig rig(api());
  QStringList ten;
  for (int i = 0; i < 10; ++i) ten << QStringLiteral("file_%1").arg(i);
  // Ten is the limit itself and already closes the field, so a user has to remove a file before
  // asking.
  auto* bar = openBar(rig, {ten, {}, {}, false}, &rig.teams);
  EXPECT_TRUE(bar->maximumLine()->isVisible());
  EXPECT_EQ(bar->maximumLine()->text(), "Maximum 10 files selected.");
  EXPECT_FALSE(bar->field()->isEnabled());
  EXPECT_EQ(bar->field()->placeholderText(), "Maximum files selected");
  service().request("DELETE", "/__control/requests");
  // setText() works on a disabled field too, which puts text there that a user could not type.
  // That lets the test check that submitting refuses by itself and does not rely on the field
  // being closed.
  bar->field()->setText("Typed anyway");
  bar->submitFromKeyboard();
  drainEvents(10);
  EXPECT_EQ(bar->field()->text(), "Typed anyway");
  EXPECT_FALSE(bar->isProcessing());
}

TEST_F(NarrowTwinsTest, BarRefusesElevenAndWithoutATeamSaysTeamInformationRequired) {
  Rig rig(api());
  QStringList eleven;
  for (int i = 0; i < 11; ++i) eleven << QStringLiteral("file_%1").arg(i);
  auto* bar = openBar(rig, {eleven, {}, {}, false}, &rig.teams);
  service().request("DELETE", "/__control/requests");
  bar->field()->setText("Dictated over eleven");
  // Called directly, past the disabled field, so it reaches the check made when a question is
  // processed. The question stays in the field and nothing is sent.
  QCoro::waitFor(bar->processQuestion());
  EXPECT_EQ(bar->errorText(), "Maximum 10 files can be selected for Ask AI");
  EXPECT_TRUE(bar->errorLine()->isVisible());
  EXPECT_EQ(bar->field()->text(), "Dictated over eleven");
  EXPECT_TRUE(requestsTo(multiRoute).isEmpty());

  bar->setInputs({{"file_0"}, {}, {}, false});
  EXPECT_EQ(bar->errorText(), "");  // a new selection clears the message
  // A single space counts as no question, so the text is judged without its surrounding blanks.
  bar->field()->setText(" ");
  QCoro::waitFor(bar->processQuestion());
  EXPECT_EQ(bar->errorText(), "Please enter a question");

  // A second bar in the same window, with a valid file and question, so that the missing team is
  // the one thing left to refuse.
  auto* lonely = openBar(rig, {{"file_0"}, {}, {}, false}, nullptr);
  lonely->field()->setText("Who spoke?");
  QCoro::waitFor(lonely->processQuestion());
  EXPECT_EQ(lonely->errorText(), "Team information required");
  EXPECT_FALSE(lonely->isProcessing());
  EXPECT_TRUE(requestsTo(multiRoute).isEmpty());

  auto* empty = openBar(rig, {{}, {}, {}, false}, &rig.teams);
  // Read-only and not disabled, unlike the field with ten files: a disabled field would not
  // receive the tap that opens the explanation.
  EXPECT_TRUE(empty->field()->isReadOnly());
  empty->field()->setText("x");
  QCoro::waitFor(empty->processQuestion());
  EXPECT_EQ(empty->errorText(), "Please select at least one file");
}

TEST_F(NarrowTwinsTest, BarAsksInTheSheetAndStoresTheLastAnswerOnTheServiceAndLocally) {
  Rig rig(api());
  // An older conversation is put in place first, so that the test can see the bar start a new one
  // and not add to it.
  rig.askAI.loadSession({app::StreamingChatMessage::user("Old")}, {"old"}, "old_session");
  auto* bar = openBar(rig, {{"file_0"}, {}, {}, false}, &rig.teams);
  script(multiRoute, {line(R"({"chunk":"Both talked about pricing."})")});
  bar->field()->setText("What is common?");
  // The coroutine runs up to its first suspension before it returns, so the field is already empty
  // on the next line. The task is kept and awaited later, which leaves room to look at the bar
  // while it works.
  auto asking = bar->processQuestion();
  EXPECT_EQ(bar->field()->text(), "");
  ASSERT_TRUE(waitUntil([&] { return bar->isProcessing(); }));
  EXPECT_EQ(rig.askAI.selectedFileIds(), QStringList{"file_0"});
  EXPECT_NE(rig.askAI.sessionId(), "old_session");  // cleared first
  QCoro::waitFor(std::move(asking));
  EXPECT_FALSE(bar->isProcessing());
  EXPECT_NE(rig.window.findChild<MultiTurnConversationSheet*>(), nullptr);
  // The new question and its answer. The old message would have made it 3.
  ASSERT_EQ(rig.askAI.conversation().size(), 2);

  const QString saved = QStringLiteral("Saved by the bar");
  QCoro::waitFor(bar->updateSavedResponse(saved));
  EXPECT_EQ(rig.settings.user()->tags.value("multi-ask-ai-last-output"), saved);
  // Reads the tags back from the service, since the local settings alone would not show that the
  // value was stored there. A missing level in the JSON yields an empty text and a failed
  // comparison, not a crash.
  const app::ApiResponse init = QCoro::waitFor(api().get("/init"));
  const QJsonObject tags = init.data.toObject().value("data").toObject().value("user").toObject().value("tags").toObject();
  EXPECT_EQ(tags.value("multi-ask-ai-last-output").toString(), saved);
}

TEST_F(NarrowTwinsTest, BarLinkFilterOpensOnlyAUuidAtSecondsOrTheFirstChosen) {
  const QStringList chosen{"file_0", "file_1"};
  const QString a = uuidA + "@75";
  const QString twoAts = uuidA + "@90@x";
  struct Case { QString target; std::optional<QString> file; qint64 seconds; };
  // A target is id@seconds, or bare seconds for the first chosen file. "3725" goes to file_0, and
  // parts after a second @ are ignored, so the third case gives 90. Refused are "abc", an id that
  // is no UUID, an empty or non-numeric time, and 99999999999999, which is too large although it
  // would fit in a qint64.
  for (const Case& c : {Case{a, uuidA, 75}, Case{"3725", QString("file_0"), 3725}, Case{twoAts, uuidA, 90},
                        Case{"abc", std::nullopt, 0}, Case{"x@5", std::nullopt, 0}, Case{uuidA + "@", std::nullopt, 0},
                        Case{uuidA + "@1m", std::nullopt, 0}, Case{"99999999999999", std::nullopt, 0}}) {
    const auto link = MultiAskAIInput::readLink(c.target, chosen);
    EXPECT_EQ(link.has_value(), c.file.has_value()) << c.target.toStdString();
    // Both must hold a value before they are read. A mismatch has already been reported by the
    // line above and must not go on to read an empty optional.
    if (link && c.file) {
      EXPECT_EQ(link->fileId, *c.file);
      EXPECT_EQ(link->seconds, c.seconds);
    }
  }
  // Bare seconds need a first chosen file to refer to, so with none chosen even a valid number
  // gives no link.
  EXPECT_FALSE(MultiAskAIInput::readLink("75", {}).has_value());
  EXPECT_EQ(MultiAskAIInput::formatTimestamp(75), "1:15");
  // 3725 is 1 x 3600 + 2 x 60 + 5. Minutes get a leading zero only when hours stand before them,
  // so 75 is "1:15", while the seconds have two digits in all three cases.
  EXPECT_EQ(MultiAskAIInput::formatTimestamp(3725), "1:02:05");
  EXPECT_EQ(MultiAskAIInput::formatTimestamp(5), "0:05");

  Rig rig(api());
  std::vector<Opened> opened;
  auto* bar = openBar(rig, {chosen, {}, {}, false}, &rig.teams, &opened);
  bar->handleTimestampLink(a);
  bar->handleTimestampLink("3725");
  bar->handleTimestampLink("letters");
  bar->handleTimestampLink("x@5");
  // Four links, two recordings opened: the refused ones do nothing. The ASSERT also protects the
  // indexing below.
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0].id, uuidA);
  EXPECT_EQ(opened[0].seconds, 75);
  EXPECT_EQ(opened[1].id, "file_0");
  EXPECT_EQ(opened[1].seconds, 3725);
  const QStringList toasts = toastsIn(rig.window);
  EXPECT_TRUE(toasts.contains(QString::fromUtf8("Opening recording at 1:15")));
  EXPECT_TRUE(toasts.contains(QString::fromUtf8("Opening recording at 1:02:05")));
}

TEST_F(NarrowTwinsTest, BarSendAnimationPickerMirrorAndADictatedQuestion) {
  Rig rig(api());
  // Installed before the bar is built, so that its fade-in runs on this clock from the start.
  templatestests::InstalledClock clock;
  QStringList removed, added;
  auto* bar = openBar(rig, {{"file_0", "file_1"}, [&](const QString& id) { removed << id; },
                            [&](const QString& id) { added << id; }, false}, nullptr);
  clock.clock.advance(250ms);
  EXPECT_DOUBLE_EQ(bar->fadeInValue(), 1.0);  // faded in once, after the first frame
  EXPECT_EQ(bar->shownControl(), MultiAskAIInput::RightControl::none);  // no microphone here
  bar->field()->setText("Hello");
  EXPECT_EQ(bar->shownControl(), MultiAskAIInput::RightControl::send);
  // Typing starts the send animation and 260 ms is enough to finish it. Clearing the field runs it
  // back to 0 in the same time.
  clock.clock.advance(260ms);
  EXPECT_DOUBLE_EQ(bar->sendAnimationValue(), 1.0);
  bar->field()->clear();
  clock.clock.advance(260ms);
  EXPECT_DOUBLE_EQ(bar->sendAnimationValue(), 0.0);

  // The choice is applied as a difference from the files the bar was given: file_0 is missing and
  // is removed, file_2 is new and is added, and file_1 is in both and causes no call.
  bar->applyPickerChoice({"file_1", "file_2"});
  EXPECT_EQ(removed, QStringList{"file_0"});
  EXPECT_EQ(added, QStringList{"file_2"});

  // A transcript is sent without a tap: here it runs into the missing team.
  bar->handleTranscriptReady("Dictated question");
  drainEvents();
  // The transcript is sent after a delay on the app's clock, so waiting in real time would not be
  // enough and the clock has to be moved first.
  clock.clock.advance(260ms);
  ASSERT_TRUE(waitUntil([&] { return !bar->errorText().isEmpty(); }));
  EXPECT_EQ(bar->errorText(), "Team information required");
  EXPECT_TRUE(bar->field()->text().isEmpty());
}

TEST_F(NarrowTwinsTest, BarWithNothingChosenExplainsTheFeatureOnATap) {
  Rig rig(api());
  auto* bar = openBar(rig, {{}, {}, {}, false}, &rig.teams);
  EXPECT_EQ(bar->field()->placeholderText(), "Select files to ask about...");
  // The tap lands on the text field itself, which is read-only while nothing is chosen, and opens
  // the explanation in place of typing.
  QTest::mouseClick(bar->field(), Qt::LeftButton);
  app::MultiAskAIExplanationContent* content = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (content = rig.window.findChild<app::MultiAskAIExplanationContent*>()) != nullptr; }));
  auto* sheet = rig.window.findChild<app::StretchyBottomSheet*>();
  ASSERT_NE(sheet, nullptr);
  // The sheet opens at nine tenths of the available height.
  EXPECT_DOUBLE_EQ(sheet->fractions().defaultHeight, 0.9);
  QStringList texts;
  for (auto* l : content->findChildren<QLabel*>()) texts << l->text();
  // Checks that the headings are present, without regard to their order or to other labels in the
  // content.
  for (const char* t : {"Discover patterns across conversations instantly", "Compare Recordings",
                        "Find insights across conversations", "Jump to Key Moments", "Get Actionable Insights"}) {
    EXPECT_TRUE(texts.contains(t)) << t;
  }
  EXPECT_NE(content->demo(), nullptr);
}

}  // namespace
