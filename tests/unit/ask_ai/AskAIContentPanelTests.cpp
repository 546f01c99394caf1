// The Ask AI panel as the program shows it: the real content panel builds
// the real panel on each view change, over the real holders and the fake
// service.

#include "AskAiTestKit.h"
#include "LayoutWorld.h"
#include "TestWait.h"

#include "features/ai_text/AnswerNote.h"
#include "features/ai_text/FileChip.h"
#include "features/ai_text/InlineSourcesDisplay.h"
#include "features/ai_text/StreamingMarkdownBody.h"
#include "features/ask_ai/AskAIProvider.h"
#include "features/ask_ai/DesktopAskAIPanel.h"
#include "features/ask_ai/MultiFileSession.h"
#include "features/ask_ai/widgets/DesktopAssistantMessageBubble.h"
#include "features/ask_ai/widgets/FilesPopoverOverlay.h"
#include "features/ask_ai/widgets/SelectedFilesChip.h"
#include "features/library/desktop/DesktopContentPanel.h"
#include "features/tags/TagsProvider.h"
#include "services/TagsService.h"
#include "services/models/InitialDataResponse.h"

#include <QLabel>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

namespace {

using app::AskAIProvider;
using app::DesktopAskAIPanel;
using app::DesktopContentPanel;
using app::StreamingChatMessage;
using testsupport::waitUntil;

const QString cited = QStringLiteral("3f2b9c1e-7a4d-4e8b-9c21-5d6e7f8a9b0c");
const QString libraryFile = QStringLiteral("file_a1c4e8f0");
const QString otherLibraryFile = QStringLiteral("file_b27d913e");
// The answer route of the layout's selected team.
const QString multiRoute = QStringLiteral("/v2/files/ask/toolcall-groq-stream/") + layouttest::kTeam;

// Start-up's holders and the desktop content panel with the program's Ask AI panel hook.
struct Screen {
  std::unique_ptr<app::Preferences> preferences = app::Preferences::inMemory();
  layouttest::LayoutWorld world;
  app::TagsService tagsService;
  app::TagsProvider tags;
  app::StreamingChatService chat;
  AskAIProvider askAI;
  QWidget window;
  DesktopContentPanel* content = nullptr;

  explicit Screen(app::ApiClient& api) : world(api, *preferences), tagsService(api), tags(tagsService), chat(api), askAI(world.settings, tags, chat) {
    const app::ApiResponse init = QCoro::waitFor(api.get("/init"));
    world.settings.setUserSettings(app::InitialDataResponse::fromJson(init.data.toObject().value("data").toObject()).user);
    app::LibraryLayoutProviders providers = world.providers();
    const DesktopAskAIPanel::Services ask{world.library, askAI, &world.teams, &world.dictation, api, world.browser};
    providers.hooks.askAIPanel = [ask](bool isAskAIMode) -> QWidget* { return new DesktopAskAIPanel(isAskAIMode, ask); };
    content = new DesktopContentPanel(providers, &window);
    window.resize(1200, 800);
    content->resize(window.size());
    window.show();
    testsupport::drainEvents();
  }
  DesktopAskAIPanel* panel() const { return qobject_cast<DesktopAskAIPanel*>(content->shownWidget()); }
  void storeConversation(const QList<StreamingChatMessage>& messages) {
    QJsonArray array;
    for (const StreamingChatMessage& m : messages) array.append(m.toJson());
    auto stored = world.settings.user()->tags;
    stored.insert(AskAIProvider::historyTag, QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact)));
    world.settings.updateUserTagsLocally(stored);
  }
  QList<app::DesktopAssistantMessageBubble*> answers() const {
    return panel() ? panel()->findChildren<app::DesktopAssistantMessageBubble*>("askAiAnswer")
                   : QList<app::DesktopAssistantMessageBubble*>{};
  }
  // The answers on screen: a bubble that went is hidden at once and deleted later.
  QList<app::DesktopAssistantMessageBubble*> shownAnswers() const {
    auto out = answers();
    out.removeIf([&](QWidget* w) { return !w->isVisibleTo(panel()); });
    return out;
  }
  // Asks in the panel as the user does and waits for the answer's end.
  void ask(const QString& question) {
    panel()->input()->setPlainText(question);
    QCoro::waitFor(panel()->processQuestion());
    EXPECT_TRUE(testsupport::waitUntil([&] { return !askAI.isStreaming(); })) << question.toStdString();
    testsupport::drainEvents();
  }
};

// What an answer says under its text, when it says anything.
QString noteOf(app::DesktopAssistantMessageBubble* bubble) {
  auto* label = bubble->findChild<QLabel*>("assistantNote");
  return label && label->isVisibleTo(bubble) ? label->text() : QString();
}

// Where in the answer's text the link to `target` is drawn.
std::optional<QPoint> linkPoint(app::StreamingMarkdownBody* body, const QString& target) {
  const QSize size = body->viewport()->size();
  for (int y = 1; y < size.height(); y += 2) {
    for (int x = 1; x < size.width(); x += 2) {
      if (body->linkAt(QPoint(x, y)).target == target) return QPoint(x, y);
    }
  }
  return std::nullopt;
}

// Clicks the link to `target` in the answer that holds it, as the user does.
bool clickLink(Screen& screen, const QString& target) {
  for (auto* bubble : screen.answers()) {
    bubble->flush();
    testsupport::drainEvents();
    if (const auto at = linkPoint(bubble->body(), target)) {
      QTest::mouseClick(bubble->body()->viewport(), Qt::LeftButton, {}, *at);
      return true;
    }
  }
  return false;
}

class AskAIContentPanelTest : public askaitests::AskAiTest {};

TEST_F(AskAIContentPanelTest, ClickingACitationOpensTheRecordingAtItsSecond) {
  Screen screen(api());
  screen.world.library.enterAskAIMode();
  testsupport::drainEvents();
  ASSERT_NE(screen.panel(), nullptr);
  screen.askAI.loadSession({StreamingChatMessage::user("Where was the budget?"),
                            StreamingChatMessage::assistant("It was approved [here](" + cited + "@75.5).")},
                           {}, "s_cited");
  testsupport::drainEvents();

  ASSERT_TRUE(clickLink(screen, cited + "@75.5"));
  testsupport::drainEvents(20);  // the panel the click closed goes
  EXPECT_EQ(screen.world.library.selectedFileId(), cited);
  EXPECT_EQ(screen.world.library.initialTimestamp(), 75);
  EXPECT_FALSE(screen.world.library.isAskAIMode());
  EXPECT_EQ(screen.content->shownView(), DesktopContentPanel::View::recording);
  EXPECT_EQ(screen.panel(), nullptr);
  EXPECT_EQ(screen.askAI.conversation().size(), 2);  // the conversation stays in its holder
}

TEST_F(AskAIContentPanelTest, AWebLinkInAnAnswerOpensInTheBrowserTheProgramGave) {
  Screen screen(api());
  screen.world.library.enterAskAIMode();
  testsupport::drainEvents();
  ASSERT_NE(screen.panel(), nullptr);
  const QString link = QStringLiteral("https://policy.invalid/travel");
  screen.askAI.loadSession({StreamingChatMessage::user("Where is the travel policy?"),
                            StreamingChatMessage::assistant("It is [on the intranet](" + link + ").")},
                           {}, "s_web");
  testsupport::drainEvents();

  ASSERT_TRUE(clickLink(screen, link));
  testsupport::drainEvents();
  EXPECT_EQ(screen.world.browser.opened, QList<QUrl>{QUrl(link)});
  EXPECT_EQ(screen.content->shownView(), DesktopContentPanel::View::askAIFull);  // the panel stays
}

// A citation tapped while an answer streams, then Ask AI again: the panel
// built anew shows the running conversation, never the stored copy over it.
TEST_F(AskAIContentPanelTest, APanelShownAgainKeepsTheRunningConversation) {
  Screen screen(api());
  const QString storedAnswer = "Stored, see [there](" + cited + "@12).";
  screen.storeConversation({StreamingChatMessage::user("stored question"), StreamingChatMessage::assistant(storedAnswer)});
  screen.world.library.enterAskAIMode();
  testsupport::drainEvents();
  ASSERT_TRUE(waitUntil([&] { return screen.askAI.conversation().size() == 2; }));

  script(multiRoute, {line(R"({"chunk":"New "})"), line(R"({"chunk":"answer."})")}, {{"delay_ms", 400}});
  screen.panel()->input()->setPlainText("new question");
  QCoro::waitFor(screen.panel()->processQuestion());
  ASSERT_TRUE(waitUntil([&] { return screen.askAI.lastAssistantMessage() == "New "; }));
  testsupport::drainEvents();
  ASSERT_TRUE(clickLink(screen, cited + "@12"));
  testsupport::drainEvents(20);
  ASSERT_EQ(screen.content->shownView(), DesktopContentPanel::View::recording);
  screen.world.library.enterAskAIMode();  // back to Ask AI while it still streams
  testsupport::drainEvents(20);
  ASSERT_NE(screen.panel(), nullptr);

  ASSERT_TRUE(waitUntil([&] { return !screen.askAI.isStreaming(); }));
  ASSERT_EQ(screen.askAI.conversation().size(), 4);
  EXPECT_EQ(screen.askAI.conversation()[1].content, storedAnswer);
  EXPECT_EQ(screen.askAI.conversation()[2].content, "new question");
  EXPECT_EQ(screen.askAI.conversation()[3].content, "New answer.");
  ASSERT_TRUE(waitUntil([&] {
    return QJsonDocument::fromJson(screen.world.settings.user()->tags.value(AskAIProvider::historyTag).toUtf8()).array().size() == 4;
  }));
  testsupport::drainEvents();
  EXPECT_EQ(screen.panel()->findChildren<QLabel*>("askAiUserMessage").size(), 2);
}

// Over a selection, the recordings an answer's tools name are its sources:
// the selection and the title stay the user's, and a source the service
// does not have says so instead of loading for ever.
TEST_F(AskAIContentPanelTest, AnAnswerOverASelectionNeverWidensItAndAMissingRecordingSaysSo) {
  Screen screen(api());
  screen.world.library.enterSelectionMode();
  screen.world.library.toggleFileSelection(libraryFile);
  screen.world.library.toggleFileSelection(otherLibraryFile);
  testsupport::drainEvents();
  ASSERT_NE(screen.panel(), nullptr);
  script(multiRoute, {
      line(R"({"type":"tool_call","toolName":"search_content","toolId":"t1","status":"completed",)"
           R"("result":{"data":{"results":[{"file_id":"ghost_one"},{"file_id":"file_a1c4e8f0"}]}}})"),
      line(R"({"type":"tool_call","toolName":"list_recent_files","toolId":"t2","status":"completed",)"
           R"("result":{"data":{"files":[{"file_id":"ghost_two"}]}}})"),
      line(R"({"chunk":"Both meetings agreed."})"),
  });
  screen.panel()->input()->setPlainText("What did they agree?");
  QCoro::waitFor(screen.panel()->processQuestion());
  ASSERT_TRUE(waitUntil([&] { return !screen.askAI.isStreaming(); }));
  testsupport::drainEvents();

  const QStringList chosen{libraryFile, otherLibraryFile};
  EXPECT_EQ(screen.askAI.selectedFileIds(), chosen);
  EXPECT_EQ(screen.world.library.selectedFileIds(), chosen);
  EXPECT_EQ(screen.panel()->shownTitle(), "Ask AI (2 files)");
  const QStringList sent = QStringList{requestsTo(multiRoute).last().value("body").toString()};
  EXPECT_TRUE(sent[0].contains(R"("fileIds":["file_a1c4e8f0","file_b27d913e"])")) << sent[0].toStdString();

  // The sources: the selection, then what the tools named.
  ASSERT_TRUE(waitUntil([&] {
    testsupport::drainEvents();
    return screen.panel()->findChild<app::InlineSourcesDisplay*>("sourcesToggle") != nullptr &&
           screen.panel()->unavailableIds().size() == 2;
  }));
  auto* sources = screen.panel()->findChild<app::InlineSourcesDisplay*>("sourcesToggle");
  EXPECT_EQ(sources->labelText(), "Used 4 files");
  sources->toggle();
  const QStringList expected{"Weekly product sync", "Onboarding walkth...", "Not available", "Not available"};
  QStringList names;
  // A chip shows its recording's name once that recording's details are read (on the pool).
  waitUntil([&] {
    testsupport::drainEvents();
    names.clear();
    for (auto* chip : screen.panel()->findChildren<app::FileChip*>("sourceChip")) names << chip->shownName();
    return names == expected;
  });
  EXPECT_EQ(names, expected);
}

TEST_F(AskAIContentPanelTest, AChosenRecordingThatCannotBeFetchedStopsLoading) {
  Screen screen(api());
  screen.world.library.enterSelectionMode();
  screen.world.library.toggleFileSelection(libraryFile);
  screen.world.library.toggleFileSelection("file_gone");
  testsupport::drainEvents();
  ASSERT_NE(screen.panel(), nullptr);
  ASSERT_TRUE(waitUntil([&] { return !requestsTo("/v2/files/file_gone").isEmpty(); }));
  EXPECT_TRUE(waitUntil([&] {
    testsupport::drainEvents();
    return screen.panel()->chip()->label() != "Loading...";
  }));
  EXPECT_FALSE(app::SelectedFilesChip::showsSpinner({"file_gone"}, {}, false, {"file_gone"}));
  EXPECT_EQ(screen.panel()->chip()->label(), "Weekly produ... +1");  // known and failed alike: no longer loading
  auto* popover = screen.panel()->chip()->openPopover();
  ASSERT_NE(popover, nullptr);
  QStringList rows;
  for (auto* label : popover->findChildren<QLabel*>()) rows << label->text();
  EXPECT_TRUE(rows.contains("Not available")) << rows.join(" | ").toStdString();
  EXPECT_FALSE(rows.contains("Loading...")) << rows.join(" | ").toStdString();
}

// What goes wrong with an answer is said on the panel: a cut answer is
// marked under its text, and a refusal's page is one short red line.
TEST_F(AskAIContentPanelTest, ACutAnswerIsMarkedAndARefusalIsOneShortLine) {
  Screen screen(api());
  screen.world.library.enterAskAIMode();
  testsupport::drainEvents();
  script(multiRoute, {line(R"({"chunk":"Half"})"), line(R"({"chunk":" of it"})"), line(R"({"chunk":" lost"})")},
         {{"drop_after", 2}});
  screen.panel()->input()->setPlainText("first");
  QCoro::waitFor(screen.panel()->processQuestion());
  ASSERT_TRUE(waitUntil([&] { return !screen.askAI.isStreaming(); }));
  testsupport::drainEvents();
  ASSERT_EQ(screen.answers().size(), 1);
  auto* note = screen.answers()[0]->findChild<QLabel*>("assistantNote");
  ASSERT_NE(note, nullptr);
  EXPECT_TRUE(note->isVisible());
  EXPECT_EQ(screen.answers()[0]->copyText(), "Half of it");

  QString page = "<html><head><title>502</title></head>\n" + QString(1024 * 1024, u'x');
  script(multiRoute, {}, {{"status", 502}, {"body", page}});
  screen.panel()->input()->setPlainText("second");
  QCoro::waitFor(screen.panel()->processQuestion());
  ASSERT_TRUE(waitUntil([&] { return !screen.askAI.isStreaming(); }));
  testsupport::drainEvents();
  EXPECT_TRUE(screen.panel()->errorLine()->isVisible());
  EXPECT_EQ(screen.panel()->errorLine()->text(), "Request failed with status 502: <html><head><title>502</title></head>");
}

// An answer that failed says what happened where the answer would be, and
// offers no copy of nothing: the holder's error under the last one, a note
// under one from before or from the history.
TEST_F(AskAIContentPanelTest, AFailedAnswerSaysWhatHappenedAndOffersNoCopyOfNothing) {
  Screen screen(api());
  screen.world.library.enterAskAIMode();
  testsupport::drainEvents();
  const auto note = &noteOf;
  auto copyOffered = [](app::DesktopAssistantMessageBubble* bubble) { return bubble->copyButton()->isVisibleTo(bubble); };
  auto shownAnswers = [&] { return screen.shownAnswers(); };
  auto ask = [&](const QString& question) { screen.ask(question); };
  struct Case {
    const char* name;
    QStringList text;
    QJsonObject fields;
    QString answer;   // what arrived
    bool cut;         // marked as not whole
  };
  const QList<Case> cases{
      {"refused", {}, {{"status", 500}, {"body", "upstream down"}}, "", false},
      {"cut before any text", {line(R"({"note":"no text yet"})")}, {{"drop_after", 1}}, "", false},
      {"cut after some text", {line(R"({"chunk":"Half"})"), line(R"({"chunk":" of it"})"), line(R"({"chunk":" gone"})")},
       {{"drop_after", 2}}, "Half of it", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    screen.panel()->newChat();
    testsupport::drainEvents();
    script(multiRoute, c.text, c.fields);
    ask(c.name);
    const auto answers = shownAnswers();
    ASSERT_EQ(answers.size(), 1);
    ASSERT_TRUE(screen.askAI.error().has_value());
    const QString error = *screen.askAI.error();
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(answers[0]->copyText(), c.answer) << answers[0]->copyText().toStdString();
    EXPECT_EQ(answers[0]->isCut(), c.cut);
    EXPECT_EQ(note(answers[0]), c.cut ? app::AnswerNote::cutText() + "\n" + error : error)
        << note(answers[0]).toStdString();
    EXPECT_EQ(copyOffered(answers[0]), !c.answer.isEmpty());
  }

  // A follow-up: the failed answer above it keeps saying what happened to it.
  script(multiRoute, {}, {{"status", 500}, {"body", "upstream down"}});
  screen.panel()->newChat();
  ask("first");
  script(multiRoute, {line(R"({"chunk":"Fine now."})")});
  ask("again");
  auto answers = shownAnswers();
  ASSERT_EQ(answers.size(), 2);
  EXPECT_EQ(note(answers[0]), QString("Request failed with status 500: upstream down"));
  EXPECT_FALSE(copyOffered(answers[0]));
  EXPECT_EQ(note(answers[1]), QString());
  EXPECT_TRUE(copyOffered(answers[1]));

  // A session from the history with a turn that holds no answer.
  app::MultiFileSession session;
  session.id = QStringLiteral("s_failed_turn");
  session.conversation = {{"user", "What was decided?"}, {"assistant", ""}, {"user", "Anything?"}, {"assistant", "Friday."}};
  screen.panel()->loadSession(session);
  testsupport::drainEvents();
  answers = shownAnswers();
  ASSERT_EQ(answers.size(), 2);
  EXPECT_EQ(answers[0]->copyText(), "");
  EXPECT_EQ(note(answers[0]), QString("No answer arrived."));
  EXPECT_FALSE(copyOffered(answers[0]));
  EXPECT_EQ(note(answers[1]), QString());
  EXPECT_TRUE(copyOffered(answers[1]));
}

// Over a selection, turns that failed in different ways, each followed by
// another question: every failed turn keeps saying what happened to it, in
// words, an answer that never came shows no sources, and the stored last
// output stays the last whole answer.
TEST_F(AskAIContentPanelTest, EveryFailedTurnKeepsSayingWhatHappenedThroughTheFollowUps) {
  Screen screen(api());
  screen.world.library.enterSelectionMode();
  screen.world.library.toggleFileSelection(libraryFile);
  testsupport::drainEvents();
  ASSERT_NE(screen.panel(), nullptr);
  auto shownAnswers = [&] { return screen.shownAnswers(); };
  const auto note = &noteOf;
  auto toggles = [](app::DesktopAssistantMessageBubble* bubble) {
    int shown = 0;
    for (auto* t : bubble->findChildren<app::InlineSourcesDisplay*>("sourcesToggle")) shown += t->isVisibleTo(bubble);
    return shown;
  };
  auto ask = [&](const QString& question) { screen.ask(question); };
  auto lastOutput = [&] { return screen.world.settings.user()->tags.value(AskAIProvider::lastOutputTag); };
  const QString refused = "Request failed with status 500: upstream down";

  script(multiRoute, {line(R"({"chunk":"Both agreed."})")});
  ask("first");
  ASSERT_EQ(shownAnswers().size(), 1);
  EXPECT_EQ(toggles(shownAnswers()[0]), 1);
  EXPECT_EQ(lastOutput(), "Both agreed.");

  script(multiRoute, {}, {{"status", 500}, {"body", R"({"message": "upstream down"})"}});
  ask("second");
  auto answers = shownAnswers();
  ASSERT_EQ(answers.size(), 2);
  EXPECT_EQ(screen.panel()->errorLine()->text(), refused);
  EXPECT_EQ(note(answers[1]), refused);
  EXPECT_EQ(toggles(answers[1]), 0);  // it used no recordings: none came
  EXPECT_EQ(toggles(answers[0]), 0);  // only the last answer shows its sources
  EXPECT_EQ(lastOutput(), "Both agreed.");

  script(multiRoute, {line(R"({"note":"no text yet"})")}, {{"drop_after", 1}});
  ask("third");
  answers = shownAnswers();
  ASSERT_EQ(answers.size(), 3);
  EXPECT_TRUE(note(answers[2]).startsWith("Streaming error: ")) << note(answers[2]).toStdString();
  EXPECT_EQ(toggles(answers[2]), 0);
  EXPECT_EQ(note(answers[1]), refused);
  EXPECT_EQ(lastOutput(), "Both agreed.");

  script(multiRoute, {line(R"({"chunk":"Fine now."})")});
  ask("fourth");
  answers = shownAnswers();
  ASSERT_EQ(answers.size(), 4);
  EXPECT_FALSE(screen.panel()->errorLine()->isVisible());
  EXPECT_EQ(note(answers[0]), QString());
  EXPECT_EQ(note(answers[1]), refused);
  EXPECT_TRUE(note(answers[2]).startsWith("Streaming error: ")) << note(answers[2]).toStdString();
  EXPECT_EQ(note(answers[3]), QString());
  EXPECT_EQ(toggles(answers[3]), 1);
  EXPECT_EQ(lastOutput(), "Fine now.");
}

}  // namespace
