/*
 * Drives the desktop Ask AI panel and its history dialog against a fake service, from the static
 * rules for titles and hints up to whole conversations. A test usually builds a Rig with the
 * providers and a window, opens the panel in Ask-AI mode or over a library selection, sends a
 * question and waits for the stream to end. It then reads the widgets, the state of the provider
 * and the library, and the requests the service recorded. Replaced widgets are deleted later, so
 * events are drained before the list is read. The theme is shared by the whole process, so a test
 * that changes it puts it back.
 */
#include "AskAiTestKit.h"
#include "AskAiViewsRig.h"
#include "LibraryTestKit.h"
#include "TestWait.h"

#include "features/ai_text/FileChip.h"
#include "features/ai_text/InlineSourcesDisplay.h"
#include "features/ai_text/StreamingMarkdownBody.h"
#include "features/ask_ai/AskAIProvider.h"
#include "features/ask_ai/DesktopAskAIHistoryModal.h"
#include "features/ask_ai/DesktopAskAIPanel.h"
#include "features/ask_ai/MultiFileSession.h"
#include "features/ask_ai/widgets/AskAISendButton.h"
#include "features/ask_ai/widgets/DesktopAskAILinks.h"
#include "features/ask_ai/widgets/DesktopAssistantMessageBubble.h"
#include "features/ask_ai/widgets/MacOsAskAiToolbar.h"
#include "features/ask_ai/widgets/FilesPopoverOverlay.h"
#include "features/ask_ai/widgets/SelectedFilesChip.h"
#include "features/library/LibraryProvider.h"
#include "features/team/TeamProvider.h"
#include "services/AuthCallbackRelay.h"
#include "services/AuthService.h"
#include "services/Preferences.h"
#include "services/UrlLauncher.h"
#include "features/settings/SettingsProvider.h"
#include "features/tags/TagsProvider.h"
#include "services/TagsService.h"
#include "services/models/InitialDataResponse.h"
#include "widgets/DialogRoute.h"
#include "widgets/ToastOverlay.h"
#include "widgets/CustomToast.h"
#include "widgets/ThemeController.h"

#include <QKeyEvent>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextEdit>

#include <QLineEdit>

#include <gtest/gtest.h>

namespace {

using app::DesktopAskAIPanel;
using askaitests::multiRoute;
using askaitests::Rig;
using testsupport::waitUntil;

// Has the full uuid form, which a citation link needs before it opens a recording.
const QString uuidA = QStringLiteral("3f2b9c1e-7a4d-4e8b-9c21-5d6e7f8a9b0c");

// Delivers the press straight to the target before returning, whichever widget has the focus. No
// release follows.
void press(QWidget* target, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QKeyEvent down(QEvent::KeyPress, key, mods);
  QCoreApplication::sendEvent(target, &down);
}

class DesktopAskAIPanelTest : public askaitests::AskAiTest {};

TEST_F(DesktopAskAIPanelTest, TitlesHintsAndTheChosenIdsRule) {
  EXPECT_EQ(DesktopAskAIPanel::title(0), "Ask AI");
  EXPECT_EQ(DesktopAskAIPanel::title(1), "Ask AI (1 file)");
  EXPECT_EQ(DesktopAskAIPanel::title(3), "Ask AI (3 files)");
  EXPECT_EQ(DesktopAskAIPanel::inputHint(true, false), "Ask anything about your files...");
  EXPECT_EQ(DesktopAskAIPanel::inputHint(false, false), "Select Files and Ask Anything");
  EXPECT_EQ(DesktopAskAIPanel::inputHint(false, true), "Ask a follow-up question...");
  // The first list wins whenever it has anything in it; otherwise the second is used, in its own
  // order.
  EXPECT_EQ(DesktopAskAIPanel::chosenIds({"s"}, {"a", "b"}), QStringList{"s"});
  EXPECT_EQ(DesktopAskAIPanel::chosenIds({}, {"b", "a"}), (QStringList{"b", "a"}));
  struct Row { bool askMode; bool streaming; int chosen; bool enabled; };
  // In Ask-AI mode only a running stream turns the field off, so no choice is needed. Outside it
  // the choice must hold 1 to 10 recordings: 0 and 11 are both refused.
  for (const Row& r : {Row{true, false, 0, true}, Row{true, true, 3, false}, Row{false, false, 0, false},
                       Row{false, false, 1, true}, Row{false, false, 10, true}, Row{false, false, 11, false}}) {
    EXPECT_EQ(DesktopAskAIPanel::inputEnabled(r.askMode, r.streaming, r.chosen), r.enabled) << r.chosen;
  }
}

TEST_F(DesktopAskAIPanelTest, ElevenSelectedShowTheLimitAndNothingIsSentEvenForTextTypedBefore) {
  Rig rig(api());
  // Chooses file_0 to file_9, so file_10 below is the eleventh.
  rig.select(10);
  auto* panel = rig.open(false, api());
  panel->input()->setPlainText("Typed while ten were chosen");
  EXPECT_TRUE(panel->input()->isEnabled());
  EXPECT_FALSE(panel->limitLine()->isVisible());
  rig.library.toggleFileSelection("file_10");
  testsupport::drainEvents();
  EXPECT_TRUE(panel->limitLine()->isVisible());
  EXPECT_EQ(panel->limitLine()->text(), "Maximum 10 files can be selected for Ask AI");
  EXPECT_FALSE(panel->input()->isEnabled());
  EXPECT_FALSE(panel->sendButton()->isEnabled());  // and it is drawn as not ready

  // Clears the service's record of requests, so that the check below sees only what these two
  // attempts send.
  service().request("DELETE", "/__control/requests");
  press(panel->input(), Qt::Key_Return);
  // Called directly because the disabled button would take no click. The limit has to be checked
  // in the sending itself, not just by turning the controls off.
  QCoro::waitFor(panel->processQuestion());  // the send button's road
  testsupport::drainEvents(20);
  EXPECT_TRUE(requestsTo(multiRoute).isEmpty());
  EXPECT_FALSE(rig.askAI.hasConversation());
  // A refused question stays in the field, so the user can drop a file and send it without typing
  // it again.
  EXPECT_EQ(panel->input()->toPlainText(), "Typed while ten were chosen");
  EXPECT_TRUE(rig.toasts().contains("Maximum 10 files can be selected for Ask AI")) << rig.toasts().join(" | ").toStdString();
}

TEST_F(DesktopAskAIPanelTest, OpeningThePanelPutsTheFocusInTheQuestionWhenItCanTakeIt) {
  struct Row {
    const char* name;
    bool askAIMode;
    int selected;
    bool focused;
  };
  for (const Row& row : std::vector<Row>{{"Ask-AI mode", true, 0, true},
                                         {"two chosen", false, 2, true},
                                         {"nothing chosen: the field is off", false, 0, false}}) {
    SCOPED_TRACE(row.name);
    Rig rig(api());
    // Gives the focus to another field first, so the rows show whether opening the panel really
    // moves it.
    auto* search = new QLineEdit(&rig.window);  // the library's search field had the focus
    rig.window.show();
    rig.window.activateWindow();
    search->setFocus();
    // The choice comes before the panel opens, as it decides whether the field is enabled and can
    // take the focus at that moment.
    if (row.selected) rig.select(row.selected);
    auto* panel = rig.open(row.askAIMode, api());
    panel->show();
    testsupport::drainEvents();
    EXPECT_EQ(panel->input()->hasFocus(), row.focused);
  }
}

TEST_F(DesktopAskAIPanelTest, ReturnOnEmptyAddsNothingAndShiftReturnAddsALine) {
  Rig rig(api());
  auto* panel = rig.open(true, api());
  panel->input()->setFocus();
  // An empty question neither starts a conversation nor leaves a line break in the field.
  press(panel->input(), Qt::Key_Return);
  EXPECT_EQ(panel->input()->toPlainText(), "");
  EXPECT_FALSE(rig.askAI.hasConversation());
  QTest::keyClicks(panel->input(), "one");
  press(panel->input(), Qt::Key_Return, Qt::ShiftModifier);
  QTest::keyClicks(panel->input(), "two");
  EXPECT_EQ(panel->input()->toPlainText(), "one\ntwo");
  EXPECT_EQ(panel->inputLines(), 2);
  EXPECT_FALSE(rig.askAI.hasConversation());
  // The text now has 2 + 8 = 10 lines, but the field's height stops at five.
  for (int i = 0; i < 8; ++i) press(panel->input(), Qt::Key_Return, Qt::ShiftModifier);
  EXPECT_EQ(panel->inputLines(), 5);  // grows to five lines, then scrolls
}

// Follows one question from the empty state to closing the panel. No recording is chosen
// beforehand: the ids come with the server's answer and are kept by the provider, so the library's
// own selection must stay empty throughout.
TEST_F(DesktopAskAIPanelTest, AskAIModeSearchesThenTheServersRecordingsFillTheChipAndTheLibraryStays) {
  Rig rig(api());
  rig.library.enterAskAIMode();
  auto* panel = rig.open(true, api());
  EXPECT_TRUE(panel->isEmptyState());
  EXPECT_EQ(panel->shownTitle(), "Ask AI");
  EXPECT_FALSE(panel->toolbar()->hasNewChatButton());
  // The empty state holds the box in the middle, at most 640 wide.
  EXPECT_EQ(panel->inputBox()->width(), 640);

  panel->input()->setPlainText("What was decided?");
  press(panel->input(), Qt::Key_Return);
  EXPECT_EQ(panel->input()->toPlainText(), "");
  // The stream has begun by the time the key press returns. Without this check the wait below
  // would also pass if nothing had been sent.
  ASSERT_TRUE(rig.askAI.isStreaming());
  ASSERT_TRUE(waitUntil([&] { return !rig.askAI.isStreaming(); }));
  testsupport::drainEvents();

  EXPECT_EQ(rig.askAI.selectedFileIds(), (QStringList{"file_demo_0001", "file_demo_0002"}));
  EXPECT_TRUE(rig.library.selectedFileIds().isEmpty());
  EXPECT_TRUE(panel->chip()->isVisible());
  EXPECT_EQ(panel->shownTitle(), "Ask AI (2 files)");
  EXPECT_TRUE(panel->toolbar()->hasNewChatButton());
  // With a conversation in the panel the box may grow from 640 to 840 wide; the rig's window of
  // 1200 leaves room for both.
  EXPECT_EQ(panel->inputBox()->width(), 840);
  EXPECT_EQ(panel->input()->placeholderText(), "Ask a follow-up question...");
  EXPECT_FALSE(panel->messageList()->findChildren<QWidget*>("askAiAnswer").isEmpty());
  EXPECT_FALSE(panel->messageList()->findChildren<QLabel*>("askAiUserMessage").isEmpty());
  // The server's recordings are asked for at once, for the chip and the sources.
  EXPECT_TRUE(waitUntil([&] { return !requestsTo("/v2/files/file_demo_0002").isEmpty(); }));
  EXPECT_FALSE(requestsTo("/v2/files/file_demo_0001").isEmpty());

  // A chip the server chose goes from the provider only.
  panel->removeChip("file_demo_0001");
  EXPECT_EQ(rig.askAI.selectedFileIds(), QStringList{"file_demo_0002"});
  EXPECT_TRUE(rig.library.isAskAIMode());

  // Closing ends more than the view: the provider's conversation is dropped and the library leaves
  // Ask-AI mode.
  panel->close();
  EXPECT_FALSE(rig.askAI.hasConversation());
  EXPECT_FALSE(rig.library.isAskAIMode());
}

TEST_F(DesktopAskAIPanelTest, AStreamingAnswerKeepsItsBubbleWhileItsTextGrows) {
  Rig rig(api());
  auto* panel = rig.open(true, api());
  // Three chunks with a delay between them, so the provider reports changes while the answer is
  // still incomplete.
  script(multiRoute, {line(R"({"chunk":"One "})"), line(R"({"chunk":"two "})"), line(R"({"chunk":"three."})")},
         QJsonObject{{"delay_ms", 30}});
  // Gathers the address of each answer bubble seen during the stream. A bubble rebuilt for a new
  // chunk would add a second one.
  QSet<QWidget*> bubbles;
  QStringList texts;
  QObject::connect(&rig.askAI, &app::AskAIProvider::changed, panel, [&] {
    // Changes reported after the stream are left out, so the last text gathered is what the bubble
    // showed while still streaming, and it must already be complete.
    if (!rig.askAI.isStreaming()) return;
    for (auto* b : panel->messageList()->findChildren<app::DesktopAssistantMessageBubble*>("askAiAnswer")) {
      bubbles.insert(b);
      texts << b->copyText();
    }
  });
  panel->input()->setPlainText("Count");
  QCoro::waitFor(panel->processQuestion());
  ASSERT_TRUE(waitUntil([&] { return !rig.askAI.isStreaming(); }));
  EXPECT_EQ(bubbles.size(), 1);
  ASSERT_FALSE(texts.isEmpty());
  EXPECT_EQ(texts.last(), "One two three.");
  EXPECT_EQ(rig.askAI.lastAssistantMessage(), "One two three.");
}

// When the stream ends the answer that streamed stays: the same bubble and
// view take the last text and the sources toggle, and nothing is rendered
// again from the start.
TEST_F(DesktopAskAIPanelTest, AFinishedAnswerKeepsTheBubbleItStreamedInto) {
  Rig rig(api());
  // One recording is chosen so that the finished answer has a source to show in its toggle.
  rig.select(1);
  auto* panel = rig.open(false, api());
  QStringList lines;
  for (int i = 0; i < 6; ++i) lines << line(QStringLiteral(R"({"chunk":"Part %1 of the answer.\n\n"})").arg(i).toUtf8().constData());
  script(multiRoute, lines, QJsonObject{{"delay_ms", 40}});
  // Turns null if the bubble is deleted, so a replaced bubble cannot pass for the one that
  // streamed.
  QPointer<app::DesktopAssistantMessageBubble> streamed;
  QObject::connect(&rig.askAI, &app::AskAIProvider::changed, panel, [&] {
    // Keeps the first bubble that appears during the stream and ignores the later changes.
    if (!rig.askAI.isStreaming() || streamed) return;
    const auto bubbles = panel->messageList()->findChildren<app::DesktopAssistantMessageBubble*>("askAiAnswer");
    if (!bubbles.isEmpty()) streamed = bubbles.last();
  });
  panel->input()->setPlainText("Summarise");
  QCoro::waitFor(panel->processQuestion());
  ASSERT_TRUE(waitUntil([&] { return !rig.askAI.isStreaming(); }));
  testsupport::drainEvents();
  ASSERT_FALSE(streamed.isNull());
  // Taken after the stream has ended; the second drain would let a late render run and raise the
  // count.
  const int renders = streamed->body()->renderCount();
  testsupport::drainEvents();
  ASSERT_FALSE(streamed.isNull());
  const auto bubbles = panel->messageList()->findChildren<app::DesktopAssistantMessageBubble*>("askAiAnswer");
  ASSERT_EQ(bubbles.size(), 1);
  EXPECT_EQ(bubbles.first(), streamed.data());
  EXPECT_EQ(streamed->body()->renderCount(), renders);
  EXPECT_EQ(streamed->findChildren<app::InlineSourcesDisplay*>().size(), 1);
  // The six chunks are numbered from 0, so part 5 is the last one.
  EXPECT_TRUE(streamed->body()->toPlainText().endsWith("Part 5 of the answer."));
  EXPECT_EQ(streamed->copyText(), rig.askAI.lastAssistantMessage());
}

// A message's widget stays while it shows the same: a follow-up question,
// its answer and a changed choice of recordings build only what is new, and
// the sources toggle goes with the last answer.
TEST_F(DesktopAskAIPanelTest, AFinishedAnswerKeepsItsBubbleThroughAFollowUpAndItsAnswer) {
  Rig rig(api());
  rig.select(2);
  auto* panel = rig.open(false, api());
  // Sets the service's next answer, so it has to run before the question is asked. Each chunk ends
  // with a blank line, which makes every part a paragraph of its own.
  auto answerScript = [&](const QString& what) {
    QStringList lines;
    for (int i = 0; i < 4; ++i) {
      lines << line(QStringLiteral(R"({"chunk":"%1, part %2.\n\n"})").arg(what).arg(i).toUtf8().constData());
    }
    script(multiRoute, lines, QJsonObject{{"delay_ms", 30}});
  };
  // What the list shows: a widget that went is hidden at once and deleted later.
  auto shown = [&](auto found) {
    found.removeIf([&](QWidget* w) { return !w->isVisibleTo(panel); });
    return found;
  };
  auto bubbles = [&] { return shown(panel->messageList()->findChildren<app::DesktopAssistantMessageBubble*>("askAiAnswer")); };
  auto questions = [&] { return shown(panel->messageList()->findChildren<QLabel*>("askAiUserMessage")); };
  auto toggles = [&](QWidget* bubble) { return shown(bubble->findChildren<app::InlineSourcesDisplay*>()); };
  // Returns only when the answer is complete and the events it left are handled, so widgets can be
  // compared right after it.
  auto ask = [&](const QString& question) {
    panel->input()->setPlainText(question);
    QCoro::waitFor(panel->processQuestion());
    EXPECT_TRUE(waitUntil([&] { return !rig.askAI.isStreaming(); })) << question.toStdString();
    testsupport::drainEvents();
  };
  answerScript("First");
  ask("Summarise");
  ASSERT_EQ(bubbles().size(), 1);
  ASSERT_EQ(questions().size(), 1);
  // Guarded pointers to the first round's widgets: they tell a widget that was kept from one that
  // was deleted and built anew.
  const QPointer<app::DesktopAssistantMessageBubble> first = bubbles().first();
  const QPointer<QLabel> firstQuestion = questions().first();
  const int renders = first->body()->renderCount();
  EXPECT_EQ(toggles(first).size(), 1);

  answerScript("Second");
  ask("And then?");
  ASSERT_FALSE(first.isNull());
  ASSERT_FALSE(firstQuestion.isNull());
  ASSERT_EQ(bubbles().size(), 2);
  ASSERT_EQ(questions().size(), 2);
  EXPECT_EQ(bubbles().first(), first.data());
  EXPECT_EQ(questions().first(), firstQuestion.data());
  // Keeping the bubble is not enough: the follow-up must not make it render its unchanged text
  // again either.
  EXPECT_EQ(first->body()->renderCount(), renders);
  // The copied text is the answer as it was streamed, with its closing line breaks; the rendered
  // text compared next ends at the last word.
  EXPECT_EQ(first->copyText(), "First, part 0.\n\nFirst, part 1.\n\nFirst, part 2.\n\nFirst, part 3.\n\n");
  EXPECT_TRUE(first->body()->toPlainText().endsWith("First, part 3."));
  const QPointer<app::DesktopAssistantMessageBubble> second = bubbles().last();
  EXPECT_TRUE(second->body()->toPlainText().endsWith("Second, part 3."));
  // Only the last answer has the sources toggle.
  EXPECT_TRUE(toggles(first).isEmpty());
  ASSERT_EQ(toggles(second).size(), 1);
  EXPECT_EQ(toggles(second).first()->labelText(), "Used 2 files");

  // Another choice of recordings: the toggle is made again, the answers stay.
  const int secondRenders = second->body()->renderCount();
  // Two recordings were chosen, file_0 and file_1, so one is left and the toggle's label has to
  // change from "Used 2 files" to "Used 1 file".
  panel->removeChip("file_1");
  testsupport::drainEvents();
  ASSERT_FALSE(first.isNull());
  ASSERT_FALSE(second.isNull());
  EXPECT_EQ(bubbles(), (QList<app::DesktopAssistantMessageBubble*>{first.data(), second.data()}));
  EXPECT_EQ(second->body()->renderCount(), secondRenders);
  ASSERT_EQ(toggles(second).size(), 1);
  EXPECT_EQ(toggles(second).first()->labelText(), "Used 1 file");
  // In the list in the conversation's order.
  EXPECT_LT(firstQuestion->mapTo(panel->messageList(), QPoint()).y(), first->mapTo(panel->messageList(), QPoint()).y());
  // mapTo gives the positions in the message list's own coordinates, so they can be compared
  // however deep each widget is nested.
  EXPECT_LT(first->mapTo(panel->messageList(), QPoint()).y(), second->mapTo(panel->messageList(), QPoint()).y());

  // Another theme: the answers restyle in place, the questions are made in its colours.
  struct Restore {
    // Read when restore is created, before the switch to dark. The destructor also runs when a
    // failed ASSERT leaves the test early.
    app::Theme::Brightness was = app::ThemeController::current().isDark() ? app::Theme::Brightness::dark
                                                                          : app::Theme::Brightness::light;
    ~Restore() { app::ThemeController::instance().setBrightness(was, false); }
  } restore;
  app::ThemeController::instance().setBrightness(app::Theme::Brightness::dark, false);
  testsupport::drainEvents();
  // The style sheet holds the colour with its alpha part first, so the name is asked for in the
  // same form for the search to match.
  const QString darkText = app::ThemeController::current().colors.text.name(QColor::HexArgb);
  ASSERT_FALSE(first.isNull());
  ASSERT_FALSE(second.isNull());
  EXPECT_EQ(bubbles(), (QList<app::DesktopAssistantMessageBubble*>{first.data(), second.data()}));
  for (QLabel* question : questions()) EXPECT_TRUE(question->styleSheet().contains(darkText)) << question->styleSheet().toStdString();
}

// A session from the history names recordings the panel fetches after it
// shows the answer: the sources toggle then opens onto their names, not
// onto chips that wait for them.
TEST_F(DesktopAskAIPanelTest, ASessionsSourcesShowTheRecordingsFetchedAfterTheAnswer) {
  Rig rig(api());
  auto* panel = rig.open(true, api());
  // The session is built by hand with an id the panel has no recording for, so the answer can be
  // shown before the recording's name is known.
  app::MultiFileSession session;
  session.id = QStringLiteral("s_sources");
  session.fileIds = {uuidA};
  session.conversation = {{"user", "What was decided?"}, {"assistant", "The flow ships on Friday."}};
  panel->loadSession(session);
  testsupport::drainEvents();
  ASSERT_TRUE(waitUntil([&] { return panel->fileCache().contains(uuidA); }));
  testsupport::drainEvents();
  const QString name = app::FileChip::displayName(panel->fileCache().value(uuidA));
  // The display name without a recording is what a waiting chip shows. If the fetched name were
  // the same, the comparison at the end would prove nothing.
  ASSERT_NE(name, app::FileChip::displayName(std::nullopt));
  QList<app::InlineSourcesDisplay*> toggles = panel->messageList()->findChildren<app::InlineSourcesDisplay*>();
  // A toggle that was replaced when the recording arrived may still be waiting for its deletion,
  // but it is hidden already.
  toggles.removeIf([&](QWidget* w) { return !w->isVisibleTo(panel); });
  ASSERT_EQ(toggles.size(), 1);
  toggles.first()->toggle();
  testsupport::drainEvents();
  QStringList shown;
  // Searched from the toggle's parent, so chips placed beside the toggle are found as well as
  // chips inside it.
  for (auto* chip : toggles.first()->parentWidget()->findChildren<app::FileChip*>()) shown << chip->shownName();
  EXPECT_EQ(shown, QStringList{name});
}

// The panel in Ask-AI mode on a stored answer of 80 paragraphs (`paragraph` with its number), far taller than the panel.
app::DesktopAskAIPanel* openOnLongAnswer(Rig& rig, app::ApiClient& api, const QString& paragraph) {
  // The paragraph needs a %1, which arg(i) replaces with 0 to 79. The blank line after each one
  // keeps them separate paragraphs. The answer is loaded as a stored session, so no question is
  // sent and no stream has to be awaited.
  auto* panel = rig.open(true, api);
  QString answer;
  for (int i = 0; i < 80; ++i) answer += paragraph.arg(i) + QStringLiteral("\n\n");
  app::MultiFileSession session;
  session.id = QStringLiteral("s_long_answer");
  session.conversation = {{"user", "Tell me everything"}, {"assistant", answer}};
  panel->loadSession(session);
  testsupport::drainEvents();
  return panel;
}

// The question box stands over the answers: what scrolls under it never
// shows through it, in either theme, nor through the red line above it.
TEST_F(DesktopAskAIPanelTest, AnswersScrolledUnderTheQuestionBoxDoNotShowThroughIt) {
  // Declared before the rig and so destroyed after it: the theme is put back once the rig's
  // widgets are gone.
  askaitests::KeepTheme restore;
  Rig rig(api());
  // Heavy, wide letters and a number in each paragraph make the text differ from one scroll
  // position to the next, so anything showing through would change the picture.
  auto* panel = openOnLongAnswer(rig, api(), QStringLiteral("**WWWW MMMM %1** well-read words fill every line of this answer."));
  // A failed question after it, so the red line stands over the answer too.
  script(multiRoute, {}, {{"status", 500}, {"body", "upstream down"}});
  panel->input()->setPlainText("And more?");
  QCoro::waitFor(panel->processQuestion());
  ASSERT_TRUE(waitUntil([&] { return !rig.askAI.isStreaming(); }));
  testsupport::drainEvents();
  ASSERT_TRUE(panel->errorLine()->isVisible());
  auto* scroll = panel->findChild<QScrollArea*>("askAiMessages");
  ASSERT_NE(scroll, nullptr);
  QScrollBar* bar = scroll->verticalScrollBar();
  // The loop below scrolls from 100 to 100 + 11 * 23 = 353. A longer range than that keeps
  // setValue() from stopping at the end, where the shots would be alike for the wrong reason.
  ASSERT_GT(bar->maximum(), 600);
  // The box covers the answers' column, whose middle the scroll bar moves left.
  const QRect column = panel->messageList()->rect().translated(panel->messageList()->mapTo(panel, QPoint()));
  // geometry() is relative to the box's parent, so the parent's place in the panel is added to
  // compare it with the column.
  const QRect boxRect = panel->inputBox()->geometry().translated(panel->inputBox()->parentWidget()->mapTo(panel, QPoint()));
  EXPECT_LE(boxRect.left(), column.left());
  EXPECT_GE(boxRect.right(), column.right());
  for (const auto brightness : {app::Theme::Brightness::light, app::Theme::Brightness::dark}) {
    app::ThemeController::instance().setBrightness(brightness, false);
    testsupport::drainEvents();
    // Measured again for each theme, in case the restyled box has another size or place.
    const QRect box = panel->inputBox()->geometry().translated(panel->inputBox()->parentWidget()->mapTo(panel, QPoint()));
    QImage first;
    int differ = 0;
    for (int offset = 0; offset < 12; ++offset) {
      bar->setValue(100 + offset * 23);
      testsupport::drainEvents();
      // Grabs the panel cut to the box. A grab of the box alone would leave out the answers
      // beneath it, and the test could never fail.
      const QImage shot = panel->grab(box).toImage();
      // The first shot in each theme is the reference for the eleven that follow, so the two
      // themes are never compared with each other.
      if (first.isNull()) first = shot;
      else if (shot != first) ++differ;
    }
    EXPECT_EQ(differ, 0) << (brightness == app::Theme::Brightness::dark ? "dark" : "light");
  }
}

// The first rig ends with its block, and a second with new providers takes its place. What the
// second shows can come only from what was stored outside them.
TEST_F(DesktopAskAIPanelTest, AfterARelaunchThePanelShowsTheStoredChat) {
  {
    Rig first(api());
    auto* panel = first.open(true, api());
    panel->input()->setPlainText("What was decided?");
    QCoro::waitFor(panel->processQuestion());
    ASSERT_TRUE(waitUntil([&] { return !first.askAI.isStreaming() && first.askAI.sessionId().has_value(); }));
    // The first rig may go only when this is done: the session needs its id, and the history tag
    // must be in the user's settings for the next start to find the chat.
    ASSERT_TRUE(waitUntil([&] { return !first.settings.user()->tags.value(app::AskAIProvider::historyTag).isEmpty(); }));
  }
  Rig again(api());
  auto* panel = again.open(true, api());
  // Two messages, the question and its answer. They are loaded after the panel opens, hence the
  // wait.
  ASSERT_TRUE(waitUntil([&] { return again.askAI.conversation().size() == 2; }));
  testsupport::drainEvents();
  EXPECT_FALSE(panel->isEmptyState());
  EXPECT_FALSE(panel->messageList()->findChildren<QLabel*>("askAiUserMessage").isEmpty());
}

TEST_F(DesktopAskAIPanelTest, SelectionModeSendsOverTheSelectionAndRemovingTheLastChipLeavesTheMode) {
  Rig rig(api());
  rig.select(1);
  auto* panel = rig.open(false, api());
  panel->input()->setPlainText("Summarise");
  QCoro::waitFor(panel->processQuestion());
  // Sending over a selection hands the library's choice to the provider, which keeps it for the
  // conversation.
  EXPECT_EQ(rig.askAI.selectedFileIds(), QStringList{"file_0"});
  ASSERT_TRUE(waitUntil([&] { return !rig.askAI.isStreaming(); }));
  panel->newChat();
  EXPECT_FALSE(rig.askAI.hasConversation());
  EXPECT_TRUE(panel->isEmptyState());
  // file_0 was the only recording chosen, so removing it empties the selection and the library
  // leaves selection mode with it.
  panel->removeChip("file_0");
  EXPECT_FALSE(rig.library.isSelectionMode());
  EXPECT_TRUE(rig.library.selectedFileIds().isEmpty());
}

TEST_F(DesktopAskAIPanelTest, OnlyAUuidCitationOpensTheRecordingAtTheCitedSecond) {
  Rig rig(api());
  rig.library.enterAskAIMode();
  auto* panel = rig.open(true, api());
  // One has a second but no uuid, one has neither, and one has a hyphen and a second but is still
  // no uuid. None may select a recording or leave Ask-AI mode.
  for (const char* ignored : {"x@5", "abc", "notauuid-1234@12"}) {
    panel->links()->handleLinkTap(ignored);
    EXPECT_FALSE(rig.library.selectedFileId().has_value()) << ignored;
  }
  EXPECT_TRUE(rig.library.isAskAIMode());
  // The part before the @ names the recording and the number after it is where to start, here 75
  // seconds in. Opening it takes the library out of Ask-AI mode.
  panel->links()->handleLinkTap(uuidA + "@75");
  EXPECT_EQ(rig.library.selectedFileId(), uuidA);
  EXPECT_EQ(rig.library.initialTimestamp(), 75);
  EXPECT_FALSE(rig.library.isAskAIMode());
}

TEST_F(DesktopAskAIPanelTest, PickerChoiceIsMirroredIntoTheLibrarySelection) {
  Rig rig(api());
  rig.select(2);
  auto* panel = rig.open(false, api());
  // The choice replaces the library's selection instead of adding to it: file_0 goes, file_1 stays
  // and x comes in.
  panel->applyPickerChoice({"file_1", "x"});
  EXPECT_EQ(rig.askAI.selectedFileIds(), (QStringList{"file_1", "x"}));
  EXPECT_EQ(rig.library.selectedFileIds(), (QStringList{"file_1", "x"}));
}

// The history dialog over stored sessions of the fake.
class HistoryModalTest : public askaitests::AskAiTest {
 protected:
  // An ASSERT needs a function that returns void, and a failure leaves only this helper; the test
  // that called it goes on.
  static void putSessions(const QString& json) {
    ASSERT_EQ(service().request("PUT", "/__control/ask/sessions", json.toUtf8()).status, 200);
  }
};

TEST_F(HistoryModalTest, RowsReadFilesAndAgeAndAFailedDeleteReloadsWithAToast) {
  templatestests::InstalledClock clock;
  const QDateTime now = QDateTime::fromString("2026-01-01T12:00:00Z", Qt::ISODate);
  app::MultiFileSession one;
  one.fileIds = {uuidA};
  // 3600 seconds before now gives "1h ago". Both times are passed in, so the text does not depend
  // on the real date.
  one.updatedAt = now.addSecs(-3600);
  EXPECT_EQ(app::DesktopAskAIHistoryModal::subtitle(one, now), QString::fromUtf8("1 file \u2022 1h ago"));
  one.fileIds.clear();
  EXPECT_TRUE(app::DesktopAskAIHistoryModal::subtitle(one, now).startsWith("0 files \u2022 "));

  putSessions(QStringLiteral(R"({"sessions":[
    {"_id":"s1","fileIds":["%1"],"conversation":[{"role":"user","content":"First"}],"updatedAt":"2026-01-01T11:00:00Z","createdAt":"2026-01-01T11:00:00Z"},
    {"_id":"s2","fileIds":[],"conversation":[{"role":"user","content":"Second"},{"role":"assistant","content":"Answer"}],"updatedAt":"2026-01-01T10:00:00Z","createdAt":"2026-01-01T10:00:00Z"}]})").arg(uuidA));
  QWidget window;
  window.resize(1200, 800);
  window.show();
  std::optional<app::MultiFileSession> chosen;
  auto* route = app::DesktopAskAIHistoryModal::show(&window, api(), [&](const app::MultiFileSession& s) { chosen = s; });
  auto* modal = app::DesktopAskAIHistoryModal::of(route);
  ASSERT_NE(modal, nullptr);
  ASSERT_TRUE(waitUntil([&] { return !modal->isLoading(); }));
  ASSERT_EQ(modal->sessions().size(), 2);

  // The fault applies once: the first delete of s1 fails with a 500, and the second, further down,
  // gets through.
  ASSERT_EQ(service().request("POST", "/__control/faults",
                              R"({"path":"/v2/files/ask/toolcall-groq/session/s1","status":500,"times":1})").status, 200);
  // Starts at the point where the user has already agreed, so no dialog has to be answered here.
  QCoro::waitFor(modal->deleteConfirmed("s1"));
  EXPECT_EQ(modal->sessions().size(), 2);  // reloaded: the service still has it
  QStringList toasts;
  for (auto* t : window.findChildren<app::ToastOverlay*>()) toasts << t->card()->content().message;
  EXPECT_TRUE(toasts.contains("Failed to delete session")) << toasts.join(" | ").toStdString();

  QCoro::waitFor(modal->deleteConfirmed("s1"));
  ASSERT_EQ(modal->sessions().size(), 1);
  // After the second delete only s2 is left. Choosing it must pass that session to the callback
  // given to show().
  modal->choose(modal->sessions().first());
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(chosen->id, "s2");
}

TEST_F(HistoryModalTest, TheBinAsksDeleteSessionFirst) {
  putSessions(R"({"sessions":[{"_id":"s1","fileIds":[],"conversation":[],"updatedAt":"2026-01-01T11:00:00Z","createdAt":"2026-01-01T11:00:00Z"}]})");
  QWidget window;
  window.resize(1200, 800);
  window.show();
  auto* modal = app::DesktopAskAIHistoryModal::of(app::DesktopAskAIHistoryModal::show(&window, api(), {}));
  ASSERT_TRUE(waitUntil([&] { return !modal->isLoading(); }));
  ASSERT_EQ(modal->sessions().size(), 1);
  // The task is kept, not awaited yet: it is held up until the confirmation is answered, and that
  // answer is given further down in this same test. Waiting for it here would never end.
  auto deleting = modal->deleteSession("s1");
  testsupport::drainEvents();
  QWidget* confirm = nullptr;
  // The dialog is built while events run, so its button is looked for until it appears. The
  // assignment inside the condition keeps the button for the answer below.
  ASSERT_TRUE(waitUntil([&] { return (confirm = window.findChild<QWidget*>("deleteSessionConfirmButton")) != nullptr; }));
  EXPECT_EQ(modal->sessions().size(), 1);  // nothing goes before the answer
  // Closes the dialog that holds the button with true as its result, which stands for agreeing to
  // the deletion.
  app::DialogRoute::pop(confirm, true);
  QCoro::waitFor(std::move(deleting));
  EXPECT_TRUE(modal->sessions().isEmpty());
  // The empty list above could be a change in the dialog alone, so the sessions are read from the
  // service again.
  QCoro::waitFor(modal->loadSessions());  // gone on the service too
  EXPECT_TRUE(modal->sessions().isEmpty());
}

TEST_F(HistoryModalTest, AChosenSessionLoadsAndFetchesItsMissingRecordings) {
  Rig rig(api());
  auto* panel = rig.open(true, api());
  app::MultiFileSession session;
  session.id = "s9";
  session.fileIds = {uuidA};
  session.conversation = {{"user", "Q"}, {"assistant", "A"}};
  panel->loadSession(session);
  // The session is in the provider as soon as loadSession() returns, so nothing is awaited here;
  // just the recordings it names arrive later.
  EXPECT_EQ(rig.askAI.sessionId(), "s9");
  ASSERT_EQ(rig.askAI.conversation().size(), 2);
  EXPECT_EQ(rig.askAI.conversation()[1].role, "assistant");
  EXPECT_TRUE(waitUntil([&] { return panel->fileCache().contains(uuidA); }));
  EXPECT_EQ(panel->shownTitle(), "Ask AI (1 file)");
}

// The answers' scroll bar is drawn in the theme's colours: its trough is the
// panel's ground and its handle a faint ink on it, with no light trough or
// light lines in the dark theme (nor grey lines in the light one).
TEST_F(DesktopAskAIPanelTest, TheAnswersScrollBarWearsTheThemesColours) {
  askaitests::KeepTheme restore;
  Rig rig(api());
  // An answer much taller than the panel is needed, or there would be no scroll bar to look at.
  auto* panel = openOnLongAnswer(rig, api(), QStringLiteral("Line %1 of a long answer."));
  QScrollBar* bar = panel->findChild<QScrollArea*>("askAiMessages")->verticalScrollBar();
  ASSERT_TRUE(bar->isVisible());
  for (const auto brightness : {app::Theme::Brightness::light, app::Theme::Brightness::dark}) {
    const char* name = brightness == app::Theme::Brightness::dark ? "dark" : "light";
    app::ThemeController::instance().setBrightness(brightness, false);
    testsupport::drainEvents();
    // The colours are read after the switch, so each picture is judged by its own theme.
    const QColor ground = app::ThemeController::current().colors.windowBackground;
    const QColor ink = app::ThemeController::current().colors.text;
    const askaitests::BarPixels read = askaitests::readBar(bar->grab().toImage(), ground, ink);
    EXPECT_EQ(read.off, 0) << name;
    // The bar's width is the number of pixels in one of its rows, so more than that means the
    // handle is more than a line one pixel high.
    EXPECT_GT(read.handle, bar->width()) << name;  // the handle shows
    EXPECT_GT(read.trough, bar->width()) << name;  // and so does the ground it moves on
  }
}

// The room below the last message lets the last question reach the top of
// the list: it follows the list's height when the window is resized, and is
// right for a conversation loaded before the panel had its size.
TEST_F(DesktopAskAIPanelTest, TheRoomBelowTheLastMessageFollowsTheListsHeight) {
  Rig rig(api());
  rig.window.resize(900, 300);
  // Built here rather than with rig.open(), which sizes and shows the panel before it returns. The
  // session has to be loaded before either happens.
  auto* panel = new app::DesktopAskAIPanel(true, {rig.library, rig.askAI, &rig.teams, nullptr, api(), rig.browser}, &rig.window);
  app::MultiFileSession session;
  session.id = QStringLiteral("s_room");
  session.conversation = {{"user", "First?"}, {"assistant", "One."}, {"user", "Second?"}, {"assistant", "Two."}};
  panel->loadSession(session);  // before the panel is shown or sized
  panel->resize(rig.window.size());
  rig.window.show();
  testsupport::drainEvents();
  auto* scroll = panel->findChild<QScrollArea*>("askAiMessages");
  auto* room = panel->findChild<QWidget*>("askAiBottomSpace");
  ASSERT_NE(room, nullptr);
  auto wanted = [&] {
    const int area = scroll->viewport()->height();
    // The room is the list's height less 100, but at least 180 and never more than the list
    // itself. A list of 600 gives 500, one of 250 gives 180 rather than 150, and one of 150 gives
    // 150.
    return std::min(area, std::max(180, area - 100));
  };
  EXPECT_EQ(room->height(), wanted()) << "first shown";
  // The heights go up from 300, then down and up again, so a room that could only grow would fail
  // at 420.
  for (const int height : {760, 420, 980}) {
    rig.window.resize(900, height);
    // The window has no layout to size the panel, so the test does it after each change.
    panel->resize(rig.window.size());
    testsupport::drainEvents();
    EXPECT_EQ(room->height(), wanted()) << height;
  }
  // The last question can still be scrolled to the top.
  QScrollBar* bar = scroll->verticalScrollBar();
  bar->setValue(bar->maximum());
  testsupport::drainEvents();
  const auto questions = panel->findChildren<QLabel*>("askAiUserMessage");
  ASSERT_EQ(questions.size(), 2);
  // The last answer is a single short line, so without the room below it the list would end before
  // its question came near the top. Up to 40 pixels are allowed for spacing.
  EXPECT_LE(questions.last()->mapTo(scroll->viewport(), QPoint()).y(), 40);
}

}  // namespace
