/*
 * Checks the chat's input rules as plain functions and then the view that applies them, from the
 * first hint to a broken answer. The rule tests feed tables of states and compare the results. The
 * view tests describe a recording, build the chat, queue a scripted answer and send through the
 * field or a chip. What happens synchronously is checked right after the call, while streamed
 * text, scrolling and animations are polled with a time limit. The order matters: an answer has to
 * be scripted before the question that fetches it.
 */
#include "ChatInterfaceViewTest.h"

#include "features/chat/ChatAnswerBubble.h"
#include "features/chat/ChatInputRules.h"
#include "features/chat/ChatInterface.h"
#include "features/chat/ChatInterfaceView.h"
#include "features/chat/ChatThinkingDots.h"
#include "features/selected_video/SelectedVideoProvider.h"
#include "features/settings/SettingsProvider.h"
#include "widgets/CustomToast.h"

#include <QLabel>

#include <QAbstractButton>
#include <QAction>
#include <QCoroTask>
#include <QMimeData>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "TextFaults.h"
#include "features/dictation/DictationProvider.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace chattests {
namespace {

using app::DictationState;
using app::RequestStatus;
using app::ChatInputRules::Bar;
using app::ChatInputRules::RightButton;
using app::ChatInputRules::State;
using askaitests::singleRoute;

// A state lists, in order: loading, request status, awaiting an answer, dictation, transcript
// present, messages present and the field's text. The expected bar lists the hint, whether the
// field is enabled and the right-hand button.
TEST(ChatInputRules, HintFieldAndRightHandButton) {
  const auto pending = RequestStatus::pending;
  const auto idle = RequestStatus::idle;
  struct Row {
    const char* name;
    State state;
    Bar bar;
  };
  // The rows also fix which condition wins. Loading blanks the hint even while streaming, yet the
  // stop button stays. A dictation hint beats "Transcribing...", as the listening row has no
  // transcript. Two spaces count as an empty field, so they give micAndNewChat and not send. A
  // pending request that awaits no answer shows a spinner and keeps the ordinary hint.
  const std::vector<Row> rows{
      {"loading: no hint, disabled", {true, idle, false, DictationState::idle, true, false, ""}, {"", false, RightButton::mic}},
      {"loading while streaming keeps stop", {true, pending, true, DictationState::idle, true, true, ""}, {"", false, RightButton::stop}},
      {"streaming", {false, pending, true, DictationState::idle, true, true, ""}, {"AI is responding...", false, RightButton::stop}},
      {"pending without await", {false, pending, false, DictationState::idle, true, true, "x"}, {"Ask a follow-up question...", false, RightButton::spinner}},
      {"empty chat", {false, idle, false, DictationState::idle, true, false, ""}, {"Ask anything about this recording...", true, RightButton::mic}},
      {"no transcript yet", {false, idle, false, DictationState::idle, false, false, ""}, {"Transcribing...", true, RightButton::mic}},
      {"messages, empty field", {false, RequestStatus::succeeded, false, DictationState::idle, true, true, "  "}, {"Ask a follow-up question...", true, RightButton::micAndNewChat}},
      {"a typed character", {false, RequestStatus::succeeded, false, DictationState::idle, true, true, "a"}, {"Ask a follow-up question...", true, RightButton::send}},
      {"failed send keeps the field", {false, RequestStatus::failed, false, DictationState::idle, true, false, "q"}, {"Ask anything about this recording...", true, RightButton::send}},
      {"dictation starting", {false, idle, false, DictationState::starting, true, false, ""}, {"Starting...", false, RightButton::mic}},
      {"dictation listening", {false, idle, false, DictationState::listening, false, true, ""}, {"Listening...", false, RightButton::micAndNewChat}},
      {"dictation stopping", {false, idle, false, DictationState::stopping, true, false, ""}, {"Processing...", false, RightButton::mic}},
      {"dictation processing", {false, idle, false, DictationState::processing, true, false, ""}, {"Processing...", false, RightButton::mic}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const Bar got = app::ChatInputRules::bar(r.state);
    EXPECT_EQ(got.hint, r.bar.hint);
    EXPECT_EQ(got.fieldEnabled, r.bar.fieldEnabled);
    // The casts to int make a mismatch print as readable numbers.
    EXPECT_EQ(int(got.button), int(r.bar.button));
  }
}

// The limit includes its end: 3000 seconds, 50 minutes, is allowed and half a second more is not.
// The second half checks how a picker's selection is merged into the files already added.
TEST(ChatInputRules, VideoAnalyzerLimitAndPickerMerge) {
  EXPECT_TRUE(app::ChatInputRules::videoAnalyzerAllowed(0));
  EXPECT_TRUE(app::ChatInputRules::videoAnalyzerAllowed(3000));
  EXPECT_FALSE(app::ChatInputRules::videoAnalyzerAllowed(3000.5));

  struct Row {
    const char* name;
    QStringList added;
    QStringList received;
    QStringList result;
  };
  // Files already added keep their order if they are still ticked, and new ones follow in the
  // order received. With "b" added and own, "d", "b", "c" received, "b" stays first and "d" and
  // "c" are appended. The chat's own recording is dropped from the result.
  for (const Row& r : std::vector<Row>{
           {"first pick, own recording dropped", {}, {kFile, "b", "c"}, {"b", "c"}},
           {"the same again changes nothing", {"b", "c"}, {kFile, "b", "c"}, {"b", "c"}},
           {"new ones appended in order", {"b"}, {kFile, "d", "b", "c"}, {"b", "d", "c"}},
           {"unticked one removed", {"b", "c"}, {kFile, "c"}, {"c"}},
           {"all unticked", {"b", "c"}, {kFile}, {}},
       }) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(app::ChatInputRules::mergePicked(r.added, r.received, kFile), r.result);
  }
}

TEST(ChatThinkingDots, DotsPulseInTurn) {
  using app::ChatThinkingDots;
  // The second argument is the position in the loop from 0 to 1. As 0.2 stands for 0.4 s, a loop
  // takes 2 s, and each dot peaks 0.2 after the one before it. At 0.6 the third dot is at its
  // largest while the first is back at 1.0.
  EXPECT_DOUBLE_EQ(ChatThinkingDots::dotScale(0, 0), 1.0);
  EXPECT_NEAR(ChatThinkingDots::dotScale(0, 0.2), 1.25, 1e-9);   // 0.4 s: the first at its largest
  EXPECT_NEAR(ChatThinkingDots::dotScale(1, 0.4), 1.25, 1e-9);   // the second 0.4 s later
  EXPECT_NEAR(ChatThinkingDots::dotScale(2, 0.6), 1.25, 1e-9);
  EXPECT_DOUBLE_EQ(ChatThinkingDots::dotScale(0, 0.6), 1.0);     // at rest the rest of the loop
}

// Follows one question from typing to the finished answer, recording what the view shows at each
// change on the way.
TEST_F(ChatInterfaceViewTest, WhileAnAnswerStreamsTheFieldWaitsAndStopShows) {
  setRecording(60, {app::AVMediaType::audio});
  make({msg("user", "q"), msg("assistant", "a")});
  EXPECT_EQ(view_->itemCount(), 2);
  EXPECT_EQ(view_->runningEntrances(), 0);  // present at the start: no animation
  EXPECT_EQ(int(view_->shownButton()), int(RightButton::micAndNewChat));
  view_->field()->setText("x");
  EXPECT_EQ(int(view_->shownButton()), int(RightButton::send));

  struct Seen {
    QString hint;
    bool enabled;
    RightButton button;
    bool dots;
  };
  QList<Seen> seen;
  // Qt runs slots in the order they were connected. This one is added after make(), so whatever
  // the view connected while it was built has already run when the sample is taken.
  QObject::connect(chat_.get(), &ChatInterface::changed, [&] {
    seen << Seen{view_->field()->placeholderText(), view_->field()->isEnabled(), view_->shownButton(),
                 view_->thinking()->isShown()};
  });
  script(singleRoute, chunks({"Hel", "lo"}));
  view_->send();
  ASSERT_FALSE(seen.isEmpty());  // the question went in synchronously
  // The first sample dates from inside send(), before any chunk could arrive, so it shows the
  // waiting state: stop button, dots and a disabled field.
  EXPECT_EQ(seen[0].hint, "AI is responding...");
  EXPECT_FALSE(seen[0].enabled);
  EXPECT_EQ(int(seen[0].button), int(RightButton::stop));
  EXPECT_TRUE(seen[0].dots);
  EXPECT_TRUE(view_->field()->text().isEmpty());
  QTRY_VERIFY_WITH_TIMEOUT(!chat_->isAwaitingAnswer(), 5000);
  EXPECT_FALSE(seen.last().dots);
  // Two messages from the start plus the question and its answer. The chunks "Hel" and "lo" have
  // to end up as one message, not two.
  EXPECT_EQ(view_->itemCount(), 4);
  EXPECT_EQ(chat_->messages().last().toObject().value("message").toString(), "Hello");
  EXPECT_EQ(view_->field()->placeholderText(), "Ask a follow-up question...");
  EXPECT_TRUE(view_->field()->isEnabled());
  // The two appended messages slid in and their animations are gone.
  QTRY_COMPARE_WITH_TIMEOUT(view_->runningEntrances(), 0, 2000);
}

// The suggestion chips belong to an empty chat: they leave with the first question, stay away once
// it is answered and return when the messages are cleared.
TEST_F(ChatInterfaceViewTest, ChipsGoWithTheFirstQuestionAndComeBackAfterAClear) {
  setRecording(60, {app::AVMediaType::audio});
  // The second chip has no prompt. It still gets a button, but clicking it must not send its title
  // as a question.
  make({}, QJsonArray{QJsonObject{{"title", "Summary"}, {"prompt", "Summarise it"}}, QJsonObject{{"title", "No prompt"}}});
  EXPECT_TRUE(view_->chipsShown());
  EXPECT_EQ(view_->field()->placeholderText(), "Ask anything about this recording...");
  // findChildren() lists siblings in the order they were added, so index 0 is "Summary" and index
  // 1 the chip without a prompt.
  const auto chips = view_->chips()->findChildren<QPushButton*>("chatChip");
  ASSERT_EQ(chips.size(), 2);
  chips[1]->click();  // no prompt: nothing sent
  EXPECT_TRUE(chat_->messages().isEmpty());
  // No stored session, so the clear stays local.
  script(singleRoute, chunks({"Short."}), {{"headers", QJsonObject{{"x-session-id", ""}}}});
  chips[0]->click();
  EXPECT_FALSE(view_->chipsShown());
  QTRY_VERIFY_WITH_TIMEOUT(!chat_->isAwaitingAnswer(), 5000);
  EXPECT_EQ(chat_->messages().first().toObject().value("message").toString(), "Summarise it");
  EXPECT_FALSE(view_->chipsShown());
  // waitFor() runs the event loop until the clear has finished, so the checks below see its
  // result.
  QCoro::waitFor(chat_->clearChatHistory());
  // The session id is printed on failure because a clear with a stored session would take another
  // path than the local one meant here.
  ASSERT_TRUE(chat_->messages().isEmpty()) << chat_->sessionId().value_or("none").toStdString();
  EXPECT_EQ(view_->itemCount(), 0);
  EXPECT_TRUE(view_->chipsShown());
}

// The menu is built anew at each call, so every change to the recording or the picked files needs
// a fresh buildSettingsMenu() before its rows are read.
TEST_F(ChatInterfaceViewTest, SettingsMenuRowsFollowTheRecording) {
  // Turns a menu into a list of names: "-" for a separator, otherwise the object name, or the
  // action's data if it has no name.
  const auto values = [](QMenu* menu) {
    QStringList out;
    for (QAction* a : menu->actions()) {
      out << (a->isSeparator() ? QStringLiteral("-") : !a->objectName().isEmpty() ? a->objectName() : a->data().toString());
    }
    return out;
  };
  setRecording(60, {app::AVMediaType::audio});
  make();
  std::unique_ptr<QMenu> audio(view_->buildSettingsMenu());
  EXPECT_EQ(values(audio.get()), (QStringList{"add_files", "-", "language"}));
  // Separators count as actions too, so in the audio menu index 2 is the language row, after
  // "add_files" and one separator.
  EXPECT_EQ(audio->actions()[2]->text(), "Output Language\nEnglish  \u203A");

  setRecording(60, {app::AVMediaType::audio, app::AVMediaType::video});
  // The picker's list includes the open recording, which is not counted: three ids give "(2)"
  // below.
  view_->applyPicked({kFile, "file_b", "file_c"});
  std::unique_ptr<QMenu> video(view_->buildSettingsMenu());
  EXPECT_EQ(values(video.get()), (QStringList{"videoAnalyzer", "-", "add_files", "-", "language"}));
  // With a video stream the analyzer row and its separator come first, which moves "Add Files" to
  // index 2.
  EXPECT_EQ(video->actions()[2]->text(), "Add Files  (2)");
  view_->applyPicked({kFile, "file_c"});
  EXPECT_EQ(chat_->addedFileIds(), QStringList{"file_c"});
  view_->applyPicked({kFile});
  std::unique_ptr<QMenu> none(view_->buildSettingsMenu());
  // With nothing added the label carries no count at all, rather than "(0)".
  EXPECT_EQ(none->actions()[2]->text(), "Add Files");
}

// Each check builds its own column with a microphone, the more crowded form of the bar, so make()
// is not called. The lists of faults are joined into one string so that a failure names every
// fault found.
TEST_F(ChatInterfaceViewTest, TheSettingsMenuAndTheWidestBarShowEveryGlyphAndWholeTexts) {
  setRecording(60, {app::AVMediaType::audio, app::AVMediaType::video});
  for (const bool withMessages : {false, true}) {
    // The column's narrowest, first and widest widths.
    for (const int width : {280, 320, 400}) {
      SCOPED_TRACE(QStringLiteral("%1 px, %2").arg(width).arg(withMessages ? "follow-up" : "first question").toStdString());
      EXPECT_EQ(barAndMenuFaults(width, withMessages, true).join("\n").toStdString(), "");
    }
    // The bar alone is checked at its widest here; the test below covers 280 and 320.
    EXPECT_EQ(barAndMenuFaults(400, withMessages, false).join("\n").toStdString(), "");
  }
}

// A microphone takes room from the field, so the narrow widths are checked on the columns that
// have one. Both hints are covered, as they differ in length.
TEST_F(ChatInterfaceViewTest, TheHintsFitTheNarrowColumnsField) {
  setRecording(60, {app::AVMediaType::audio, app::AVMediaType::video});
  for (const bool withMessages : {false, true}) {
    for (const int width : {280, 320}) {
      SCOPED_TRACE(QStringLiteral("%1 px, %2").arg(width).arg(withMessages ? "follow-up" : "first question").toStdString());
      EXPECT_EQ(barAndMenuFaults(width, withMessages, false).join("\n").toStdString(), "");
    }
  }
}

// The first part records sizes and positions with one line at 400 pixels; the table then changes
// width and text and compares against them.
TEST_F(ChatInterfaceViewTest, AFieldThatNeedsASecondLineGrowsUpwardsAndTheButtonsStayPut) {
  setRecording(60, {app::AVMediaType::audio});
  make({msg("user", "q"), msg("assistant", "a")});
  // Where a control sits, from the view's bottom right corner.
  const auto place = [this](QWidget* w) {
    const QRect r(w->mapTo(view_, QPoint(0, 0)), w->size());
    return QRect(view_->width() - r.x(), view_->height() - r.y(), r.width(), r.height());
  };
  // The events are drained so that the new layout has settled before anything is measured.
  const auto atWidth = [this](int width) {
    chat_->resize(width, 640);
    testsupport::drainEvents();
  };
  atWidth(400);
  app::ChatField* field = view_->field();
  ASSERT_EQ(field->shownLines(), 1);
  EXPECT_EQ(field->height(), app::ChatField::kOneLineHeight);
  QWidget* bar = view_->findChild<QWidget*>("chatInputBar");
  const int oneLineBar = bar->height();
  const QRect newChatAt400 = place(view_->newChatButton());
  // The settings button keeps to the left edge, so its x is taken from the left and only its y
  // from the bottom.
  const QPoint settingsFromBottomLeft(view_->settingsButton()->mapTo(view_, QPoint(0, 0)).x(),
                                      view_->height() - view_->settingsButton()->mapTo(view_, QPoint(0, 0)).y());

  struct Row {
    const char* name;
    int width;
    QString text;
    int lines;
  };
  const QString longQuestion =
      QStringLiteral("What did the team decide about the release date and who owns the follow-up?");
  // The field goes from two lines to one and back again between rows, so shrinking is tested as
  // well as growing. The last row returns to the starting width and must give the starting sizes.
  const std::vector<Row> rows{
      {"hint at 280", 280, "", 2},
      {"hint at 320: one line without a microphone", 320, "", 1},
      {"short text at 280", 280, "Who spoke?", 1},
      {"long text at 400", 400, longQuestion, 2},
      {"hint at 400 again", 400, "", 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    field->setText(r.text);
    atWidth(r.width);
    EXPECT_EQ(field->shownLines(), r.lines);
    // One line gives 0 and two lines give one line spacing. The field and the bar have to grow by
    // exactly this amount, with the bar's lower edge staying on the view's.
    const int grown = (r.lines - 1) * field->fontMetrics().lineSpacing();
    EXPECT_EQ(field->height(), app::ChatField::kOneLineHeight + grown);
    EXPECT_EQ(bar->height(), oneLineBar + grown);
    EXPECT_EQ(bar->geometry().bottom(), view_->rect().bottom());
    // The buttons keep their sizes and their places at the bar's bottom.
    EXPECT_EQ(view_->settingsButton()->size(), QSize(40, 40));
    EXPECT_EQ(view_->settingsButton()->mapTo(view_, QPoint(0, 0)).x(), settingsFromBottomLeft.x());
    EXPECT_EQ(view_->height() - view_->settingsButton()->mapTo(view_, QPoint(0, 0)).y(), settingsFromBottomLeft.y());
    // Typed text replaces the new-chat button with send, so its place is compared in the rows with
    // an empty field.
    if (r.text.isEmpty()) EXPECT_EQ(place(view_->newChatButton()), newChatAt400);
    EXPECT_EQ(testsupport::textFaults(bar).join("\n").toStdString(), "");
  }
}

// Checks that the field holds a single paragraph whatever is typed or pasted, although it may wrap
// onto a second line.
TEST(ChatField, ReturnAsksToSendAndNeverBreaksTheLineAndAPasteStaysOneParagraph) {
  // The using declaration makes the protected paste handler public, so the test can paste without
  // touching the system clipboard.
  struct Peek : app::ChatField {
    using ChatField::ChatField;
    using ChatField::insertFromMimeData;
  };
  Peek field(nullptr);
  field.resize(300, app::ChatField::kOneLineHeight);
  QSignalSpy asked(&field, &app::ChatField::returnPressed);
  field.setText("two");
  // Two modifiers with two keys each, Return and Enter, give the four signals expected below.
  // Shift+Return must ask to send as well instead of breaking the line.
  for (const auto modifiers : {Qt::NoModifier, Qt::ShiftModifier}) {
    QTest::keyClick(&field, Qt::Key_Return, modifiers);
    QTest::keyClick(&field, Qt::Key_Enter, modifiers);
  }
  EXPECT_EQ(asked.size(), 4);
  EXPECT_EQ(field.text(), "two");
  QMimeData pasted;
  // Holds both kinds of line break. Each becomes one space, "\r\n" included, so the result has no
  // double spaces.
  pasted.setText(" lines\r\nin\none");
  field.insertFromMimeData(&pasted);
  EXPECT_EQ(field.text(), "two lines in one");
}

// The same limit as in the rules, now through the view: a refused toggle returns false and must
// leave the chat's analyzer off.
TEST_F(ChatInterfaceViewTest, VideoAnalyzerRefusesOnlyRecordingsOverFiftyMinutes) {
  for (const auto& [seconds, allowed] : std::vector<std::pair<double, bool>>{{3000, true}, {3000.5, false}}) {
    SCOPED_TRACE(seconds);
    setRecording(seconds, {app::AVMediaType::video});
    // A new chat for each row, so the second length starts from a fresh state.
    make();
    EXPECT_EQ(view_->handleVideoModeToggle(true), allowed);
    EXPECT_EQ(chat_->videoAnalyzerOn(), allowed);
    EXPECT_TRUE(view_->handleVideoModeToggle(false));  // off is always allowed
    EXPECT_FALSE(chat_->videoAnalyzerOn());
  }
}

// No recording is set here, so the chat has no transcript. That is why the hint afterwards is
// "Transcribing..." and not an invitation to ask.
TEST_F(ChatInterfaceViewTest, WhileTheRecordingLoadsTheFieldIsDisabledWithoutHint) {
  make();
  // The loading flag is up until the fetch answers.
  auto fetch = selected_.getFile(QStringLiteral("file_loading"));
  // The coroutine runs up to its first wait as soon as it is called, so the flag is already up
  // here, before any event is processed.
  ASSERT_TRUE(selected_.isLoading());
  EXPECT_FALSE(view_->field()->isEnabled());
  EXPECT_TRUE(view_->field()->placeholderText().isEmpty());
  // The fetch is awaited before the test ends, so it does not go on running while the fixture is
  // torn down.
  QCoro::waitFor(std::move(fetch));
  EXPECT_FALSE(selected_.isLoading());
  EXPECT_TRUE(view_->field()->isEnabled());
  EXPECT_EQ(view_->field()->placeholderText(), "Transcribing...");
}

// Covers opening a long history in batches, then how scrolling is reported to the host, and last
// where a new question comes to rest.
TEST_F(ChatInterfaceViewTest, ALongChatOpensWithAFirstBatchAndNoEntrances) {
  QJsonArray stored;
  // Even numbers are questions and odd ones answers, so the last message, m99, has an answer
  // bubble.
  for (int i = 0; i < 100; ++i) stored.append(msg(i % 2 ? "assistant" : "user", QStringLiteral("m%1").arg(i)));
  make(stored);
  // No events have run since make(), so just the first batch exists. The others are added from the
  // event loop, which the next line waits for.
  EXPECT_EQ(view_->itemCount(), ChatInterfaceView::kFirstBatch);
  QTRY_VERIFY_WITH_TIMEOUT(!view_->backfilling(), 5000);
  ASSERT_EQ(view_->itemCount(), 100);
  EXPECT_EQ(view_->runningEntrances(), 0);
  // In order: the last bubble is the last message's.
  EXPECT_EQ(qobject_cast<app::ChatAnswerBubble*>(view_->item(99))->text(), "m99");

  // Three offsets in one burst reach the host once, with the last one.
  QScrollBar* bar = view_->list()->verticalScrollBar();
  // A scroll bar clamps its value to its maximum, so without this much content the offset 300
  // below would not be reached.
  QTRY_VERIFY_WITH_TIMEOUT(bar->maximum() > 300, 2000);
  // Drops the offsets reported while the chat was opening, so that the list holds the burst alone.
  scrolls_.clear();
  for (int offset : {100, 200, 300}) bar->setValue(offset);
  // Gives the pending report time to arrive, and a surplus one too, which would show as a second
  // entry.
  QTest::qWait(60);
  EXPECT_EQ(scrolls_, QList<double>{300});

  // A new question is scrolled to the top of the view.
  setRecording(60, {app::AVMediaType::audio});
  script(singleRoute, chunks({"ok"}), {{"headers", QJsonObject{{"x-session-id", ""}}}});
  view_->field()->setText("the newest question");
  view_->send();
  QTRY_VERIFY_WITH_TIMEOUT(!chat_->isAwaitingAnswer(), 5000);
  // The old messages fill 0 to 99, so the new question is item 100.
  QWidget* question = view_->item(100);
  ASSERT_NE(question, nullptr);
  // The question should rest 16 pixels below the top edge, unless the content ends too soon, in
  // which case the bar stops at its maximum. Both sides are evaluated again at each try, so the
  // target follows the layout while it settles.
  QTRY_COMPARE_WITH_TIMEOUT(bar->value(), std::clamp(question->y() - 16, 0, bar->maximum()), 2000);
}

// One chat goes through both choices. "keep" has to come first, since after "clear" there would be
// nothing left to keep.
TEST_F(ChatInterfaceViewTest, NewChatAsksFirstAndOnlyClearClears) {
  setRecording(60, {app::AVMediaType::audio});
  make({msg("user", "q"), msg("assistant", "a")});
  for (const char* button : {"keep", "clear"}) {
    SCOPED_TRACE(button);
    // The dialog's coroutine is held and not awaited yet: it finishes with the click below, so
    // waiting here would never end.
    auto dialog = view_->showClearChatDialog();
    QAbstractButton* choice = nullptr;
    // The dialog may take a few turns of the event loop to appear, so the lookup is repeated until
    // the button exists. The assignment inside the condition keeps the button that was found.
    QTRY_VERIFY_WITH_TIMEOUT((choice = chat_->window()->findChild<QAbstractButton*>(button)) != nullptr, 2000);
    QTest::mouseClick(choice, Qt::LeftButton);
    QCoro::waitFor(std::move(dialog));
    // Wrapped in std::string because comparing two char pointers with == would compare addresses,
    // not text.
    EXPECT_EQ(chat_->messages().size(), std::string(button) == "keep" ? 2 : 0);
  }
  EXPECT_EQ(view_->itemCount(), 0);
}

TEST_F(ChatInterfaceViewTest, AQuestionTheChatRefusesStaysInTheField) {
  setRecording(60, {app::AVMediaType::audio});
  // The chat asks for the team through a callback that reads team_, so emptying it here takes
  // effect in the chat built next.
  team_.clear();  // no team selected: the chat cannot send
  make();
  view_->field()->setText("What was decided?");
  view_->send();
  EXPECT_TRUE(chat_->messages().isEmpty());
  // The text stays so that the question need not be typed again; the second send() below uses it
  // as it stands.
  EXPECT_EQ(view_->field()->text(), "What was decided?");

  // Taken once a team is there; a chip's question leaves a typed one alone.
  team_ = QStringLiteral("team_demo");
  script(singleRoute, chunks({"ok"}), {{"headers", QJsonObject{{"x-session-id", ""}}}});
  // The same text is accepted this time, and the field is emptied at once, before the answer
  // arrives.
  view_->send();
  EXPECT_TRUE(view_->field()->text().isEmpty());
  QTRY_VERIFY_WITH_TIMEOUT(!chat_->isAwaitingAnswer(), 5000);
  view_->field()->setText("typed");
  script(singleRoute, chunks({"ok"}), {{"headers", QJsonObject{{"x-session-id", ""}}}});
  // This sends without going through the field, as a chip does, so a draft in the field must
  // survive it.
  QCoro::waitFor(chat_->sendChatMessage(QStringLiteral("from a chip")));
  EXPECT_EQ(view_->field()->text(), "typed");
}

// The first save is made to fail and the second succeeds, so both outcomes are seen on the same
// view.
TEST_F(ChatInterfaceViewTest, TheOutputLanguageChangesOnlyWhenItsSaveWentThrough) {
  // Needed before make(), which hands the view whatever settings_ points to at that moment;
  // without it the view would get a null pointer.
  settings_ = std::make_unique<app::SettingsProvider>(app::SettingsProvider::Services{.rest = api()});
  setRecording(60, {app::AVMediaType::audio});
  make();
  QTRY_COMPARE_WITH_TIMEOUT(view_->outputLanguageCode(), QString("en"), 2000);

  testsupport::ScriptedFault fault;
  // The fault is limited to POST requests under the settings path, so saving fails with a 500
  // while reads of the settings are left alone.
  fault.pathPrefix = QStringLiteral("/v2/settings/");
  fault.method = "POST";
  fault.status = 500;
  service().scriptFault(fault);
  QCoro::waitFor(view_->updateOutputLanguage(QStringLiteral("fr")));
  // The old language must still be shown, and the failure has to be the one message on screen,
  // without a success message beside it.
  EXPECT_EQ(view_->outputLanguageCode(), "en");
  EXPECT_EQ(toasts(), QStringList{"Failed to update language"});

  service().clearFaults();
  QCoro::waitFor(view_->updateOutputLanguage(QStringLiteral("fr")));
  EXPECT_EQ(view_->outputLanguageCode(), "fr");
  // contains() is used because the earlier failure toast may still be on screen next to this one.
  EXPECT_TRUE(toasts().contains("Output language updated to French")) << toasts().join(" | ").toStdString();
}

// First an answer whose connection breaks, then a whole one in the same chat, to see which marks
// go away and which stay.
TEST_F(ChatInterfaceViewTest, ABrokenAnswerShowsItsFailureAndWhatCameMarkedAsCut) {
  setRecording(60, {app::AVMediaType::audio});
  make();
  // The stream is dropped after two of its three chunks, so the bubble holds "The budget was
  // agreed" and " and then" never arrives.
  script(singleRoute, chunks({"The budget ", "was agreed", " and then"}), {{"drop_after", 2}});
  view_->field()->setText("What was decided?");
  view_->send();
  QTRY_VERIFY_WITH_TIMEOUT(!chat_->isAwaitingAnswer(), 5000);
  // The question and the partial answer: what had arrived is kept as a message and not thrown
  // away.
  ASSERT_EQ(view_->itemCount(), 2);
  auto* answer = qobject_cast<app::ChatAnswerBubble*>(view_->item(1));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer->text(), "The budget was agreed");
  EXPECT_TRUE(answer->isCut());
  auto* note = answer->findChild<QLabel*>("chatAnswerCut");
  ASSERT_NE(note, nullptr);
  // isVisibleTo() asks whether the label is hidden within its ancestor, so the result does not
  // depend on the window itself being on screen.
  EXPECT_TRUE(note->isVisibleTo(answer));
  EXPECT_TRUE(view_->failureLabel()->isVisibleTo(view_));
  EXPECT_EQ(view_->failureLabel()->text(), ChatInterface::kCutFailure);

  // A whole answer afterwards: no failure shown, no cut mark on it.
  script(singleRoute, chunks({"Yes."}));
  view_->field()->setText("Sure?");
  view_->send();
  // Checked before any event runs: asking again removes the failure at once, without waiting for
  // the new answer.
  EXPECT_FALSE(view_->failureLabel()->isVisibleTo(view_));
  QTRY_VERIFY_WITH_TIMEOUT(!chat_->isAwaitingAnswer(), 5000);
  // Items 0 and 1 are the first question and its cut answer, 2 is the new question and 3 the whole
  // answer.
  auto* whole = qobject_cast<app::ChatAnswerBubble*>(view_->item(3));
  ASSERT_NE(whole, nullptr);
  EXPECT_EQ(whole->text(), "Yes.");
  EXPECT_FALSE(whole->isCut());
  // The mark belongs to its own bubble, so a later success must not remove it from the broken
  // answer.
  EXPECT_TRUE(answer->isCut());
}

}  // namespace
}  // namespace chattests
