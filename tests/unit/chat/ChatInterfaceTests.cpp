/*
 * Drives ChatInterface against a scripted service and checks the conversation it keeps, its status
 * and what it tells its host. A question takes one of four ways: the single-file stream, the
 * multi-file stream, the video analysis or the shared view's proxy. Tests prepare the route first,
 * start sendChatMessage, and either wait for it or hold the running task while they stop, clear,
 * close or time out the chat. Host records the callbacks by reference, so it has to outlive the
 * chat. Where time matters, an InstalledClock is advanced by hand.
 */
#include "../ask_ai/AskAiTestKit.h"

#include "features/chat/ChatAnswerBubble.h"
#include "features/chat/ChatInterface.h"
#include "features/chat/ChatQuestionBubble.h"
#include "features/detail/DetailScreenRules.h"
#include "features/selected_video/SelectedVideoProvider.h"
#include "widgets/TimestampButton.h"
#include "services/FileSystemService.h"

#include <QCoroTask>

#include <gtest/gtest.h>

#include <memory>

namespace {

using app::ChatInterface;
using app::RequestStatus;
using app::StreamingChatService;
using askaitests::multiRoute;
using askaitests::singleRoute;

const QString kFile = QStringLiteral("file_a1c4e8f0");
// Shown as an assistant message when a shared answer fails without a reason, or when a video
// answer finds its bubble cleared away.
const QString kSorry = QStringLiteral("Sorry, I encountered an error. Please try again.");

// Expected messages come from the chat's own builder, so the comparisons cover the whole JSON
// object and not just its text.
QJsonObject msg(const QString& sender, const QString& text) { return ChatInterface::message(sender, text); }

// Gives a test its stream service, a recording host and builders for the chat's inputs and
// backends. The chat gets a raw pointer to the stream service, which the fixture owns, so chats
// are kept as locals of the test and end before it.
class ChatInterfaceTest : public askaitests::AskAiTest {
 protected:
  // One onChatUpdated call as received, kept whole so that a test can check the order and content
  // of the updates and not just the end state.
  struct HostCall {
    QJsonArray messages;
    QString status;
    std::optional<QString> sessionId;
  };
  struct Host {
    QList<HostCall> updates;
    int cleared = 0;
    QStringList toasts;
    int ratings = 0;
    QList<std::chrono::milliseconds> seeks;
  };

  void SetUp() override {
    AskAiTest::SetUp();
    StreamingChatService::Limits limits;
    limits.idleTimeout = std::chrono::minutes(10);  // the chat's own guard is under test, not the stream's
    stream_ = std::make_unique<StreamingChatService>(api(), limits);
  }

  // Builds the inputs of an ordinary chat on kFile. Status, shared view and transcript keep their
  // defaults, and tests about those change the returned struct before they hand it to the chat.
  ChatInterface::Inputs inputs(Host& host, QJsonArray initial = {}, std::optional<QString> session = std::nullopt) {
    ChatInterface::Inputs in;
    in.recordingId = kFile;
    in.initialMessages = std::move(initial);
    in.sessionId = std::move(session);
    in.onSeek = [&host](std::chrono::milliseconds at) { host.seeks << at; };
    in.onChatUpdated = [&host](const QJsonArray& m, const QString& status, const std::optional<QString>& id) {
      host.updates << HostCall{m, status, id};
    };
    in.onChatCleared = [&host] { ++host.cleared; };
    return in;
  }
  // An empty team stands for no team selected. askMultimodal and gemini stay unset, so a test that
  // wants to hold back or fake the video or shared answer puts its own coroutine there.
  ChatInterface::Backends backends(Host& host, QString team = QStringLiteral("team_demo")) {
    ChatInterface::Backends b;
    b.streaming = stream_.get();
    b.api = &api();
    b.selectedTeamId = [team] { return team; };
    b.toast = [&host](const QString& text, const app::ToastOptions&) { host.toasts << text; };
    b.showRateDialog = [&host] { ++host.ratings; };
    return b;
  }
  std::unique_ptr<ChatInterface> chat(Host& host, QJsonArray initial = {}, std::optional<QString> session = std::nullopt) {
    return std::make_unique<ChatInterface>(inputs(host, std::move(initial), std::move(session)), backends(host));
  }
  static QStringList chunks(std::initializer_list<const char*> texts) {
    QStringList out;
    // The text goes into the JSON unescaped, so a quote or a backslash in it would break the line.
    // The text a becomes a line around {"chunk":"a"}.
    for (const char* t : texts) out << line(qPrintable(QStringLiteral(R"({"chunk":"%1"})").arg(t)));
    return out;
  }

  std::unique_ptr<StreamingChatService> stream_;
};

TEST_F(ChatInterfaceTest, AStreamedAnswerFillsItsBubbleAndTellsTheHost) {
  Host host;
  auto c = chat(host);
  // The session id comes from the response header, not from the chunks.
  script(singleRoute, chunks({"Hello ", "world"}), {{"headers", QJsonObject{{"x-session-id", "sess_1"}}}});
  QCoro::waitFor(c->sendChatMessage(QStringLiteral("  What happened? ")));

  // Outer blanks stay in the question, both in the conversation and in the request body.
  EXPECT_EQ(c->messages(), (QJsonArray{msg("user", "  What happened? "), msg("assistant", "Hello world")}));
  EXPECT_EQ(c->status(), RequestStatus::succeeded);
  EXPECT_FALSE(c->isAwaitingAnswer());
  EXPECT_FALSE(c->answerTimeoutRunning());
  EXPECT_EQ(c->sessionId(), "sess_1");
  // The host hears twice, at the question and at the end; the two chunks in between do not reach
  // it.
  ASSERT_EQ(host.updates.size(), 2);
  EXPECT_EQ(host.updates[0].status, "pending");
  EXPECT_EQ(host.updates[0].messages, QJsonArray{msg("user", "  What happened? ")});
  EXPECT_EQ(host.updates[1].status, "succeeded");
  EXPECT_TRUE(host.toasts.isEmpty());
  const auto sent = requestsTo(singleRoute);
  ASSERT_EQ(sent.size(), 1);
  // Compared as raw text, so the key order counts too. This first question carries no session id.
  EXPECT_EQ(sent[0].value("body").toString(),
            R"({"question":"  What happened? ","fileIds":["file_a1c4e8f0"],"sessionType":"single-file"})");
}

TEST_F(ChatInterfaceTest, NothingIsSentWithoutTextOrTeam) {
  Host host;
  auto c = chat(host);
  // Blank text is dropped in silence, while a question without a team is answered by a toast. In
  // both cases no message is added and the host gets no update, so there is nothing to take back.
  QCoro::waitFor(c->sendChatMessage(QStringLiteral("  \n ")));
  EXPECT_TRUE(c->messages().isEmpty());
  EXPECT_TRUE(host.toasts.isEmpty());

  ChatInterface noTeam(inputs(host), backends(host, QString()));
  QCoro::waitFor(noTeam.sendChatMessage(QStringLiteral("q")));
  EXPECT_TRUE(noTeam.messages().isEmpty());
  EXPECT_EQ(noTeam.status(), RequestStatus::idle);
  EXPECT_EQ(host.toasts, QStringList{"Unable to send message. Please try again."});
  EXPECT_TRUE(host.updates.isEmpty());
  EXPECT_TRUE(requestsTo(singleRoute).isEmpty());
}

TEST_F(ChatInterfaceTest, ABrokenOrRefusedStreamIsAFailureNeverACompleteAnswer) {
  struct Row {
    const char* name;
    QStringList pieces;
    QJsonObject script;
    QJsonArray messages;
    QString failure;
  };
  // A break after three of four chunks keeps "abc" as a cut message, so it cannot pass for a whole
  // answer. A refused request leaves the question alone, with no answer bubble under it.
  const std::vector<Row> rows{
      {"three chunks then the connection breaks", chunks({"a", "b", "c", "d"}), {{"drop_after", 3}},
       {msg("user", "q"), ChatInterface::cutMessage("abc")}, ChatInterface::kCutFailure},
      {"status 500", {}, {{"status", 500}, {"body", "boom"}}, {msg("user", "q")}, ChatInterface::kNoAnswerFailure},
  };
  // Each row has its own chat and host, so an earlier row's failure or updates cannot leak into
  // the next.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Host host;
    auto c = chat(host);
    script(singleRoute, row.pieces, row.script);
    QCoro::waitFor(c->sendChatMessage(QStringLiteral("q")));
    EXPECT_EQ(c->messages(), row.messages);
    EXPECT_EQ(c->status(), RequestStatus::failed);
    EXPECT_EQ(c->failure(), row.failure);
    EXPECT_FALSE(c->isAwaitingAnswer());
    EXPECT_FALSE(c->thinkingVisible());
    // A failure may not lead to the rating prompt, although this is a new chat's first question.
    EXPECT_FALSE(c->ratingTimerRunning());
    ASSERT_FALSE(host.updates.isEmpty());
    EXPECT_EQ(host.updates.last().status, "failed");
    EXPECT_EQ(host.updates.last().messages, row.messages);
  }
  // The next question that goes well clears the failure.
  Host host;
  auto c = chat(host);
  // One chunk and a break give a failure to start from; the same chat then gets a whole answer.
  script(singleRoute, chunks({"a"}), {{"drop_after", 1}});
  QCoro::waitFor(c->sendChatMessage(QStringLiteral("q")));
  ASSERT_FALSE(c->failure().isEmpty());
  script(singleRoute, chunks({"whole"}));
  QCoro::waitFor(c->sendChatMessage(QStringLiteral("again")));
  EXPECT_TRUE(c->failure().isEmpty());
  EXPECT_EQ(c->status(), RequestStatus::succeeded);
  EXPECT_EQ(c->messages().last(), msg("assistant", "whole"));
}

TEST_F(ChatInterfaceTest, StopKeepsTheTextAndTellsTheHostSucceeded) {
  Host host;
  auto c = chat(host);
  // The stall holds the connection open after the last chunk, so the text is all there but the
  // answer has not ended, and stop() has something to end.
  script(singleRoute, chunks({"a", "b", "c"}), {{"stall", true}});
  // Started but not awaited: the task runs until it has to wait, and is awaited further down so
  // that its ending is checked too.
  auto running = c->sendChatMessage(QStringLiteral("q"));
  ASSERT_TRUE(testsupport::waitUntil([&] { return c->streamedText() == "abc"; }));
  // While it streams neither a second question nor a clear gets through.
  QCoro::waitFor(c->sendChatMessage(QStringLiteral("again")));
  QCoro::waitFor(c->clearChatHistory());
  // The question and its growing answer; a second question let through would have made it more.
  EXPECT_EQ(c->messages().size(), 2);
  EXPECT_EQ(host.cleared, 0);
  // stop() settles the state and tells the host before it returns. The request itself ends later,
  // and the count of 2 after the wait shows that its ending adds no further update.
  c->stop();
  EXPECT_FALSE(c->isAwaitingAnswer());
  ASSERT_EQ(host.updates.size(), 2);
  EXPECT_EQ(host.updates[1].status, "succeeded");
  EXPECT_EQ(host.updates[1].messages.last(), msg("assistant", "abc"));
  QCoro::waitFor(std::move(running));
  EXPECT_EQ(c->messages().last(), msg("assistant", "abc"));
  EXPECT_EQ(c->status(), RequestStatus::succeeded);
  EXPECT_EQ(host.updates.size(), 2);
  EXPECT_TRUE(host.toasts.isEmpty());
}

TEST_F(ChatInterfaceTest, TheTimeOutCancelsOnlyThisChatsRequest) {
  templatestests::InstalledClock installed;
  Host host;
  auto c = chat(host);
  script(singleRoute, chunks({"partial"}), {{"stall", true}});
  // Spaced chunks keep this second answer under way while the chat's own one runs out of time.
  script(multiRoute, chunks({"x", "y", "z"}), {{"delay_ms", 150}});
  auto running = c->sendChatMessage(QStringLiteral("q"));
  ASSERT_TRUE(testsupport::waitUntil([&] { return c->streamedText() == "partial"; }));

  // Another feature's answer on the same service.
  QString other;
  // This request has a Cancel of its own. That the chat's time-out leaves it alone is shown below
  // by wasCancelled being false and by the full "xyz".
  auto panel = stream_->sendMessage("p", app::StreamingChatOptions::multiFile({"f"}, std::nullopt, "team_demo"),
                                    {.onChunk = [&other](const QString& t) { other = t; }},
                                    std::make_shared<StreamingChatService::Cancel>());
  ASSERT_TRUE(testsupport::waitUntil([&] { return !other.isEmpty(); }));
  // One second short of the limit the chat still waits; draining gives a timer that fires too
  // early the chance to show. The next second reaches the limit exactly.
  installed.clock.advance(ChatInterface::kAnswerTimeout - std::chrono::seconds(1));
  testsupport::drainEvents();
  EXPECT_TRUE(c->isAwaitingAnswer());
  installed.clock.advance(std::chrono::seconds(1));
  QCoro::waitFor(std::move(running));

  EXPECT_FALSE(c->isAwaitingAnswer());
  // Running out of time counts as success and keeps the text so far, as stop() does.
  EXPECT_EQ(c->status(), RequestStatus::succeeded);
  EXPECT_EQ(c->messages().last(), msg("assistant", "partial"));
  ASSERT_FALSE(host.updates.isEmpty());
  EXPECT_EQ(host.updates.last().status, "succeeded");
  const app::StreamingChatResult whole = QCoro::waitFor(std::move(panel));
  EXPECT_FALSE(whole.wasCancelled);
  EXPECT_EQ(whole.fullText, "xyz");
}

TEST_F(ChatInterfaceTest, ALateVideoAnswerFillsItsBubbleOrAfterAClearFails) {
  // Both runs let the time-out pass while the video answer is still on its way; they differ in
  // whether its bubble is still there when it lands.
  for (const bool clearFirst : {false, true}) {
    SCOPED_TRACE(clearFirst ? "cleared meanwhile" : "still there");
    templatestests::InstalledClock installed;
    Host host;
    auto b = backends(host);
    b.askMultimodal = [](QString id, QJsonObject options, QString prompt) -> QCoro::Task<std::optional<QJsonObject>> {
      // The sleep ends at 150 s. The test goes to kAnswerTimeout and then 30 s on, so it needs a
      // limit from 120 to just below 150 s: under 120 the answer would not come, and from 150 on
      // it would not be late.
      co_await app::Clock::current().sleep(std::chrono::seconds(150));
      app::FileSystemService files(&api());
      co_return co_await files.askAiMultimodal(id, options, prompt);
    };
    ChatInterface c(inputs(host), b);
    c.setVideoAnalyzerOn(true);
    auto running = c.sendChatMessage(QStringLiteral("What is shown?"));
    // Advanced after the send, since the time-out and the sleep count from the clock's time at the
    // moment they start.
    installed.clock.advance(ChatInterface::kAnswerTimeout);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !c.isAwaitingAnswer(); }));
    EXPECT_EQ(host.updates.last().status, "succeeded");
    // No session exists yet, so the clear is local and the request runs on.
    if (clearFirst) QCoro::waitFor(c.clearChatHistory());
    installed.clock.advance(std::chrono::seconds(30));
    QCoro::waitFor(std::move(running));

    const QString answer = c.messages().last().toObject().value("message").toString();
    if (clearFirst) {
      // The cleared conversation holds the apology alone: the question is gone and the answer text
      // is not shown.
      EXPECT_EQ(c.messages(), QJsonArray{msg("assistant", kSorry)});
      EXPECT_EQ(host.toasts, QStringList{"Failed to send message"});
    } else {
      EXPECT_TRUE(answer.startsWith("About ")) << answer.toStdString();
      EXPECT_EQ(c.messages().size(), 2);
      // The late answer brings its session id along, as one in time does.
      EXPECT_TRUE(c.sessionId() && c.sessionId()->startsWith("ask"));
      EXPECT_TRUE(host.toasts.isEmpty());
    }
    EXPECT_EQ(c.status(), RequestStatus::succeeded);
    EXPECT_EQ(host.ratings, 0);  // the video route never asks for a rating
    const auto sent = requestsTo("/v2/files/" + kFile + "/ask/multimodal");
    ASSERT_FALSE(sent.isEmpty());
    // The video option is sent even with no segments in it, as an empty array.
    const auto body = QJsonDocument::fromJson(sent.last().value("body").toString().toUtf8()).object();
    EXPECT_EQ(body.value("mediaAnalysisOptions").toObject(), (QJsonObject{{"video", QJsonObject{{"segments", QJsonArray()}}}}));
    EXPECT_EQ(body.value("promptText").toString(), "What is shown?");
  }
}

TEST_F(ChatInterfaceTest, ALateAnswerOfAClearedChatNeverLandsInANewerQuestionsBubble) {
  // Here a newer question stands in the cleared chat when the old answer arrives, which must then
  // vanish without a message, a session or a toast.
  for (const bool shared : {false, true}) {
    SCOPED_TRACE(shared ? "the shared route" : "the video route");
    templatestests::InstalledClock installed;
    Host host;
    auto in = inputs(host);
    auto b = backends(host);
    if (shared) {
      in.isSharedView = true;
      in.ownerTeamId = QStringLiteral("team_demo");
      in.transcript = QJsonObject{{"fullText", "hello"}};
      // The first question's answer comes late, the second's at once.
      auto asked = std::make_shared<int>(0);
      b.gemini = [asked](QJsonArray, QString, QString) -> QCoro::Task<app::GeminiChatResult> {
        const int call = (*asked)++;
        if (call == 0) co_await app::Clock::current().sleep(std::chrono::seconds(150));
        co_return app::GeminiChatResult{call == 0 ? QStringLiteral("old answer") : QStringLiteral("new answer"), true,
                                        std::nullopt};
      };
    } else {
      b.askMultimodal = [](QString, QJsonObject, QString) -> QCoro::Task<std::optional<QJsonObject>> {
        co_await app::Clock::current().sleep(std::chrono::seconds(150));
        co_return QJsonObject{{"answer", "old answer"}, {"sessionId", "ask_old"}};
      };
    }
    ChatInterface c(in, b);
    // Off for the shared view, whose questions go to gemini; on otherwise, so that the old
    // question takes the video route.
    c.setVideoAnalyzerOn(!shared);
    auto old = c.sendChatMessage(QStringLiteral("old question"));
    installed.clock.advance(ChatInterface::kAnswerTimeout);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !c.isAwaitingAnswer(); }));
    QCoro::waitFor(c.clearChatHistory());
    ASSERT_TRUE(c.messages().isEmpty());

    // The new question is still streaming when the old answer comes.
    c.setVideoAnalyzerOn(false);
    // Held open so that the old answer arrives in the middle of the new one. The shared variant
    // gets its new answer in one piece at once.
    if (!shared) script(singleRoute, chunks({"new answer"}), {{"stall", true}});
    auto next = c.sendChatMessage(QStringLiteral("new question"));
    if (!shared) ASSERT_TRUE(testsupport::waitUntil([&] { return c.streamedText() == "new answer"; }));
    // Wakes the 150 s sleep of the old answer. The new question's own time-out started after the
    // clear, so these 30 s do not reach it.
    installed.clock.advance(std::chrono::seconds(30));
    QCoro::waitFor(std::move(old));
    if (!shared) {
      // The end of the old task may not end the wait of the new one.
      EXPECT_TRUE(c.isAwaitingAnswer());
      c.stop();
    }
    QCoro::waitFor(std::move(next));

    EXPECT_EQ(c.messages(), (QJsonArray{msg("user", "new question"), msg("assistant", "new answer")}));
    EXPECT_NE(c.sessionId(), std::optional<QString>("ask_old"));
    // The end state alone could hide an old answer that was shown for a moment and then replaced,
    // so the updates are searched as well.
    for (const HostCall& call : host.updates) {
      for (const QJsonValue& m : call.messages) EXPECT_NE(m.toObject().value("message").toString(), "old answer");
    }
    EXPECT_TRUE(host.toasts.isEmpty());
  }
}

TEST_F(ChatInterfaceTest, ASharedAnswerAfterTheTimeOutStillFillsItsBubble) {
  templatestests::InstalledClock installed;
  Host host;
  auto in = inputs(host);
  in.isSharedView = true;
  in.transcript = QJsonObject{{"fullText", "hello"}};
  // No team is selected: the shared route does without one, where the ordinary route refuses to
  // send.
  auto b = backends(host, QString());
  b.gemini = [](QJsonArray, QString, QString) -> QCoro::Task<app::GeminiChatResult> {
    co_await app::Clock::current().sleep(std::chrono::seconds(150));
    co_return app::GeminiChatResult{QStringLiteral("late"), true, std::nullopt};
  };
  ChatInterface c(in, b);
  auto running = c.sendChatMessage(QStringLiteral("q"));
  installed.clock.advance(ChatInterface::kAnswerTimeout);
  ASSERT_TRUE(testsupport::waitUntil([&] { return !c.isAwaitingAnswer(); }));
  // The time-out ends the waiting but not the request, so the bubble can still be filled later.
  EXPECT_FALSE(c.thinkingVisible());
  installed.clock.advance(std::chrono::seconds(30));
  QCoro::waitFor(std::move(running));
  EXPECT_EQ(c.messages(), (QJsonArray{msg("user", "q"), msg("assistant", "late")}));
  EXPECT_EQ(host.updates.last().status, "succeeded");
  // Even a late shared answer counts as a new chat's first one and starts the rating timer.
  EXPECT_TRUE(c.ratingTimerRunning());
}

// What a clear touches depends on the session. Without one it concerns this chat alone; with one
// the service has to delete it first, and a refusal leaves the chat as it was.
TEST_F(ChatInterfaceTest, ClearingWithAndWithoutASession) {
  {
    SCOPED_TRACE("no session: local, added recordings kept");
    Host host;
    auto c = chat(host, {msg("user", "q"), msg("assistant", "a")});
    c->setAddedFileIds({"file_b27d913e"});
    QCoro::waitFor(c->clearChatHistory());
    EXPECT_TRUE(c->messages().isEmpty());
    EXPECT_EQ(c->status(), RequestStatus::idle);
    EXPECT_EQ(c->addedFileIds(), QStringList{"file_b27d913e"});
    // The host hears onChatCleared but gets no update, and the service gets no request.
    EXPECT_EQ(host.cleared, 1);
    EXPECT_TRUE(host.updates.isEmpty());
    EXPECT_TRUE(service().requests().isEmpty());
  }
  {
    SCOPED_TRACE("the session cannot be deleted");
    Host host;
    // The service does not know this session, so the deletion fails.
    auto c = chat(host, {msg("user", "q"), msg("assistant", "a")}, QStringLiteral("ask_unknown"));
    c->setAddedFileIds({"file_b27d913e"});
    QCoro::waitFor(c->clearChatHistory());
    EXPECT_EQ(c->messages().size(), 2);
    EXPECT_EQ(c->sessionId(), "ask_unknown");
    EXPECT_EQ(c->addedFileIds(), QStringList{"file_b27d913e"});
    EXPECT_EQ(host.toasts, QStringList{"Failed to clear chat history. Please try again."});
    EXPECT_EQ(host.cleared, 0);
    EXPECT_TRUE(host.updates.isEmpty());
  }
  {
    SCOPED_TRACE("the session is deleted");
    Host host;
    auto c = chat(host);
    c->setVideoAnalyzerOn(true);
    QCoro::waitFor(c->sendChatMessage(QStringLiteral("q")));  // the video route opens a session
    ASSERT_TRUE(c->sessionId());
    const QString session = *c->sessionId();
    c->setAddedFileIds({"file_b27d913e"});
    // Drops the updates of the question, so that the one counted below is the clear's own.
    host.updates.clear();
    QCoro::waitFor(c->clearChatHistory());
    EXPECT_TRUE(c->messages().isEmpty());
    EXPECT_FALSE(c->sessionId());
    // With a session the added recordings go too, unlike in the local case.
    EXPECT_TRUE(c->addedFileIds().isEmpty());
    EXPECT_EQ(host.cleared, 1);
    ASSERT_EQ(host.updates.size(), 1);
    EXPECT_TRUE(host.updates[0].messages.isEmpty());
    EXPECT_EQ(host.updates[0].status, "idle");
    EXPECT_FALSE(host.updates[0].sessionId);
    EXPECT_EQ(requestsTo("/v2/files/" + kFile + "/ask/" + session).size(), 1);
  }
}

TEST_F(ChatInterfaceTest, TheChatIsKeptAsTheServiceGivesItBackAndClearEmptiesTheCurrentSession) {
  app::SelectedVideoProvider recording(&api());
  // The host as the detail screen is: the holder's chat goes in, every update goes back into the holder.
  const auto chatOf = [&](Host& host) {
    auto in = inputs(host);
    for (const app::ChatMessage& m : recording.chat().conversation) in.initialMessages.append(msg(m.role, m.content));
    // An empty string in the holder means no session, while the chat uses an empty optional;
    // value_or turns it back on the way out.
    if (!recording.chat().sessionId.isEmpty()) in.sessionId = recording.chat().sessionId;
    // Replaces the callback set by inputs(), so host.updates stays empty in this test.
    in.onChatUpdated = [&recording](const QJsonArray& messages, const QString& status, const std::optional<QString>& id) {
      QList<app::ChatMessage> conversation;
      for (const QJsonValue& m : messages) {
        conversation.append({m.toObject().value("sender").toString(), m.toObject().value("message").toString()});
      }
      recording.updateChat(conversation, id.value_or(QString()), app::DetailScreenRules::chatStatus(status));
    };
    return std::make_unique<ChatInterface>(in, backends(host));
  };
  QCoro::waitFor(recording.getFile(kFile));
  // The recording may come with a conversation already, so the expectation builds on it instead of
  // assuming an empty chat.
  const auto before = recording.chat().conversation;
  std::optional<QString> answered;
  {
    // The block closes the chat, so what follows rests on the holder and the service alone.
    Host host;
    auto c = chatOf(host);
    QCoro::waitFor(c->sendChatMessage(QStringLiteral("Who owns the budget?")));
    ASSERT_EQ(c->status(), RequestStatus::succeeded);
    answered = c->sessionId();
    ASSERT_TRUE(answered);
  }
  const auto expected = before + QList<app::ChatMessage>{{"user", "Who owns the budget?"}, {"assistant", "Here is what I found."}};
  // Opened again, and after a restart of the service: the chat as it was left.
  for (const bool restart : {false, true}) {
    SCOPED_TRACE(restart ? "after a restart" : "opened again");
    if (restart) ASSERT_TRUE(service().restart());
    // Empties the holder, so getFile has to bring the chat back from the service rather than show
    // what was left in memory.
    recording.cleanupAll();
    QCoro::waitFor(recording.getFile(kFile));
    EXPECT_EQ(recording.chat().conversation, expected);
    EXPECT_EQ(recording.chat().sessionId, *answered);
  }

  Host host;
  auto c = chatOf(host);
  EXPECT_EQ(c->messages().size(), expected.size());
  QCoro::waitFor(c->clearChatHistory());
  EXPECT_TRUE(host.toasts.isEmpty()) << host.toasts.join(" | ").toStdString();
  EXPECT_TRUE(c->messages().isEmpty());
  // The session deleted is the one the last answer came with.
  EXPECT_EQ(requestsTo("/v2/files/" + kFile + "/ask/" + *answered).size(), 1);
  recording.cleanupAll();
  QCoro::waitFor(recording.getFile(kFile));
  // Loaded anew, the chat is empty too: the clear reached the service and not just the screen.
  EXPECT_TRUE(recording.chat().conversation.isEmpty());
}

TEST_F(ChatInterfaceTest, HostSyncCopiesOnlyChangedInputsAndNeverWhileAwaiting) {
  Host host;
  const QJsonArray stored{msg("user", "q"), msg("assistant", "a")};
  auto first = inputs(host, stored, QStringLiteral("s1"));
  first.status = RequestStatus::pending;  // stored by a host that was never told the end
  ChatInterface c(first, backends(host));
  // A freshly built chat has no answer in flight, so a stored pending is read as succeeded;
  // otherwise it would wait for an answer that is not coming.
  EXPECT_EQ(c.status(), RequestStatus::succeeded);

  // The chat's own state moved on; an unchanged input must not undo it.
  c.setAddedFileIds({"x"});
  auto same = inputs(host, stored, QStringLiteral("s1"));
  same.status = RequestStatus::pending;
  // The suggestion prompts are the one input that differs, and they get through without touching
  // the conversation.
  same.suggestionPrompts = QJsonArray{QJsonObject{{"title", "T"}, {"prompt", "P"}}};
  c.updateInputs(same);
  EXPECT_EQ(c.messages(), stored);
  EXPECT_EQ(c.suggestionPrompts(), same.suggestionPrompts);

  auto changed = inputs(host, QJsonArray{msg("user", "other")}, QStringLiteral("s2"));
  changed.status = RequestStatus::succeeded;
  changed.suggestionPrompts = same.suggestionPrompts;
  // Messages and session now differ from the inputs given last, so they replace the chat's own.
  c.updateInputs(changed);
  EXPECT_EQ(c.messages(), QJsonArray{msg("user", "other")});
  EXPECT_EQ(c.sessionId(), "s2");

  // While an answer streams, a rebuild leaves the conversation alone.
  script(multiRoute, chunks({"streaming"}), {{"stall", true}});  // with the added recording
  auto running = c.sendChatMessage(QStringLiteral("next"));
  ASSERT_TRUE(testsupport::waitUntil([&] { return c.streamedText() == "streaming"; }));
  c.updateInputs(inputs(host, stored, QStringLiteral("s3")));
  // "other", "next" and the answer under way make three; the stored messages, had they been taken
  // over, would make two.
  EXPECT_EQ(c.messages().size(), 3);
  EXPECT_NE(c.sessionId(), "s3");  // the answer's own session stays
  c.stop();
  QCoro::waitFor(std::move(running));

  // A chat rebuilt with "pending" while nothing of its own is in flight is usable.
  auto pending = inputs(host, stored, QStringLiteral("s3"));
  pending.status = RequestStatus::pending;
  c.updateInputs(pending);
  EXPECT_EQ(c.status(), RequestStatus::succeeded);
  EXPECT_FALSE(c.isAwaitingAnswer());
}

TEST_F(ChatInterfaceTest, TheRatingPromptFollowsANewChatsFirstAnswerOnce) {
  templatestests::InstalledClock installed;
  Host host;
  auto c = chat(host);
  // Served twice, for q1 and for q2.
  script(singleRoute, chunks({"one"}), {{"times", 2}});
  QCoro::waitFor(c->sendChatMessage(QStringLiteral("q1")));
  EXPECT_TRUE(c->ratingTimerRunning());
  // A millisecond before the delay is over no dialog may appear; the next one brings it.
  installed.clock.advance(ChatInterface::kRatingDelay - std::chrono::milliseconds(1));
  testsupport::drainEvents();
  EXPECT_EQ(host.ratings, 0);
  installed.clock.advance(std::chrono::milliseconds(1));
  ASSERT_TRUE(testsupport::waitUntil([&] { return host.ratings == 1; }));
  EXPECT_TRUE(c->ratingPromptShown());
  // The prompt has been shown, so a second answer starts no timer.
  QCoro::waitFor(c->sendChatMessage(QStringLiteral("q2")));
  EXPECT_FALSE(c->ratingTimerRunning());

  Host older;
  // A chat that opens with messages is not new, so its next answer asks for no rating.
  auto built = chat(older, {msg("user", "q"), msg("assistant", "a")});
  script(singleRoute, chunks({"two"}));
  QCoro::waitFor(built->sendChatMessage(QStringLiteral("q")));
  EXPECT_FALSE(built->ratingTimerRunning());
}

TEST_F(ChatInterfaceTest, AClosedChatCancelsItsRequestAndTellsNobody) {
  Host host;
  auto c = chat(host);
  script(singleRoute, chunks({"a"}), {{"stall", true}});
  auto running = c->sendChatMessage(QStringLiteral("q"));
  ASSERT_TRUE(testsupport::waitUntil([&] { return c->streamedText() == "a"; }));
  // Takes in the updates sent up to here, so the check at the end is that closing adds none.
  const auto told = host.updates.size();
  // Destroys the chat while its task still waits. The task has to end all the same, and draining
  // gives late callbacks the chance to show.
  c.reset();
  QCoro::waitFor(std::move(running));
  testsupport::drainEvents();
  EXPECT_EQ(host.updates.size(), told);
  EXPECT_TRUE(host.toasts.isEmpty());
}

TEST_F(ChatInterfaceTest, TheSharedRouteAsksTheProxyWithTheEarlierConversation) {
  Host host;
  // The empty assistant message is left out of the history that the proxy gets, and so is the new
  // question.
  auto in = inputs(host, {msg("user", "first"), msg("assistant", ""), msg("assistant", "reply")});
  in.isSharedView = true;
  in.transcript = QJsonObject{{"fullText", "hello"}};
  auto b = backends(host, QString());
  QJsonArray seenHistory;
  QString seenTranscript;
  b.gemini = [&](QJsonArray history, QString, QString transcript) -> QCoro::Task<app::GeminiChatResult> {
    seenHistory = history;
    seenTranscript = transcript;
    co_return app::GeminiChatResult{QStringLiteral("proxy answer"), true, std::nullopt};
  };
  ChatInterface c(in, b);
  QCoro::waitFor(c.sendChatMessage(QStringLiteral("why?")));
  EXPECT_EQ(c.messages().last(), msg("assistant", "proxy answer"));
  EXPECT_EQ(seenHistory, (QJsonArray{msg("user", "first"), msg("assistant", "reply")}));
  // The transcript goes in as a JSON object and reaches the proxy as text.
  EXPECT_FALSE(seenTranscript.isEmpty());
  EXPECT_TRUE(host.toasts.isEmpty());
  EXPECT_TRUE(requestsTo(singleRoute).isEmpty());
}

TEST_F(ChatInterfaceTest, RoutesWithoutAnAnswerSayWhy) {
  {
    SCOPED_TRACE("video analysis gives nothing");
    Host host;
    auto b = backends(host);
    // No result from the video route is a failure, with the reason given as an assistant message.
    b.askMultimodal = [](QString, QJsonObject, QString) -> QCoro::Task<std::optional<QJsonObject>> {
      co_return std::nullopt;
    };
    ChatInterface c(inputs(host), b);
    c.setVideoAnalyzerOn(true);
    QCoro::waitFor(c.sendChatMessage(QStringLiteral("q")));
    EXPECT_EQ(c.messages().last(), msg("assistant", "Failed to analyze video. Please try again."));
    EXPECT_EQ(c.status(), RequestStatus::failed);
    EXPECT_EQ(host.updates.last().status, "failed");
    EXPECT_FALSE(c.isAwaitingAnswer());
  }
  // A failed shared answer shows the proxy's reason or, without one, the general apology. The
  // status is still succeeded, unlike on the video route above.
  for (const auto& [error, shown] : std::vector<std::pair<std::optional<QString>, QString>>{
           {QStringLiteral("Empty response from AI"), QStringLiteral("Empty response from AI")}, {std::nullopt, kSorry}}) {
    SCOPED_TRACE(shown.toStdString());
    templatestests::InstalledClock installed;
    Host host;
    auto in = inputs(host);
    in.isSharedView = true;
    in.transcript = QJsonObject{{"fullText", "hello"}};
    auto b = backends(host, QString());
    b.gemini = [error = error](QJsonArray, QString, QString) -> QCoro::Task<app::GeminiChatResult> {
      co_return app::GeminiChatResult{QString(), false, error};
    };
    ChatInterface c(in, b);
    QCoro::waitFor(c.sendChatMessage(QStringLiteral("q")));
    EXPECT_EQ(c.messages().last(), msg("assistant", shown));
    EXPECT_EQ(c.status(), RequestStatus::succeeded);
    EXPECT_FALSE(c.ratingTimerRunning());  // only a real answer asks for a rating
  }
}

TEST_F(ChatInterfaceTest, AStoppedAnswerEndingLateLeavesTheNextQuestionAlone) {
  Host host;
  auto c = chat(host);
  // Two scripts on one route are used up in order, so q1 gets "first" and q2 gets "second".
  script(singleRoute, chunks({"first"}), {{"stall", true}});
  script(singleRoute, chunks({"second"}), {{"stall", true}});
  auto one = c->sendChatMessage(QStringLiteral("q1"));
  ASSERT_TRUE(testsupport::waitUntil([&] { return c->streamedText() == "first"; }));
  c->stop();
  auto two = c->sendChatMessage(QStringLiteral("q2"));  // before the first request has ended
  // The first task ends while q2 waits. If it reset the chat's state here, q2 would lose its
  // pending status, its time-out and its awaiting mark.
  QCoro::waitFor(std::move(one));
  EXPECT_TRUE(c->isAwaitingAnswer());
  EXPECT_EQ(c->status(), RequestStatus::pending);
  EXPECT_TRUE(c->answerTimeoutRunning());
  // The second chunk may or may not have come by now, so both states are right.
  EXPECT_TRUE(c->thinkingVisible() || c->streamedText() == "second");
  ASSERT_TRUE(testsupport::waitUntil([&] { return c->streamedText() == "second"; }));
  c->stop();
  QCoro::waitFor(std::move(two));
  EXPECT_EQ(c->messages(), (QJsonArray{msg("user", "q1"), msg("assistant", "first"), msg("user", "q2"),
                                       msg("assistant", "second")}));
}

TEST_F(ChatInterfaceTest, ATimestampTapSeeksOnlyTheOpenRecording) {
  Host host;
  auto c = chat(host);
  // Four taps give two seeks: "@90" on the open recording is 90 s and 1:05 is 65 s. The other
  // recording's time and 0:00 move nothing.
  c->handleTimestampTap(kFile + "@90");
  c->handleTimestampTap("file_b27d913e@30");
  c->handleTimestampTap("0:00");
  c->handleTimestampTap("1:05");
  EXPECT_EQ(host.seeks, (QList<std::chrono::milliseconds>{std::chrono::seconds(90), std::chrono::seconds(65)}));
}

TEST_F(ChatInterfaceTest, EachMessageGetsItsBubble) {
  Host host;
  auto c = chat(host, {msg("user", "at [0:30]?"), msg("assistant", "See [x](0a1b2c3d-0000-4abc-8def-0123456789ab@12)")});
  // Built without a parent, so the test owns the widgets; they are declared after the chat and go
  // before it.
  std::unique_ptr<QWidget> question(c->buildMessageItem(0, nullptr));
  std::unique_ptr<QWidget> answer(c->buildMessageItem(1, nullptr));
  // Past the last message there is no item, and the result is null instead of an empty widget.
  EXPECT_EQ(c->buildMessageItem(2, nullptr), nullptr);
  auto* q = qobject_cast<app::ChatQuestionBubble*>(question.get());
  auto* a = qobject_cast<app::ChatAnswerBubble*>(answer.get());
  ASSERT_TRUE(q && a);
  ASSERT_EQ(q->timeControls().size(), 1);
  // click() triggers the control although the bubble has not been shown; the seek of 30 s is
  // checked at the end.
  q->timeControls()[0]->click();
  EXPECT_TRUE(a->showsCopyIcon());  // a finished answer
  // The target keeps the recording id and the time in full; just the label is replaced.
  EXPECT_EQ(a->shownMarkdown(), "See [ \u2197 ](0a1b2c3d-0000-4abc-8def-0123456789ab@12)");
  EXPECT_EQ(host.seeks, (QList<std::chrono::milliseconds>{std::chrono::seconds(30)}));
}

}  // namespace
