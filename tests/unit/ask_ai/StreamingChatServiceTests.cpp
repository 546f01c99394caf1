/*
 * Sends questions to a scripted fake server and compares what the callbacks saw with the returned
 * result. A test lays down the answer with script() first, then sends; ask() runs the event loop
 * until the result is there, while tests that act in the middle of an answer hold the running task
 * themselves. Failures reach onError and still end in a result that keeps the text so far. A
 * cancel shows only as wasCancelled, with no error. The fake's list of requests grows over a test,
 * so its counts depend on the steps before.
 */
#include "AskAiTestKit.h"

#include "utils/Logger.h"

#include <QCoroTimer>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using app::StreamingChatCallbacks;
using app::StreamingChatOptions;
using app::StreamingChatResult;
using app::StreamingChatService;
using app::ToolCallEvent;
using askaitests::multiRoute;
using askaitests::singleRoute;

class StreamingChatServiceTest : public askaitests::AskAiTest {
 protected:
  // Keeps one entry per callback call, so the tests can check how often and in what order
  // something was reported, not just the last value.
  struct Seen {
    QStringList chunks;
    QStringList errors;
    QStringList sessionIds;
    QList<QStringList> files;
    QStringList tools;
  };
  // The callbacks hold a reference to seen, so it must outlive the request they are given to.
  static StreamingChatCallbacks watch(Seen& seen) {
    StreamingChatCallbacks out;
    out.onChunk = [&seen](const QString& text) { seen.chunks << text; };
    out.onError = [&seen](const QString& text) { seen.errors << text; };
    out.onSessionId = [&seen](const QString& id) { seen.sessionIds << id; };
    out.onFilesSelected = [&seen](const QStringList& ids) { seen.files << ids; };
    out.onToolCall = [&seen](const ToolCallEvent& e) { seen.tools << e.toolName + ":" + e.toolId; };
    return out;
  }
  // Without a cancel object the request can only run to its end. The callbacks are a temporary
  // that lives until waitFor returns.
  static StreamingChatResult ask(StreamingChatService& chat, const StreamingChatOptions& options, Seen& seen,
                                 std::shared_ptr<StreamingChatService::Cancel> cancel = nullptr) {
    return QCoro::waitFor(chat.sendMessage(QStringLiteral("What was decided?"), options, watch(seen), cancel));
  }
};

TEST_F(StreamingChatServiceTest, StreamsTheDefaultAnswerWithToolsFilesAndSession) {
  StreamingChatService chat(api());
  Seen seen;
  const StreamingChatResult result = ask(chat, StreamingChatOptions::autoSearch(std::nullopt, "team_demo"), seen);

  EXPECT_TRUE(seen.errors.isEmpty()) << seen.errors.join("; ").toStdString();
  EXPECT_EQ(result.fullText, "Here is what I found.");
  // Each call brings the full text so far; the last one equals fullText.
  EXPECT_EQ(seen.chunks, (QStringList{"Here is ", "Here is what I", "Here is what I found."}));
  // A tool id can be reported more than once: t1 comes twice, t2 once.
  EXPECT_EQ(seen.tools, (QStringList{"search_content:t1", "search_content:t1", "list_recent_files:t2"}));
  // The size is asserted first because the next line reads entry 0. The result repeats the ids the
  // callback was given.
  ASSERT_EQ(seen.files.size(), 1);
  EXPECT_EQ(result.autoSelectedFileIds, seen.files[0]);
  ASSERT_EQ(seen.sessionIds.size(), 1);
  EXPECT_EQ(result.sessionId, seen.sessionIds[0]);
  EXPECT_FALSE(result.wasCancelled);

  const auto sent = requestsTo(multiRoute);
  ASSERT_EQ(sent.size(), 1);
  const QJsonObject headers = sent[0].value("headers").toObject();
  EXPECT_EQ(headers.value("Authorization").toString(), "Bearer demo-token");
  EXPECT_EQ(headers.value("Accept").toString(), "text/event-stream");
  EXPECT_EQ(headers.value("Content-Type").toString(), "application/json");
  // Compared as text, so the order of the keys is part of the check. With no files chosen an empty
  // list is sent, not a missing key.
  EXPECT_TRUE(sent[0].value("body").toString().startsWith(R"({"question":"What was decided?","fileIds":[],"searchLimit":5,)"));
}

TEST_F(StreamingChatServiceTest, SingleModeUsesItsOwnRoute) {
  StreamingChatService chat(api());
  Seen seen;
  script(singleRoute, {line(R"({"chunk":"one file"})")});
  const auto result = ask(chat, StreamingChatOptions::singleFile("file_1", std::nullopt, "team_demo"), seen);
  EXPECT_EQ(result.fullText, "one file");
  ASSERT_EQ(requestsTo(singleRoute).size(), 1);
  // The whole body is compared, which also shows that this mode sends no searchLimit.
  EXPECT_EQ(requestsTo(singleRoute)[0].value("body").toString(),
            R"({"question":"What was decided?","fileIds":["file_1"],"sessionType":"single-file"})");
}

TEST_F(StreamingChatServiceTest, FailuresReachOnErrorAndEndInAResult) {
  StreamingChatService chat(api());
  // Shared by the three blocks below, which run in order: the last one counts the requests of the
  // first two.
  const auto options = StreamingChatOptions::multiFile({"f"}, "s", "team_demo");
  {
    // A refusal: the status and its body; the header's session reaches onSessionId but not the result.
    script(multiRoute, {}, {{"status", 401}, {"body", "token expired"}, {"headers", QJsonObject{{"x-session-id", "s9"}}}});
    Seen seen;
    const auto result = ask(chat, options, seen);
    EXPECT_EQ(seen.errors, QStringList{"Request failed with status 401: token expired"});
    EXPECT_EQ(seen.sessionIds, QStringList{"s9"});
    // Empty although the options name session "s" and the header brought "s9".
    EXPECT_FALSE(result.sessionId.has_value());
    EXPECT_TRUE(result.fullText.isEmpty());
  }
  {
    // A broken connection keeps what arrived.
    script(multiRoute, {line(R"({"chunk":"Hal"})"), line(R"({"chunk":"f"})"), line(R"({"chunk":"lost"})")},
           {{"drop_after", 2}});
    Seen seen;
    const auto result = ask(chat, options, seen);
    ASSERT_EQ(seen.errors.size(), 1);
    EXPECT_TRUE(seen.errors[0].startsWith("Streaming error: ")) << seen.errors[0].toStdString();
    // The connection drops after two pieces, so "Hal" and "f" make "Half" and the third is gone.
    EXPECT_EQ(result.fullText, "Half");
    EXPECT_TRUE(result.sessionId.has_value());
    EXPECT_FALSE(result.wasCancelled);
  }
  {
    // No token: nothing is sent.
    signOut();
    Seen seen;
    const auto result = ask(chat, options, seen);
    EXPECT_EQ(seen.errors, QStringList{"Authentication required"});
    EXPECT_TRUE(result.fullText.isEmpty());
    // The refused and the broken request make two; the signed-out one added nothing.
    EXPECT_EQ(requestsTo(multiRoute).size(), 2);
  }
}

TEST_F(StreamingChatServiceTest, ACancelBeforeTheFirstPieceEndsQuietly) {
  StreamingChatService chat(api());
  // The first piece is held back for 3000 ms and the cancel comes after 300, so it falls well
  // before any text.
  script(multiRoute, {line(R"({"chunk":"late"})")}, {{"delay_ms", 3000}});
  auto cancel = std::make_shared<StreamingChatService::Cancel>();
  Seen seen;
  // Has to be set before ask(), which blocks; the timer fires inside its event loop. The lambda
  // holds its own share of the cancel object.
  QTimer::singleShot(300, [cancel] { cancel->cancel(); });
  const auto result = ask(chat, StreamingChatOptions::multiFile({"f"}, std::nullopt, "team_demo"), seen, cancel);
  EXPECT_TRUE(result.wasCancelled);
  EXPECT_TRUE(result.fullText.isEmpty());
  EXPECT_TRUE(seen.errors.isEmpty()) << seen.errors.join("; ").toStdString();
  EXPECT_TRUE(seen.chunks.isEmpty());
}

TEST_F(StreamingChatServiceTest, ACancelFromInsideACallbackStopsAtThatLine) {
  StreamingChatService chat(api());
  // The three lines form one piece and can arrive together. Stopping after "one" then takes a
  // check between lines, not just between reads from the network.
  script(multiRoute, {line(R"({"chunk":"one"})") + line(R"({"chunk":" two"})") + line(R"({"chunk":" three"})")});
  auto cancel = std::make_shared<StreamingChatService::Cancel>();
  Seen seen;
  StreamingChatCallbacks callbacks = watch(seen);
  // Replaces only onChunk and keeps the other watchers, so an error would still be recorded. This
  // is also why the test calls sendMessage itself: ask() would install its own callbacks.
  callbacks.onChunk = [&seen, cancel](const QString& text) {
    seen.chunks << text;
    cancel->cancel();
  };
  const StreamingChatResult result = QCoro::waitFor(
      chat.sendMessage("q", StreamingChatOptions::multiFile({"f"}, std::nullopt, "team_demo"), callbacks, cancel));
  EXPECT_TRUE(result.wasCancelled);
  EXPECT_EQ(result.fullText, "one");
  EXPECT_EQ(seen.chunks, QStringList{"one"});
  EXPECT_TRUE(seen.errors.isEmpty());
}

TEST_F(StreamingChatServiceTest, TwoRunningRequestsAreCancelledSeparately) {
  StreamingChatService chat(api());
  const QStringList slow = {line(R"({"chunk":"a"})"), line(R"({"chunk":"b"})"), line(R"({"chunk":"c"})")};
  // The script serves two requests, one for each send below. The delay between pieces leaves time
  // to cancel the first while the second still runs.
  script(multiRoute, slow, {{"delay_ms", 200}, {"times", 2}});
  auto first = std::make_shared<StreamingChatService::Cancel>();
  auto second = std::make_shared<StreamingChatService::Cancel>();
  Seen seenFirst, seenSecond;
  const auto options = StreamingChatOptions::multiFile({"f"}, std::nullopt, "team_demo");
  // Both requests start before either is awaited, so they run side by side on one service.
  auto one = chat.sendMessage("one", options, watch(seenFirst), first);
  auto two = chat.sendMessage("two", options, watch(seenSecond), second);
  // Waits for "a" to arrive. An earlier cancel would leave the first result empty.
  ASSERT_TRUE(testsupport::waitUntil([&] { return !seenFirst.chunks.isEmpty(); }));
  first->cancel();
  const StreamingChatResult cut = QCoro::waitFor(std::move(one));
  // The second has its own cancel object, so it reaches "abc" after the first was cut.
  const StreamingChatResult whole = QCoro::waitFor(std::move(two));
  EXPECT_TRUE(cut.wasCancelled);
  EXPECT_EQ(cut.fullText, "a");
  EXPECT_FALSE(whole.wasCancelled);
  EXPECT_EQ(whole.fullText, "abc");
  EXPECT_TRUE(seenFirst.errors.isEmpty());
  EXPECT_TRUE(seenSecond.errors.isEmpty());
}

TEST_F(StreamingChatServiceTest, AStalledAnswerEndsOnTheAppClock) {
  // Declared before the service so that it is there when the service starts its waiting, and is
  // still there when the service is destroyed.
  templatestests::InstalledClock installed;
  StreamingChatService::Limits limits;
  limits.idleTimeout = std::chrono::seconds(30);
  StreamingChatService chat(api(), limits);
  script(multiRoute, {line(R"({"chunk":"so far"})")}, {{"stall", true}});
  Seen seen;
  auto running = chat.sendMessage("q", StreamingChatOptions::multiFile({"f"}, std::nullopt, "team_demo"), watch(seen));
  // The text must have arrived before the clock moves, or the timeout could end the answer with
  // nothing in it.
  ASSERT_TRUE(testsupport::waitUntil([&] { return !seen.chunks.isEmpty(); }));
  // Moves the clock by exactly the idle limit, which is enough to end the answer. The test does
  // not wait 30 real seconds.
  installed.clock.advance(std::chrono::seconds(30));
  const StreamingChatResult result = QCoro::waitFor(std::move(running));
  EXPECT_EQ(result.fullText, "so far");
  ASSERT_EQ(seen.errors.size(), 1);
  EXPECT_TRUE(seen.errors[0].startsWith("Streaming error: "));
}

}  // namespace

namespace {

// An answer that ended cleanly but carried no event is no answer: the user
// is told, never shown an empty success. "[DONE]" is the stream's own end.
TEST_F(StreamingChatServiceTest, AnAnswerWithoutAnyEventIsAFailureAndDoneIsNoParseError) {
  std::vector<app::Logger::Record> records;
  const int sink = app::Logger::addSink([&records](const app::Logger::Record& r) { records.push_back(r); });
  struct Row {
    const char* name;
    QStringList text;
    QJsonObject fields;
    bool fails;
    const char* answer;
  };
  // Lines end at "\n" only, so the answer with bare carriage returns is one unfinished line that
  // is not valid JSON and yields no event. What counts is an event, not text: the tool call alone
  // succeeds with an empty answer, while the end payload alone fails.
  const std::vector<Row> rows = {
      {"carriage returns only", {"data: {\"chunk\":\"one\"}\rdata: {\"chunk\":\"two\"}\r"}, {}, true, ""},
      {"an HTML page with 200", {"<html><body>Sign in to the proxy</body></html>\n"}, {{"content_type", "text/html"}}, true, ""},
      {"only the end payload", {"data: [DONE]\n"}, {}, true, ""},
      {"nothing at all", {}, {}, true, ""},
      {"an answer and its end payload", {"data: {\"chunk\":\"Fine.\"}\n", "data: [DONE]\n"}, {}, false, "Fine."},
      {"a tool call alone", {"data: {\"type\":\"tool_call\",\"toolName\":\"search_content\",\"toolId\":\"t\",\"status\":\"started\"}\n"},
       {}, false, ""},
  };
  StreamingChatService chat(api());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Emptied for each row, so a log line is blamed on the row that wrote it.
    records.clear();
    script(multiRoute, row.text, row.fields);
    Seen seen;
    const auto result = ask(chat, StreamingChatOptions::multiFile({"f"}, std::nullopt, "team_demo"), seen);
    EXPECT_EQ(result.fullText, row.answer);
    EXPECT_EQ(result.failure.has_value(), row.fails);
    EXPECT_EQ(seen.errors.size(), row.fails ? 1 : 0) << seen.errors.join("; ").toStdString();
    // EXPECT goes on after a failure, so the size is checked again before entry 0 is read.
    if (row.fails && !seen.errors.isEmpty()) {
      EXPECT_EQ(seen.errors[0], "Streaming error: no answer arrived");
      EXPECT_EQ(result.failure, seen.errors[0]);
    }
    for (const auto& r : records) {
      EXPECT_FALSE(r.message.contains("[DONE]")) << r.message.toStdString();
    }
  }
  // The sink writes to the local records, so it must go before they do. The checks above use
  // EXPECT for this reason too: an ASSERT would leave the test before this line.
  app::Logger::removeSink(sink);
}

// A refusal's body may be a whole page, megabytes or a service's error
// object: the user reads one short line of it, in words.
TEST_F(StreamingChatServiceTest, ARefusalIsShownAsOneShortLineOfItsBody) {
  StreamingChatService chat(api());
  // The first line is empty and the second holds blanks, so the third is the one shown. The 2 MiB
  // line after it must not reach the user.
  QString page = "\n  \nThe service is down for maintenance.\n";
  page += QString(2 * 1024 * 1024, u'x');
  page += "\nsecond line";
  struct Row {
    const char* name;
    QString body;
    QString shown;
  };
  // A cut text is 200 characters long: 199 of the body and the ellipsis. For an object, message is
  // tried first, then error, and only a text counts; the chosen text then follows the same rules
  // of first line and length. A body that is no complete object, or has neither key, is shown as
  // it came.
  const std::vector<Row> rows = {
      {"a short body", "busy", "busy"},
      {"a page: its first line that is not blank", page, "The service is down for maintenance."},
      {"one endless line is cut", QString(5000, u'y'), QString(199, u'y') + QChar(0x2026)},
      // A service's error object: its words, not its braces and quotes.
      {"an object's message", R"({"message": "upstream down"})", "upstream down"},
      {"an object's error", "  {\"error\":\"quota exceeded\",\"code\":429}\n", "quota exceeded"},
      {"the message before the error", R"({"error":"Bad Gateway","message":"upstream down"})", "upstream down"},
      {"a message that is no text: the error", R"({"message":{"en":"down"},"error":"Bad Gateway"})", "Bad Gateway"},
      {"a long message is cut", "{\"message\":\"" + QString(5000, u'z') + "\"}", QString(199, u'z') + QChar(0x2026)},
      {"a message of several lines: its first", R"({"message":"upstream down\nretry later"})", "upstream down"},
      {"an object without either: as it came", R"({"status":"down"})", R"({"status":"down"})"},
      {"not a whole object: as it came", R"({"message": "upstream)", R"({"message": "upstream)"},
      {"a list: as it came", R"(["upstream down"])", R"(["upstream down"])"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    script(multiRoute, {}, {{"status", 503}, {"body", row.body}});
    Seen seen;
    const auto result = ask(chat, StreamingChatOptions::multiFile({"f"}, std::nullopt, "team_demo"), seen);
    ASSERT_EQ(seen.errors.size(), 1);
    // The prefix does not count toward the 200 characters. The callback and the result carry the
    // same text.
    EXPECT_EQ(seen.errors[0], "Request failed with status 503: " + row.shown);
    EXPECT_EQ(result.failure, seen.errors[0]);
  }
}

}  // namespace
