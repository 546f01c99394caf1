/*
 * Drives AskAIProvider against a local fake service and checks what it shows while an answer
 * streams, what it keeps in memory and what it writes to the user's tags. A test builds a Holder,
 * queues stream scripts for the multi route, sends a question and either waits for the send to end
 * or runs the event loop to a midstream state, where it stops, restores or replaces the
 * conversation. Whatever survives a restart goes through the tags: a second Holder reads them back
 * from GET /init. Scripts and the request log live in the service, not in a Holder, so a script
 * must be queued before the send it answers.
 */
#include "AskAiTestKit.h"

#include "features/ask_ai/AskAIProvider.h"
#include "features/settings/SettingsProvider.h"
#include "features/tags/TagsProvider.h"
#include "services/TagsService.h"
#include "services/models/InitialDataResponse.h"

#include <QElapsedTimer>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using app::AskAIProvider;
using app::StreamingChatMessage;
using askaitests::multiRoute;

// The holder with its own settings and tags holders, the user as GET /init gives it.
struct Holder {
  // Members are built top down and destroyed bottom up. The provider is constructed from settings,
  // tags and chat, so it has to stay below them, and tags has to stay below tagsService.
  app::SettingsProvider settings;
  app::TagsService tagsService;
  app::TagsProvider tags;
  app::StreamingChatService chat;
  AskAIProvider provider;

  explicit Holder(app::ApiClient& api)
      : settings({.rest = api}), tagsService(api), tags(tagsService), chat(api), provider(settings, tags, chat) {
    // Blocks on the event loop until the reply is in, so a Holder is ready for use once
    // constructed. The user sits in the "data" object inside the reply's body; a missing one would
    // read as an empty object, not as an error.
    const app::ApiResponse init = QCoro::waitFor(api.get("/init"));
    settings.setUserSettings(app::InitialDataResponse::fromJson(init.data.toObject().value("data").toObject()).user);
  }
  // A missing key and a cleared one both read as an empty string here. A test that must tell them
  // apart asks tags.contains(key) as well. The user must already be set, as the constructor does.
  QString tag(const QString& key) const { return settings.user()->tags.value(key); }
};

class AskAIProviderTest : public askaitests::AskAiTest {
 protected:
  // The keys written through POST /account/tag, in order.
  static QStringList tagWrites() {
    QStringList out;
    // The log holds each body as text, so it is parsed a second time to reach the key. A body that
    // isn't a JSON object would add an empty string, which still counts in the size.
    for (const QJsonObject& r : requestsTo("/v2/account/tag")) {
      out << QJsonDocument::fromJson(r.value("body").toString().toUtf8()).object().value("key").toString();
    }
    return out;
  }
  // tagWrites() reads the whole log, so a test that counts writes after some earlier traffic
  // empties the log first.
  static void clearRequests() { service().request("DELETE", "/__control/requests"); }
};

TEST_F(AskAIProviderTest, ToolResultsNameTheirRecordingsOnceInOrderAsSourcesNotAsTheSelection) {
  Holder h(api());
  // The selected recording is also named by the second tool below, which shows how a recording
  // that is both selected and found is treated.
  h.provider.setSelectedFiles({"x"});
  script(multiRoute, {
      line(R"({"type":"tool_call","toolName":"search_content","toolId":"t1","args":{"query":"q"},"status":"started"})"),
      line(R"({"type":"tool_call","toolName":"search_content","toolId":"t1","status":"completed",)"
           R"("result":{"data":{"results":[{"file_id":"a"},{"file_id":"a"},{"file_id":"b"},{"other":1}]}}})"),
      // Completed without a started step: no step, but its recordings count.
      line(R"({"type":"tool_call","toolName":"list_recent_files","toolId":"t2","status":"completed",)"
           R"("result":{"data":{"files":[{"file_id":"c"},{"file_id":"x"}]}}})"),
      line(R"({"type":"tool_call","toolName":"get_file_summary","toolId":"t3","status":"completed","result":{"data":{"files":[{"file_id":"z"}]}}})"),
      line(R"({"chunk":"Done."})"),
  });
  QCoro::waitFor(h.provider.sendMessage("Which meetings?", "team_demo"));

  // The recordings the tools named are the answer's sources; the selection stays the user's.
  EXPECT_EQ(h.provider.selectedFileIds(), QStringList{"x"});
  // The first tool names a, a, b, which gives a and b. The second names c and x, and x is left out
  // as it is already selected. The z from get_file_summary isn't taken, so the list is a, b, c.
  EXPECT_EQ(h.provider.sourceFileIds(), (QStringList{"a", "b", "c"}));
  // Only t1 had a started event, so it alone has a step; its completed event updates that step
  // instead of adding one.
  ASSERT_EQ(h.provider.toolCallSteps().size(), 1);
  EXPECT_EQ(h.provider.toolCallSteps()[0].status, app::ToolStepStatus::completed);
  EXPECT_EQ(h.provider.toolCallSteps()[0].description, "Searching: \"q\"");
  EXPECT_EQ(h.provider.lastAssistantMessage(), "Done.");
  EXPECT_FALSE(h.provider.isStreaming());
  EXPECT_FALSE(h.provider.error().has_value());
}

TEST_F(AskAIProviderTest, AnAnswerIsStoredInThreeTagsThenLocallyAndComesBackAfterARestart) {
  Holder h(api());
  clearRequests();
  // Both signals append to one list, so the list shows the order across the two holders, which two
  // separate counters couldn't.
  QStringList order;  // the tag holder notifies before and after each write
  QObject::connect(&h.tags, &app::TagsProvider::changed, [&order] { order << "write"; });
  QObject::connect(&h.settings, &app::SettingsProvider::changed, [&order] { order << "local"; });
  QCoro::waitFor(h.provider.sendMessage("What was decided?", "team_demo"));

  EXPECT_FALSE(h.provider.isAutoSearching());
  EXPECT_EQ(h.provider.selectedFileIds(), (QStringList{"file_demo_0001", "file_demo_0002"}));  // the files event
  // The session id is written first, then the history, then the last output. The selected files
  // are not among the writes after an answer.
  EXPECT_EQ(tagWrites(), (QStringList{AskAIProvider::sessionIdTag, AskAIProvider::historyTag, AskAIProvider::lastOutputTag}));
  // Three writes with a notice before and after each make six "write" entries. The single "local"
  // at the end shows that the user's own copy of the tags changes once, after all three writes.
  EXPECT_EQ(order, (QStringList{"write", "write", "write", "write", "write", "write", "local"}));
  ASSERT_TRUE(h.provider.sessionId().has_value());
  EXPECT_EQ(h.tag(AskAIProvider::sessionIdTag), *h.provider.sessionId());
  EXPECT_EQ(h.tag(AskAIProvider::lastOutputTag), "Here is what I found.");
  const auto sent = requestsTo(multiRoute);
  ASSERT_EQ(sent.size(), 1);
  // Nothing was selected when the question went out, so the list is empty and the search limit is
  // sent. The two recordings selected by now came with the answer and can't be in this body.
  EXPECT_TRUE(sent[0].value("body").toString().contains(R"("fileIds":[],"searchLimit":5,"enabledTools":["search_content")"));

  // A restart: a new holder on the tags GET /init returns.
  Holder fresh(api());
  QCoro::waitFor(fresh.provider.loadPersistedState());
  EXPECT_EQ(fresh.provider.sessionId(), h.provider.sessionId());
  EXPECT_EQ(fresh.provider.conversation(), h.provider.conversation());
  ASSERT_EQ(fresh.provider.conversation().size(), 2);
  EXPECT_TRUE(fresh.provider.conversation()[0].timestamp.has_value());
  // The messages and the session id come back, but not the selection the answer had made in the
  // first holder.
  EXPECT_TRUE(fresh.provider.selectedFileIds().isEmpty());

  // The next question continues the session.
  QCoro::waitFor(fresh.provider.sendMessage("And then?", "team_demo"));
  EXPECT_TRUE(requestsTo(multiRoute).last().value("body").toString().contains("\"sessionId\":\"" + *h.provider.sessionId() + "\""));
}

TEST_F(AskAIProviderTest, UnreadableHistoryGivesAnEmptyConversation) {
  // Puts the text in the history tag of the local user only, restores from it and returns how many
  // messages came back. Each call uses a new Holder, because a conversation already in memory
  // would not be replaced.
  const auto restored = [this](const char* stored) {
    Holder h(api());
    auto tags = h.settings.user()->tags;
    tags.insert(AskAIProvider::historyTag, stored);
    h.settings.updateUserTagsLocally(tags);
    QCoro::waitFor(h.provider.loadPersistedState());
    return h.provider.conversation().size();
  };
  // A readable history must give one message first; otherwise the zeros below could come from a
  // restore that never reads this tag.
  ASSERT_EQ(restored(R"([{"role":"user","content":"kept"}])"), 1);
  // One case for each level: text that isn't JSON, an array whose message lacks its content, and a
  // valid message that isn't inside an array.
  for (const char* stored : {"not json", R"([{"role":"user"}])", R"({"role":"user","content":"x"})"}) {
    EXPECT_EQ(restored(stored), 0) << stored;
  }
}

TEST_F(AskAIProviderTest, ClearAllOfflineClearsAtOnce) {
  Holder h(api());
  h.provider.loadSession({StreamingChatMessage::user("q"), StreamingChatMessage::assistant("a")}, {"f"}, "s1");
  // Loading a session starts its own tag writes. They get a chance to run before the service goes
  // down, so that they don't mix with those of clearAll().
  testsupport::drainEvents();
  // Brings the service back when the scope ends, also on an early exit, since later tests use the
  // same one. It is declared after the Holder, so the service is up again before the Holder is
  // destroyed.
  struct Restart {
    ~Restart() { AskAIProviderTest::service().restart(); }
  } restart;
  service().halt();
  QSignalSpy changed(&h.provider, &AskAIProvider::changed);
  h.provider.clearAll();
  // Conversation, selection and session id go in one step with a single notice, before any reply
  // from the service could arrive.
  EXPECT_EQ(changed.count(), 1);
  EXPECT_FALSE(h.provider.hasConversation());
  EXPECT_TRUE(h.provider.selectedFileIds().isEmpty());
  EXPECT_FALSE(h.provider.sessionId().has_value());
  for (const QString& key : {AskAIProvider::sessionIdTag, AskAIProvider::historyTag, AskAIProvider::lastOutputTag,
                             AskAIProvider::selectedFilesTag}) {
    // The key must still be there with an empty value: clearing overwrites the tag and doesn't
    // remove it. tag() alone would give "" in both cases.
    EXPECT_TRUE(h.settings.user()->tags.contains(key)) << key.toStdString();
    EXPECT_EQ(h.tag(key), "") << key.toStdString();
  }
  testsupport::drainEvents(50);  // the four refused writes end without effect
  EXPECT_FALSE(h.provider.hasConversation());
}

TEST_F(AskAIProviderTest, AnAnswerAppliesOnlyToTheConversationThatAskedIt) {
  Holder h(api());
  // The delay leaves a gap of about 300 ms after "old ", in which the other session is loaded. The
  // files event and the last piece then belong to a conversation that is gone.
  script(multiRoute, {line(R"({"chunk":"old "})"), line(R"({"type":"files","fileIds":["old_file"]})"), line(R"({"chunk":"answer"})")},
         {{"delay_ms", 300}});
  auto running = h.provider.sendMessage("old question", "team_demo");
  ASSERT_TRUE(testsupport::waitUntil([&] { return h.provider.lastAssistantMessage() == "old "; }));
  h.provider.loadSession({StreamingChatMessage::user("stored q"), StreamingChatMessage::assistant("stored a")}, {"f9"}, "s_stored");
  EXPECT_FALSE(h.provider.isStreaming());
  // The old send has to run to its end before the checks, as its late effects are what they look
  // for.
  QCoro::waitFor(std::move(running));
  testsupport::drainEvents(20);

  EXPECT_EQ(h.provider.sessionId(), "s_stored");
  EXPECT_EQ(h.provider.selectedFileIds(), QStringList{"f9"});
  EXPECT_EQ(h.provider.lastAssistantMessage(), "stored a");
  EXPECT_FALSE(h.provider.error().has_value());
  // loadSession() returns before its tag writes are done, so the test polls for the last of them.
  // The value is the loaded session's last assistant message.
  ASSERT_TRUE(testsupport::waitUntil([&] { return h.tag(AskAIProvider::lastOutputTag) == "stored a"; }));
  EXPECT_EQ(h.tag(AskAIProvider::sessionIdTag), "s_stored");
  // Gives a late write by the old send time to reach the log before the count: session id, history
  // and last output make three, and a fourth would be the old answer's.
  testsupport::drainEvents(20);
  EXPECT_EQ(tagWrites().size(), 3);  // the stored session's persist only

  h.provider.clearAll();
  EXPECT_FALSE(h.provider.hasConversation());
}

TEST_F(AskAIProviderTest, AFastAnswerIsNoticedAtMostOnceAFrameAndItsLastPieceWhileStreaming) {
  Holder h(api());
  QStringList lines;
  QString whole;
  for (int i = 0; i < 60; ++i) {
    lines << QStringLiteral("data: {\"chunk\":\"w%1 \"}\n").arg(i);
    whole += QStringLiteral("w%1 ").arg(i);
  }
  // Sixty pieces 2 ms apart arrive much faster than notices may follow each other, so many pieces
  // have to share one notice.
  script(multiRoute, lines, QJsonObject{{"delay_ms", 2}});
  QList<qint64> at;
  QString lastWhileStreaming;
  QElapsedTimer clock;
  clock.start();
  QObject::connect(&h.provider, &AskAIProvider::changed, [&] {
    // Keeps only notices that show answer text during the stream. The question's own notice, the
    // still empty answer and the notice after the end would distort the gaps measured below.
    if (!h.provider.isStreaming() || h.provider.conversation().size() < 2) return;
    if (h.provider.conversation().last().content.isEmpty()) return;
    at << clock.elapsed();
    lastWhileStreaming = h.provider.conversation().last().content;
  });
  QCoro::waitFor(h.provider.sendMessage("Count", "team_demo"));
  // The last notice before streaming ends must already hold all sixty pieces; otherwise the tail
  // would appear only together with the change of state.
  EXPECT_EQ(lastWhileStreaming, whole);
  ASSERT_GE(at.size(), 2);
  EXPECT_LT(at.size(), 30);
  // Every notice but the end's comes a frame after the one before.
  for (qsizetype i = 1; i + 1 < at.size(); ++i) EXPECT_GE(at[i] - at[i - 1], AskAIProvider::kAnswerNoticeMs - 2) << i;  // whole milliseconds on two clocks
}

TEST_F(AskAIProviderTest, ThePiecesBeforeAPauseAreNoticedDuringIt) {
  // Two quick pieces, then the answer pauses with the connection open: the
  // second is noticed a frame later, not only once the answer goes on.
  Holder h(api());
  script(multiRoute, {line(R"({"chunk":"first"})"), line(R"({"chunk":" second"})")},
         {{"delay_ms", 2}, {"stall", true}});
  QString shown;
  // Records the text only when a notice is sent. Polling the provider instead would also succeed
  // if the text had grown without anyone being told.
  QObject::connect(&h.provider, &AskAIProvider::changed, [&] {
    if (h.provider.isStreaming() && h.provider.conversation().size() == 2) shown = h.provider.lastAssistantMessage().value_or(QString());
  });
  auto running = h.provider.sendMessage("q", "team_demo");
  EXPECT_TRUE(testsupport::waitUntil([&] { return shown == "first second"; }, 2000)) << shown.toStdString();
  EXPECT_TRUE(h.provider.isStreaming());
  // The stalled connection doesn't end by itself, so the send must be stopped before it is waited
  // for.
  h.provider.cancelStreaming();
  QCoro::waitFor(std::move(running));
}

TEST_F(AskAIProviderTest, StopKeepsTheTextSoFarWithoutAnError) {
  Holder h(api());
  script(multiRoute, {line(R"({"chunk":"part"})"), line(R"({"chunk":" more"})")}, {{"delay_ms", 400}});
  auto running = h.provider.sendMessage("q", "team_demo");
  ASSERT_TRUE(testsupport::waitUntil([&] { return h.provider.lastAssistantMessage() == "part"; }));
  h.provider.cancelStreaming();
  // The flag falls inside cancelStreaming() itself, while the send is still pending.
  EXPECT_FALSE(h.provider.isStreaming());
  QCoro::waitFor(std::move(running));
  EXPECT_EQ(h.provider.lastAssistantMessage(), "part");
  EXPECT_FALSE(h.provider.error().has_value());
  // Text the user stopped does become the last output, unlike an answer cut off by a lost
  // connection.
  EXPECT_EQ(h.tag(AskAIProvider::lastOutputTag), "part");
}

TEST_F(AskAIProviderTest, FailuresAndEmptyQuestions) {
  Holder h(api());
  // Spaces alone count as no question: the error is set, and neither a message nor a request comes
  // of it.
  QCoro::waitFor(h.provider.sendMessage("   ", "team_demo"));
  EXPECT_EQ(h.provider.error(), "Please enter a question");
  EXPECT_FALSE(h.provider.hasConversation());
  EXPECT_TRUE(requestsTo(multiRoute).isEmpty());

  script(multiRoute, {}, {{"status", 500}, {"body", "busy"}});
  QCoro::waitFor(h.provider.sendMessage("q", "team_demo"));
  EXPECT_EQ(h.provider.error(), "Request failed with status 500: busy");
  // The question stays, followed by an answer with empty text, so a failed send still adds a pair
  // of messages.
  ASSERT_EQ(h.provider.conversation().size(), 2);
  EXPECT_EQ(h.provider.lastAssistantMessage(), "");

  clearRequests();
  QSignalSpy changed(&h.provider, &AskAIProvider::changed);
  h.provider.removeFile("not-selected");
  // Removing an id that isn't selected changes nothing in the list and still gives exactly one
  // notice.
  EXPECT_EQ(changed.count(), 1);
  // The answer that never came is no last output.
  ASSERT_TRUE(testsupport::waitUntil([] { return tagWrites().size() == 2; }));
  EXPECT_EQ(tagWrites(), (QStringList{AskAIProvider::sessionIdTag, AskAIProvider::historyTag}));
}

// Every failed answer keeps what went wrong with it while the conversation
// is in memory (never in the stored history, which others read too); an
// empty failed answer never replaces the stored last output.
TEST_F(AskAIProviderTest, EachFailedAnswerKeepsItsReasonAndNoneReplacesTheLastOutput) {
  Holder h(api());
  script(multiRoute, {line(R"({"chunk":"Whole answer."})")});
  QCoro::waitFor(h.provider.sendMessage("first", "team_demo"));
  ASSERT_EQ(h.tag(AskAIProvider::lastOutputTag), "Whole answer.");

  // Here the body is JSON, and its message alone goes into the reason. A plain body such as "busy"
  // is used whole.
  script(multiRoute, {}, {{"status", 500}, {"body", R"({"message":"upstream down"})"}});
  QCoro::waitFor(h.provider.sendMessage("second", "team_demo"));
  const QString refused = "Request failed with status 500: upstream down";
  // Each send adds a question and an answer, so answers sit at the odd indexes: 1, 3, 5 and 7 for
  // the four sends of this test.
  ASSERT_EQ(h.provider.conversation().size(), 4);
  EXPECT_EQ(h.provider.conversation()[3].content, "");
  EXPECT_EQ(h.provider.conversation()[3].failure, refused);
  EXPECT_EQ(h.provider.error(), refused);
  EXPECT_EQ(h.tag(AskAIProvider::lastOutputTag), "Whole answer.");
  // lastOutput() looks past the empty answer to the last stored text, where lastAssistantMessage()
  // would give the empty one.
  EXPECT_EQ(h.provider.lastOutput(), "Whole answer.");

  // The connection drops after one line that carries no text, so this answer fails while streaming
  // and is as empty as the refused one.
  script(multiRoute, {line(R"({"note":"no text yet"})")}, {{"drop_after", 1}});
  QCoro::waitFor(h.provider.sendMessage("third", "team_demo"));
  ASSERT_EQ(h.provider.conversation().size(), 6);
  ASSERT_TRUE(h.provider.conversation()[5].failure.has_value());
  EXPECT_TRUE(h.provider.conversation()[5].failure->startsWith("Streaming error: ")) << h.provider.conversation()[5].failure->toStdString();
  EXPECT_EQ(h.provider.conversation()[3].failure, refused);  // the earlier turn keeps its own
  EXPECT_EQ(h.tag(AskAIProvider::lastOutputTag), "Whole answer.");

  script(multiRoute, {line(R"({"chunk":"Fine now."})")});
  QCoro::waitFor(h.provider.sendMessage("fourth", "team_demo"));
  ASSERT_EQ(h.provider.conversation().size(), 8);
  EXPECT_FALSE(h.provider.error().has_value());
  EXPECT_FALSE(h.provider.conversation()[7].failure.has_value());
  EXPECT_FALSE(h.provider.conversation()[1].failure.has_value());
  EXPECT_EQ(h.provider.conversation()[3].failure, refused);
  EXPECT_TRUE(h.provider.conversation()[5].failure.has_value());
  EXPECT_EQ(h.tag(AskAIProvider::lastOutputTag), "Fine now.");

  // The stored messages hold what they held before: no reason in them.
  const QJsonArray stored = QJsonDocument::fromJson(h.tag(AskAIProvider::historyTag).toUtf8()).array();
  ASSERT_EQ(stored.size(), 8);
  for (const QJsonValue& message : stored) {
    for (const QString& key : message.toObject().keys()) {
      // A list of the permitted keys, so any new key in a stored message fails here, not only a
      // failure reason.
      EXPECT_TRUE(QStringList({"role", "content", "timestamp", "cut"}).contains(key)) << key.toStdString();
    }
  }
  Holder fresh(api());
  QCoro::waitFor(fresh.provider.loadPersistedState());
  ASSERT_EQ(fresh.provider.conversation().size(), 8);
  // The reason is gone after a restart, but the empty answer keeps its place, so questions and
  // answers still alternate.
  EXPECT_FALSE(fresh.provider.conversation()[3].failure.has_value());
  EXPECT_EQ(fresh.provider.conversation()[3].content, "");
}

// A cut answer keeps its text, marked as cut, in the stored history, and
// never becomes the stored last output: that stays the last whole answer.
TEST_F(AskAIProviderTest, ACutAnswerIsMarkedAndNeverStoredAsTheLastOutput) {
  Holder h(api());
  script(multiRoute, {line(R"({"chunk":"Whole answer."})")});
  QCoro::waitFor(h.provider.sendMessage("first", "team_demo"));
  ASSERT_EQ(h.tag(AskAIProvider::lastOutputTag), "Whole answer.");

  // Three pieces are queued and the connection drops after two, so "Half" and " of it" arrive and
  // " lost" never does.
  script(multiRoute, {line(R"({"chunk":"Half"})"), line(R"({"chunk":" of it"})"), line(R"({"chunk":" lost"})")},
         {{"drop_after", 2}});
  QCoro::waitFor(h.provider.sendMessage("second", "team_demo"));
  ASSERT_EQ(h.provider.conversation().size(), 4);
  EXPECT_EQ(h.provider.conversation()[3].content, "Half of it");
  EXPECT_TRUE(h.provider.conversation()[3].cut);
  EXPECT_FALSE(h.provider.conversation()[1].cut);
  ASSERT_TRUE(h.provider.error().has_value());
  EXPECT_TRUE(h.provider.error()->startsWith("Streaming error: "));
  EXPECT_EQ(h.tag(AskAIProvider::lastOutputTag), "Whole answer.");
  const QJsonArray stored = QJsonDocument::fromJson(h.tag(AskAIProvider::historyTag).toUtf8()).array();
  ASSERT_EQ(stored.size(), 4);
  EXPECT_EQ(stored[3].toObject().value("content").toString(), "Half of it");
  EXPECT_TRUE(stored[3].toObject().value("cut").toBool());
  // The key is written for cut answers only; a whole answer is stored without it, not with false.
  EXPECT_FALSE(stored[1].toObject().contains("cut"));

  Holder fresh(api());  // a restart: still cut
  QCoro::waitFor(fresh.provider.loadPersistedState());
  ASSERT_EQ(fresh.provider.conversation().size(), 4);
  EXPECT_TRUE(fresh.provider.conversation()[3].cut);
}

// The conversation in memory is the truth while it lives: a second restore
// (a panel shown again) never replaces it, not even while an answer streams.
TEST_F(AskAIProviderTest, ARestoreNeverOverwritesTheConversationInMemory) {
  {
    Holder before(api());
    script(multiRoute, {line(R"({"chunk":"Stored answer."})")});
    QCoro::waitFor(before.provider.sendMessage("stored question", "team_demo"));
  }
  Holder h(api());
  QCoro::waitFor(h.provider.loadPersistedState());
  ASSERT_EQ(h.provider.conversation().size(), 2);
  script(multiRoute, {line(R"({"chunk":"New "})"), line(R"({"chunk":"answer."})")}, {{"delay_ms", 300}});
  auto running = h.provider.sendMessage("new question", "team_demo");
  ASSERT_TRUE(testsupport::waitUntil([&] { return h.provider.lastAssistantMessage() == "New "; }));
  QCoro::waitFor(h.provider.loadPersistedState());  // while it streams
  // Two restored messages plus the new question and its growing answer make four. A restore that
  // took effect here would drop the pair in progress.
  EXPECT_EQ(h.provider.conversation().size(), 4);
  EXPECT_TRUE(h.provider.isStreaming());
  QCoro::waitFor(std::move(running));
  QCoro::waitFor(h.provider.loadPersistedState());  // and after
  ASSERT_EQ(h.provider.conversation().size(), 4);
  EXPECT_EQ(h.provider.conversation()[1].content, "Stored answer.");
  EXPECT_EQ(h.provider.conversation()[3].content, "New answer.");
  EXPECT_EQ(QJsonDocument::fromJson(h.tag(AskAIProvider::historyTag).toUtf8()).array().size(), 4);
}

// After Stop, a newer question runs: the stopped send, ending later, never
// clears its flags nor writes into its answer.
TEST_F(AskAIProviderTest, AStoppedSendLeavesANewerQuestionItsFlagsAndItsAnswer) {
  Holder h(api());
  // The two scripts are for the same route and are used in the order queued, so this one answers
  // the first question.
  script(multiRoute, {line(R"({"chunk":"part"})"), line(R"({"chunk":" more"})")}, {{"delay_ms", 300}});
  // The second stays open until it is stopped, however late the first ends.
  script(multiRoute, {line(R"({"chunk":"second "})"), line(R"({"chunk":"answer"})")}, {{"delay_ms", 300}, {"stall", true}});
  auto first = h.provider.sendMessage("first", "team_demo");
  ASSERT_TRUE(testsupport::waitUntil([&] { return h.provider.lastAssistantMessage() == "part"; }));
  h.provider.cancelStreaming();
  // Starts while the first send is still pending, so for a while two sends share one provider and
  // only the newer may change its state.
  auto second = h.provider.sendMessage("second", "team_demo");
  EXPECT_TRUE(h.provider.isStreaming());
  QCoro::waitFor(std::move(first));  // the stopped send ends while the second streams
  EXPECT_TRUE(h.provider.isStreaming());
  ASSERT_EQ(h.provider.conversation().size(), 4);
  EXPECT_EQ(h.provider.conversation()[1].content, "part");
  // How far the second answer has come by now depends on timing, so the check is only that the
  // first answer's text isn't in it.
  EXPECT_NE(h.provider.conversation()[3].content, "part");
  ASSERT_TRUE(testsupport::waitUntil([&] { return h.provider.lastAssistantMessage() == "second answer"; }));
  // All the text is there, but the connection is still open, so streaming goes on until the stop
  // below.
  EXPECT_TRUE(h.provider.isStreaming());
  h.provider.cancelStreaming();
  QCoro::waitFor(std::move(second));
  EXPECT_FALSE(h.provider.isStreaming());
  EXPECT_EQ(h.provider.conversation()[1].content, "part");
  EXPECT_EQ(h.provider.conversation()[3].content, "second answer");
  EXPECT_FALSE(h.provider.error().has_value());
  EXPECT_EQ(h.tag(AskAIProvider::lastOutputTag), "second answer");
}

}  // namespace
