// The Quick Dictation sheet driven like a user against a scripted dictation
// on virtual time: the 385 ms before the start, the live text, the stop with
// and without processed text, the copy, save and its failures, "New
// Dictation", cancel, and closing while listening.
#include "LibraryTestKit.h"
#include "ScriptedDictationSource.h"
#include "TestWait.h"

#include "features/quick_dictation/MobileDictationSheet.h"
#include "features/voice_recorder/RecordingTimer.h"
#include "widgets/CustomToast.h"
#include "widgets/DesktopModal.h"
#include "widgets/DialogRoute.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

using app::MobileDictationSheet;
using namespace std::chrono_literals;

namespace dictationsheettest {
namespace {

// Holds one window, a scripted source and a virtual clock. A test opens the sheet, moves time with
// advance(), presses buttons by object name, and reads back what is shown along with the source's
// call log and the lists that the services fill.
class QuickDictationSheetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window.resize(1000, 700);
    window.show();
    testsupport::drainEvents();
  }
  void TearDown() override {
    // The sheets' callbacks write into this fixture's lists, so the routes go before those members
    // are destroyed.
    for (auto* route : window.findChildren<app::DialogRoute*>()) delete route;
  }
  MobileDictationSheet::Services services() {
    MobileDictationSheet::Services s;
    s.dictation = &source;
    s.copyToClipboard = [this](QString text) -> QCoro::Task<> {
      clipboard << text;
      co_return;
    };
    s.updateDictationInHistory = [this](QString id, QString text) -> QCoro::Task<> {
      // Noted before the throw, so a failed save still counts as one attempt in the list.
      saves << id + QStringLiteral(":") + text;
      if (failSave) throw std::runtime_error("HTTP 500");
      co_return;
    };
    s.openHistory = [this](QWidget*) { ++historyOpened; };
    return s;
  }
  // Skips sheets whose route has closed but which are not deleted yet, and gives null when none is
  // open.
  MobileDictationSheet* sheet() const {
    for (auto* s : window.findChildren<MobileDictationSheet*>()) {
      if (!app::DialogRoute::of(s) || !app::DialogRoute::of(s)->isClosed()) return s;
    }
    return nullptr;
  }
  // Moves in steps of 10 ms and drains events after each, so work that one timer sets off can
  // start the next timer at nearly the right moment. The last step is cut to fit: 25 ms goes as
  // 10, 10 and 5.
  void advance(std::chrono::milliseconds by) {
    for (std::chrono::milliseconds passed{0}; passed < by; passed += 10ms) {
      time.clock.advance(std::min(10ms, by - passed));
      testsupport::drainEvents();
    }
  }
  void openAndListen() {
    MobileDictationSheet::show(&window, services());
    testsupport::drainEvents();
    ASSERT_NE(sheet(), nullptr);
    // The first 10 ms step beyond the 385 ms delay. The check below wants "activate" as the sole
    // call, so a test that opens several sheets must reset the source in between.
    advance(390ms);
    ASSERT_EQ(source.calls, QStringList{"activate"});
  }
  // The open sheet; a closed one lingers until it is deleted.
  QWidget* scope() const {
    if (MobileDictationSheet* open = sheet()) return open;
    return const_cast<QWidget*>(&window);
  }
  // Events are drained before the lookup, so a button that a pending change is about to show is
  // found, and after it, so the effects are there for the caller to check.
  void click(const char* name) {
    testsupport::drainEvents();
    auto* button = scope()->findChild<QAbstractButton*>(QString::fromLatin1(name));
    ASSERT_NE(button, nullptr) << name;
    ASSERT_TRUE(button->isVisible()) << name;
    QTest::mouseClick(button, Qt::LeftButton);
    testsupport::drainEvents();
  }
  // Stops and lets the 3 s for the processed text pass.
  void stopAndWait() {
    click("recordingStop");
    advance(3s);
  }
  // A widget counts as visible only when its ancestors are too, so one on a hidden page is not
  // shown.
  bool shown(const char* name) const {
    auto* w = scope()->findChild<QWidget*>(QString::fromLatin1(name));
    return w && w->isVisible();
  }
  // Looks for a label first and a text editor second. A missing widget gives an empty string, so
  // use shown() to prove that something is there.
  QString textOf(const char* name) const {
    if (auto* label = scope()->findChild<QLabel*>(QString::fromLatin1(name))) return label->text();
    if (auto* area = scope()->findChild<QTextEdit*>(QString::fromLatin1(name))) return area->toPlainText();
    return {};
  }
  // The button must exist; there is no fallback for a missing one.
  QString caption(const char* name) const {
    return scope()->findChild<QAbstractButton*>(QString::fromLatin1(name))->text();
  }
  QStringList toasts() const {
    QStringList out;
    for (auto* t : window.findChildren<app::CustomToast*>()) out << t->content().message;
    return out;
  }
  app::DesktopModal* modal() const {
    for (auto* m : window.findChildren<app::DesktopModal*>()) {
      if (m->isVisible()) return m;
    }
    return nullptr;
  }

  // Members are destroyed in reverse order: the window and the sheets in it go before the source
  // they listen to, and the clock goes last.
  librarytest::VirtualTime time;
  librarytest::LogCapture log;
  ScriptedDictationSource source;
  QWidget window;
  QStringList clipboard;
  QStringList saves;
  bool failSave = false;
  int historyOpened = 0;
};

TEST_F(QuickDictationSheetTest, ClosingWithin385MillisecondsStartsNoDictation) {
  MobileDictationSheet::show(&window, services());
  testsupport::drainEvents();
  EXPECT_TRUE(shown("dictationSheetSpinner"));
  // 380 ms is the last whole step before the 385 ms mark; the further second then carries time
  // well past it.
  advance(380ms);
  ASSERT_TRUE(app::DialogRoute::pop(sheet()));
  advance(1s);
  EXPECT_TRUE(source.calls.isEmpty());
}

TEST_F(QuickDictationSheetTest, ListeningShowsTheClockAndTheLiveText) {
  openAndListen();
  EXPECT_TRUE(shown("recordingTimer"));
  EXPECT_TRUE(shown("recordingControls"));
  EXPECT_EQ(textOf("dictationHint"), "Listening.");
  EXPECT_TRUE(sheet()->pulse().isRunning());
  source.say(QStringLiteral("hello there"));
  testsupport::drainEvents();
  EXPECT_TRUE(shown("dictationLiveText"));
  EXPECT_EQ(textOf("dictationLiveText"), "hello there");
  EXPECT_FALSE(shown("dictationHint"));
  // 61 seconds is one minute and one second, so both fields of the clock are checked.
  source.tick(61);
  EXPECT_EQ(textOf("recordingTimerClock"), "01:01");
}

// The result is the processed text when it comes within the 3 s, else what
// was on screen at the stop; it is copied once and offered in the editor.
TEST_F(QuickDictationSheetTest, TheStopShowsCopiesAndOffersTheResult) {
  struct Row {
    const char* name;
    bool streaming;
    QString spoken;
    QString processed;  // arrives 1 s after the stop; empty: none
    const char* stopCall;
    QString result;
  };
  const std::vector<Row> rows = {
      {"no processed text within 3 s", true, "what was on screen", {}, "stopStreaming", "what was on screen"},
      {"processed text within 3 s", true, "what was on scre", "What was on screen.", "stopStreaming",
       "What was on screen."},
      {"the batch road", false, {}, "Batch text.", "stop", "Batch text."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    source.reset();
    // Must follow reset(), which turns streaming back on and empties both texts.
    source.streaming = row.streaming;
    clipboard.clear();
    openAndListen();
    if (!row.spoken.isEmpty()) source.say(row.spoken);
    click("recordingStop");
    EXPECT_EQ(source.calls.last(), row.stopCall);
    EXPECT_TRUE(shown("dictationTranscribing"));
    // The processing line depends on text having been on screen at the stop; the batch row has
    // none.
    EXPECT_EQ(shown("dictationProcessingText"), !row.spoken.isEmpty());
    advance(1s);
    if (!row.processed.isEmpty()) source.process(row.processed);
    // 1000 + 1990 = 2990 ms after the stop, and the 10 ms below complete the 3 s. Processed text
    // that came at 1 s does not cut the wait short, so the clipboard must still be empty here.
    advance(1990ms);
    EXPECT_TRUE(clipboard.isEmpty()) << "nothing before the 3 s";
    advance(10ms);
    EXPECT_FALSE(shown("dictationTranscribing"));
    EXPECT_TRUE(shown("dictationEditor"));
    EXPECT_EQ(textOf("dictationEditor"), row.result);
    EXPECT_EQ(clipboard, QStringList{row.result});
    EXPECT_EQ(caption("dictationCopyButton"), "Copied");
    // The "Copied" caption is temporary and must be gone 800 ms after the copy.
    advance(800ms);
    EXPECT_EQ(caption("dictationCopyButton"), "");
    // The editor takes changes.
    EXPECT_FALSE(scope()->findChild<QTextEdit*>("dictationEditor")->isReadOnly());
    // Closes this row's sheet so that the helpers find the next row's one.
    ASSERT_TRUE(app::DialogRoute::pop(sheet()));
    testsupport::drainEvents();
  }
}

TEST_F(QuickDictationSheetTest, NothingSaidShowsNoSpeechAndCopiesNothing) {
  openAndListen();
  stopAndWait();
  EXPECT_EQ(textOf("dictationHint"), "No speech detected");
  EXPECT_TRUE(shown("dictationHint"));
  EXPECT_FALSE(shown("dictationEditor"));
  EXPECT_TRUE(clipboard.isEmpty());
  EXPECT_FALSE(shown("dictationCopyButton"));
  EXPECT_FALSE(shown("dictationSaveButton"));
  EXPECT_TRUE(shown("dictationNewButton"));
}

TEST_F(QuickDictationSheetTest, SavingAnEditShowsSavedForASecondOrSaysWhyNot) {
  struct Row {
    const char* name;
    // Without an id the save is refused before the store is called, so the list of saves stays
    // empty in that row.
    std::optional<QString> id;
    bool failSave;
    QString toast;  // empty: saved
  };
  const std::vector<Row> rows = {
      {"saved", QStringLiteral("dict_1"), false, {}},
      {"no dictation id", std::nullopt, false, "Cannot save: No dictation ID found"},
      {"the store failed", QStringLiteral("dict_1"), true, "Failed to save changes"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    source.reset();
    source.id = row.id;
    failSave = row.failSave;
    saves.clear();
    openAndListen();
    source.say(QStringLiteral("first take"));
    stopAndWait();
    EXPECT_FALSE(shown("dictationSaveButton")) << "nothing to save before an edit";
    auto* editor = scope()->findChild<QTextEdit*>("dictationEditor");
    // Typing goes in at the cursor, so it is moved to the end to make "first take edited".
    editor->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor, " edited");
    testsupport::drainEvents();
    EXPECT_EQ(sheet()->shownText(), "first take edited");
    ASSERT_TRUE(shown("dictationSaveButton"));
    click("dictationSaveButton");
    if (row.toast.isEmpty()) {
      EXPECT_EQ(saves, QStringList{"dict_1:first take edited"});
      EXPECT_EQ(caption("dictationSaveButton"), "Saved");
      // 990 ms and then 10 ms bracket the second for which the saved state stays up.
      advance(990ms);
      EXPECT_TRUE(shown("dictationSaveButton"));
      advance(10ms);
      EXPECT_FALSE(shown("dictationSaveButton")) << "the editor equals the saved text";
      EXPECT_TRUE(shown("dictationCopyButton"));
    } else {
      EXPECT_TRUE(toasts().contains(row.toast));
      EXPECT_EQ(saves.size(), row.id ? 1 : 0);
      EXPECT_TRUE(shown("dictationSaveButton")) << "the change is still there";
    }
    ASSERT_TRUE(app::DialogRoute::pop(sheet()));
    testsupport::drainEvents();
  }
}

TEST_F(QuickDictationSheetTest, NewDictationClearsAndListensAgainAfter100Milliseconds) {
  openAndListen();
  source.say(QStringLiteral("one"));
  stopAndWait();
  // The scripted source keeps its text when activated again, so "one" would otherwise still be
  // there as the live text of the new dictation.
  source.live.clear();
  click("dictationNewButton");
  EXPECT_TRUE(shown("dictationSheetSpinner"));
  EXPECT_FALSE(shown("dictationEditor"));
  EXPECT_TRUE(sheet()->shownText().isEmpty());
  EXPECT_TRUE(sheet()->savedText().isEmpty());
  // 90 ms is one step short of the 100 ms delay, so the count stays at the first activation until
  // the next 10 ms pass.
  advance(90ms);
  EXPECT_EQ(source.calls.count("activate"), 1);
  advance(10ms);
  EXPECT_EQ(source.calls.count("activate"), 2);
  EXPECT_EQ(textOf("dictationHint"), "Listening.");
  source.say(QStringLiteral("two"));
  testsupport::drainEvents();
  EXPECT_EQ(textOf("dictationLiveText"), "two");
}

TEST_F(QuickDictationSheetTest, ClosingWhileListeningLeavesTheDictationRunning) {
  openAndListen();
  source.say(QStringLiteral("still talking"));
  ASSERT_TRUE(app::DialogRoute::pop(sheet()));
  // Longer than both the start delay and the 3 s wait after a stop, so a late call from the closed
  // sheet would show up in the log.
  advance(4s);
  EXPECT_EQ(sheet(), nullptr);
  EXPECT_EQ(source.calls, QStringList{"activate"});
  EXPECT_TRUE(source.active);
  source.say(QStringLiteral("more"));  // no listener left behind
  testsupport::drainEvents();
}

TEST_F(QuickDictationSheetTest, CancelAsksFirstAndThenDiscardsAndCloses) {
  openAndListen();
  click("recordingCancel");
  ASSERT_TRUE(testsupport::waitUntil([&] { return modal() != nullptr; }));
  QTest::mouseClick(modal()->findChild<QAbstractButton*>("recordingCancelDiscard"), Qt::LeftButton);
  ASSERT_TRUE(testsupport::waitUntil([&] { return sheet() == nullptr; }));
  // The exact list also shows that discarding does not stop the dictation first, which could have
  // produced a result.
  EXPECT_EQ(source.calls, (QStringList{"activate", "cancel"}));
  EXPECT_TRUE(clipboard.isEmpty());
}

TEST_F(QuickDictationSheetTest, AFailedStartOrPauseSaysSoAndKeepsTheSheetUsable) {
  source.failStart = true;
  MobileDictationSheet::show(&window, services());
  testsupport::drainEvents();
  advance(390ms);
  EXPECT_TRUE(toasts().contains("Failed to start listening"));
  EXPECT_FALSE(shown("recordingControls"));
  EXPECT_TRUE(shown("dictationNewButton"));
  // From here the start works and the pause throws instead. The source throws before it changes
  // its state, so the dictation is still running and the sheet must keep showing it as such.
  source.failStart = false;
  source.failPause = true;
  click("dictationNewButton");
  advance(100ms);
  click("recordingPauseResume");
  EXPECT_TRUE(sheet()->pulse().isRunning());
  EXPECT_TRUE(shown("recordingControls"));
  EXPECT_FALSE(shown("dictationHistoryButton")) << "not while listening";
}

TEST_F(QuickDictationSheetTest, TheHistoryButtonOpensTheHistory) {
  openAndListen();
  // The history button is hidden while listening, so the dictation has to be stopped first.
  stopAndWait();
  click("dictationHistoryButton");
  EXPECT_EQ(historyOpened, 1);
}

}  // namespace
}  // namespace dictationsheettest
