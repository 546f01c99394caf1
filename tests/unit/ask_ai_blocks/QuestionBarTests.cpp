/*
 * Checks the microphone button, the question bar, the files chip with its popover, and the toolbar
 * by tapping and typing as a user would. Taps on the microphone start coroutines in the fixture's
 * fake dictation, so a test drains the events before it reads the states and transcripts the
 * button reported, and advance() moves time on for the watchdog. The rules for hints, labels and
 * short names are static functions and are checked from tables without any widget. Closing a
 * popover also takes a drain, after which a guarded pointer to it reads null.
 */
#include "QuestionBarTest.h"
#include "ViewKitTest.h"

#include "LibraryTestKit.h"
#include "features/ask_ai/widgets/AddFilesPicker.h"
#include "features/ask_ai/widgets/AskAIInputBar.h"
#include "features/ask_ai/widgets/AskAIMicButton.h"
#include "features/ask_ai/widgets/AskAISendButton.h"
#include "features/ask_ai/widgets/AskAIStopButton.h"
#include "features/ask_ai/widgets/FilesPopoverOverlay.h"
#include "features/ask_ai/widgets/MacOsAskAiToolbar.h"
#include "features/ask_ai/widgets/SelectedFilesChip.h"
#include "widgets/detail_kit/HapticFeedback.h"
#include "features/dictation/DictationProvider.h"
#include "widgets/IconButton.h"

#include <QCoroTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

namespace questionbartest {
namespace {

TEST_F(QuestionBarTest, ARefusedMicrophoneGoesBackToIdle) {
  // grantOnRequest keeps its default of false, so the check and the one request that follows it
  // are both refused and startListening() is never reached.
  dictation.granted = false;
  auto* button = mic();
  button->tap();
  drain();
  EXPECT_EQ(states, (std::vector{DictationState::starting, DictationState::idle}));
  EXPECT_EQ(dictation.requests, 1);
  EXPECT_EQ(dictation.starts, 0);
  EXPECT_FALSE(button->isSubscribed());
  EXPECT_EQ(haptics.lights, 1);
}

// The fake's stop emits changed() twice before it returns, first processing and then done with the
// text. The button is still stopping at that time, so the reported states go from stopping
// straight to idle, without processing between them.
TEST_F(QuestionBarTest, TheTextIsHandedOverAndTheButtonStaysIdle) {
  auto* button = mic();
  button->tap();
  drain();
  EXPECT_EQ(button->state(), DictationState::listening);
  EXPECT_TRUE(button->isSubscribed());
  button->tap();
  drain();
  EXPECT_EQ(transcripts, QStringList{QStringLiteral("What did we decide?")});
  EXPECT_EQ(button->state(), DictationState::idle);
  EXPECT_FALSE(button->watchdogArmed()) << "no processing after the text came";
  EXPECT_FALSE(button->isSubscribed());
  EXPECT_EQ(states, (std::vector{DictationState::starting, DictationState::listening, DictationState::stopping,
                                 DictationState::idle}));
  // Sixteen seconds is past the watchdog's fifteen. A timer left armed would have shown up as a
  // fifth state.
  advance(16s);
  EXPECT_EQ(states.size(), 4u);
}

TEST_F(QuestionBarTest, TheWatchdogResetsAStuckProcessing) {
  dictation.textMode = FakeDictation::Text::never;
  auto* button = mic();
  button->tap();
  drain();
  button->tap();
  drain();
  EXPECT_EQ(button->state(), DictationState::processing);
  EXPECT_TRUE(button->watchdogArmed());
  // 14900 ms and then 100 ms more make exactly 15 s: the button still waits just before the limit
  // and gives up on it.
  advance(14900ms);
  EXPECT_EQ(button->state(), DictationState::processing);
  advance(100ms);
  EXPECT_EQ(button->state(), DictationState::idle);
  EXPECT_FALSE(button->isSubscribed());
  EXPECT_TRUE(transcripts.isEmpty());
  EXPECT_EQ(count(QStringLiteral("AskAIMicButton"), QStringLiteral("AskAIMicButton: Processing timeout - resetting to idle")), 1);
  // Removing a processing button cancels its watchdog.
  dictation.processing = false;
  button->tap();
  drain();
  button->tap();
  drain();
  ASSERT_TRUE(button->watchdogArmed());
  delete button;
  advance(16s);
  // The count is still the 1 from the first timeout, so the deleted button's watchdog never fired.
  EXPECT_EQ(count(QStringLiteral("AskAIMicButton"), QStringLiteral("AskAIMicButton: Processing timeout - resetting to idle")), 1);
}

// The fake's stop sets its transcript to nextText, here empty, so the button has to fall back on
// lastDictation().
TEST_F(QuestionBarTest, AnEmptyTranscriptHandsOverTheLastDictation) {
  dictation.nextText.clear();
  dictation.last = QStringLiteral("the last dictation");
  auto* button = mic();
  button->tap();
  drain();
  button->tap();
  drain();
  EXPECT_EQ(transcripts, QStringList{QStringLiteral("the last dictation")});
  EXPECT_EQ(button->state(), DictationState::idle);

  // With both texts empty the callback is not called at all, rather than called with an empty
  // string, and the button still returns to idle.
  dictation.last.clear();
  transcripts.clear();
  button->tap();
  drain();
  button->tap();
  drain();
  EXPECT_TRUE(transcripts.isEmpty()) << "nothing to hand over";
  EXPECT_EQ(button->state(), DictationState::idle);
}

TEST_F(QuestionBarTest, AFailedStartHandsOverNothing) {
  // An old dictation is at hand, so a failed start that wrongly took the path of a finished one
  // would hand it over and show in transcripts.
  dictation.last = QStringLiteral("an old question");
  // The two ways to fail: a start that returns normally with listening still false, and one that
  // throws.
  for (const bool raises : {false, true}) {
    SCOPED_TRACE(raises ? "raised" : "reported");
    dictation.failStart = !raises;
    dictation.throwOnStart = raises;
    states.clear();
    auto* button = mic();
    button->tap();
    drain();
    EXPECT_EQ(states, (std::vector{DictationState::starting, DictationState::idle}));
    EXPECT_TRUE(transcripts.isEmpty());
    EXPECT_FALSE(button->isSubscribed());
    // Left alone, the button would live on in window() and share the fake and the states list with
    // the next round's button.
    delete button;
  }
}

// One bar goes through all the steps, so the counts add up: sends is 0 after the blanks, 1 after
// the typed question and 2 after the dictated one.
TEST_F(QuestionBarTest, TheBarFollowsTheFieldTheStreamAndTheMicrophone) {
  int sends = 0, stops = 0;
  AskAIInputBar::Args args;
  args.onSend = [&] { ++sends; };
  args.onStop = [&] { ++stops; };
  args.hint = QStringLiteral("Ask about these files");
  args.dictation = &dictation;
  auto* bar = new AskAIInputBar(args, window());
  bar->resize(500, 48);
  bar->show();
  drain();
  EXPECT_EQ(bar->rightButton(), AskAIInputBar::RightButton::mic);
  EXPECT_TRUE(bar->micButton()->isVisible());
  QTest::keyClicks(bar->field(), QStringLiteral("   "));
  EXPECT_EQ(bar->rightButton(), AskAIInputBar::RightButton::mic) << "blanks keep the microphone";
  QTest::keyClick(bar->field(), Qt::Key_Return);
  EXPECT_EQ(sends, 0);
  // The blanks are still in the field, so it now holds three blanks and an x. One visible
  // character is enough to turn the microphone into the send button.
  QTest::keyClicks(bar->field(), QStringLiteral("x"));
  EXPECT_EQ(bar->rightButton(), AskAIInputBar::RightButton::send);
  EXPECT_TRUE(bar->findChild<app::AskAISendButton*>(QStringLiteral("send"))->isVisible());
  QTest::keyClick(bar->field(), Qt::Key_Return);
  EXPECT_EQ(sends, 1);

  bar->setStreaming(true);
  EXPECT_EQ(bar->rightButton(), AskAIInputBar::RightButton::stop);
  EXPECT_FALSE(bar->field()->isEnabled());
  EXPECT_EQ(bar->field()->placeholderText(), QStringLiteral("AI is responding..."));
  bar->findChild<app::AskAIStopButton*>(QStringLiteral("cancel"))->click();
  EXPECT_EQ(stops, 1);
  // Called directly, since the disabled field takes no Return key: the refusal has to be in
  // submit() itself.
  bar->submit();
  EXPECT_EQ(sends, 1) << "nothing is sent while an answer streams";
  bar->setStreaming(false);

  // A dictated question is put in the field and sent in the next turn.
  bar->setText(QString());
  bar->micButton()->tap();
  drain();
  EXPECT_EQ(bar->micState(), DictationState::listening);
  EXPECT_FALSE(bar->field()->isEnabled());
  EXPECT_EQ(bar->field()->placeholderText(), QStringLiteral("Listening..."));
  bar->micButton()->tap();
  // No event has been handled since the tap, so nothing can have been sent yet; the drain below
  // brings the dictated question.
  EXPECT_EQ(sends, 1);
  drain();
  EXPECT_EQ(sends, 2);
  EXPECT_EQ(bar->text(), QStringLiteral("What did we decide?"));
  EXPECT_TRUE(bar->field()->isEnabled()) << "the field is usable right after the dictation";
  // Past the watchdog's 15 s, to show that no late timer changes the field again.
  advance(16s);
  EXPECT_TRUE(bar->field()->isEnabled());
}

TEST_F(QuestionBarTest, TheAddFilesButtonOpensThePickerWithTheCurrentChoice) {
  std::vector<QStringList> chosen;
  AskAIInputBar::Args args;
  args.selectedIds = {"a", "b"};
  args.onFilesChosen = [&](const QStringList& ids) { chosen.push_back(ids); };
  args.pickerSources.api = &client;
  auto* bar = new AskAIInputBar(args, window());
  bar->show();
  EXPECT_EQ(bar->shownCount(), 2);
  EXPECT_EQ(bar->micButton(), nullptr) << "no dictation holder, no microphone";
  QTest::mouseClick(bar->findChild<QAbstractButton*>(QStringLiteral("askAiAddFiles")), Qt::LeftButton);
  auto* picker = window()->findChild<app::AddFilesPicker*>();
  ASSERT_NE(picker, nullptr);
  EXPECT_EQ(picker->selectedIds(), (QStringList{"a", "b"}));
  // One toggle reports at once, without a confirming step, and hands over the whole new list
  // rather than only the id that changed.
  picker->toggleSelection("c");
  ASSERT_EQ(chosen.size(), 1u);
  EXPECT_EQ(chosen.back(), (QStringList{"a", "b", "c"}));
  // The choice is still there, but while the search runs the count reads 0.
  bar->setAutoSearching(true);
  EXPECT_EQ(bar->shownCount(), 0) << "the spinner instead of the count";
}

// The microphone's state comes before the stream: listening during a stream still reads
// "Listening...". The caller's own hint shows just when both are at rest, which is also when the
// field is enabled.
TEST(QuestionBarHints, HintByMicrophoneAndStream) {
  const QString own = QStringLiteral("Ask anything");
  struct Case {
    DictationState mic;
    bool streaming;
    const char* hint;
  };
  for (const Case& c : std::vector<Case>{{DictationState::idle, false, "Ask anything"},
                                         {DictationState::idle, true, "AI is responding..."},
                                         {DictationState::starting, false, "Starting..."},
                                         {DictationState::listening, true, "Listening..."},
                                         {DictationState::stopping, false, "Processing..."},
                                         {DictationState::processing, false, "Processing..."}}) {
    SCOPED_TRACE(c.hint);
    EXPECT_EQ(AskAIInputBar::hintFor(c.mic, c.streaming, own), QString::fromLatin1(c.hint));
    EXPECT_EQ(AskAIInputBar::fieldEnabled(c.mic, c.streaming), c.mic == DictationState::idle && !c.streaming);
  }
}

// A first name of up to 15 characters stays whole. A longer one is cut to 12 and three dots, so
// "Quarterly planning review" gives "Quarterly pl...", and the two other files add " +2". One id
// missing from the cache turns the whole label into "Loading...", while searching changes the
// label only when nothing is chosen.
TEST(SelectedFilesChipLabel, FirstMatchWins) {
  const QHash<QString, app::File> cache{{"a", named("a", "Quarterly planning review")},
                                        {"b", named("b", "Standup")},
                                        {"c", named("c", "Retro")},
                                        {"d", named("d", "Exactly15Chars!")}};
  struct Case {
    const char* name;
    QStringList ids;
    bool searching;
    const char* label;
    bool spinner;
  };
  for (const Case& c : std::vector<Case>{
           {"searching, nothing chosen", {}, true, "Searching", true},
           {"nothing", {}, false, "", false},
           {"one unknown", {"a", "x"}, false, "Loading...", true},
           {"three, long first name", {"a", "b", "c"}, false, "Quarterly pl... +2", false},
           {"fifteen characters whole", {"d"}, false, "Exactly15Chars!", false},
           {"searching with a choice", {"b", "c"}, true, "Standup +1", false},
       }) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(app::SelectedFilesChip::chipLabel(c.ids, cache, c.searching), QString::fromLatin1(c.label));
    EXPECT_EQ(app::SelectedFilesChip::showsSpinner(c.ids, cache, c.searching), c.spinner);
    EXPECT_EQ(app::SelectedFilesChip::isShown(c.ids, c.searching), c.searching || !c.ids.isEmpty());
  }
  // Rows have room for 25 characters: this name has 26 and is cut to 22 and three dots, while the
  // next has exactly 25 and stays whole.
  EXPECT_EQ(app::FilesPopoverOverlay::rowName(QStringLiteral("Quarterly planning review!")),
            QStringLiteral("Quarterly planning rev..."));
  EXPECT_EQ(app::FilesPopoverOverlay::rowName(QStringLiteral("Exactly twenty-five chars")),
            QStringLiteral("Exactly twenty-five chars"));
}

TEST_F(QuestionBarTest, ThePopoverListsItsOwnCopyAndClosesWhenEmpty) {
  QStringList removed;
  auto* chip = new app::SelectedFilesChip([&](const QString& id) { removed << id; }, window());
  chip->setValues({"a", "x"}, {{"a", named("a", "Standup")}}, false);
  EXPECT_TRUE(chip->isVisibleTo(window()));
  QTest::mouseClick(chip, Qt::LeftButton);
  // The popover is deleted when it closes. The guarded pointer then turns null, which is how the
  // checks below see that it closed.
  QPointer<app::FilesPopoverOverlay> popover = chip->popover();
  ASSERT_TRUE(popover);
  EXPECT_EQ(popover->geometry(), window()->rect());
  EXPECT_LE(popover->cardRect().width(), app::FilesPopoverOverlay::kMaxCardWidth);
  // QRect::bottom() is the last row inside the rectangle, one less than its lower edge, hence the
  // 1.
  EXPECT_EQ(popover->cardRect().bottom() + 1, window()->height() - app::FilesPopoverOverlay::kBottomGap);
  auto labels = [&] {
    QStringList out;
    for (auto* l : popover->findChildren<QLabel*>()) {
      // Rows that were removed but not yet deleted are hidden, and labels without text say
      // nothing, so both are left out.
      if (l->isVisibleTo(popover) && !l->text().isEmpty()) out << l->text();
    }
    return out;
  };
  EXPECT_EQ(labels(), (QStringList{"Selected Files", "Standup", "Loading..."}));
  chip->setValues({"a", "x", "b"}, {}, false);
  EXPECT_EQ(popover->ids(), (QStringList{"a", "x"})) << "it does not follow the choice while open";
  popover->remove("a");
  drain();
  ASSERT_TRUE(popover);
  EXPECT_EQ(labels(), (QStringList{"Selected Files", "Loading..."}));
  // The row of "a" is gone, so the button found is the one of "x". Both ways to remove, the call
  // and the click, must reach the chip's callback.
  auto* last = popover->findChild<QToolButton*>(QStringLiteral("filesPopoverRemove"));
  ASSERT_NE(last, nullptr);
  last->click();
  drain();
  EXPECT_FALSE(popover) << "closed with its last row";
  EXPECT_EQ(removed, (QStringList{"a", "x"}));

  // A tap outside the card closes it, one inside does not.
  chip->setValues({"b"}, {{"b", named("b", "Retro")}}, false);
  popover = chip->openPopover();
  QTest::mouseClick(popover, Qt::LeftButton, {}, popover->cardRect().center());
  drain();
  EXPECT_TRUE(popover);
  // The popover covers the whole window, so a point near its corner is on it but outside the card.
  QTest::mouseClick(popover, Qt::LeftButton, {}, QPoint(2, 2));
  drain();
  EXPECT_FALSE(popover);

  chip->setValues({}, {}, false);
  EXPECT_FALSE(chip->isVisibleTo(window()));
}

// The button needs both the offer and an action: an offer with a null action shows none, and so
// does an action that is not offered.
TEST_F(QuestionBarTest, TheToolbarOffersNewChatOnlyWithAnAction) {
  int closes = 0, histories = 0, chats = 0;
  struct Case {
    bool offered;
    bool action;
    bool shown;
  };
  for (const Case& c : std::vector<Case>{{true, true, true}, {true, false, false}, {false, true, false}}) {
    SCOPED_TRACE(testing::Message() << c.offered << c.action);
    app::MacOsAskAiToolbar::Args args{[&] { ++closes; }, c.action ? std::function<void()>([&] { ++chats; }) : nullptr,
                                      [&] { ++histories; }, QStringLiteral("Ask AI"), c.offered};
    app::MacOsAskAiToolbar bar(args);
    EXPECT_EQ(bar.hasNewChatButton(), c.shown);
    EXPECT_EQ(bar.findChild<app::IconButton*>(QStringLiteral("askAiNewChat")) != nullptr, c.shown);
  }
  app::MacOsAskAiToolbar bar({[&] { ++closes; }, [&] { ++chats; }, [&] { ++histories; },
                              QStringLiteral("A very long conversation title about the quarterly planning review"), true});
  // At 260 pixels the three buttons leave too little room for the title, so it has to be
  // shortened.
  bar.resize(260, 52);
  bar.show();
  drain();
  QTest::mouseClick(bar.findChild<app::IconButton*>(QStringLiteral("askAiClose")), Qt::LeftButton);
  QTest::mouseClick(bar.findChild<app::IconButton*>(QStringLiteral("askAiHistory")), Qt::LeftButton);
  QTest::mouseClick(bar.findChild<app::IconButton*>(QStringLiteral("askAiNewChat")), Qt::LeftButton);
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(histories, 1);
  EXPECT_EQ(chats, 1);
  // 0x2026 is the single ellipsis character, not the three dots that the chip's label ends in.
  EXPECT_TRUE(bar.shownTitle().endsWith(QChar(0x2026))) << bar.shownTitle().toStdString();
}

}  // namespace
}  // namespace questionbartest
