/*
 * Drives StreamingPost against scripted answers and checks what it reports through signals:
 * headers, decoded text pieces and one closing outcome. An answer is queued before the request
 * that consumes it. watch records the signals in a Seen, and read performs a complete run for
 * tests that need only the result; tests that act in the middle of a stream start the post
 * themselves. An HTTP error status still counts as a successful read, while the outcome's error
 * tells why a read was cut short.
 */
#include "TemplatesTestKit.h"

#include "services/StreamingPost.h"

#include <gtest/gtest.h>

namespace {

using app::StreamingPost;
using Error = app::StreamingPost::Error;
using templatestests::StreamScript;

class StreamingPostTest : public templatestests::TemplatesTest {
 protected:
  // Everything the read delivered, in order.
  struct Seen {
    QStringList events;
    // Pieces are joined here, so tests can compare the text without depending on how the network
    // divided it.
    QString text;
    StreamingPost::Outcome outcome;
    // Counted rather than flagged, so that a second end signal would be noticed.
    int ends = 0;
  };

  static StreamingPost::Request completion() {
    StreamingPost::Request request;
    request.path = QStringLiteral("/proxy/ai/completion");
    request.json = QJsonObject{{"prompt", "p"}, {"feature", "templates"}};
    return request;
  }

  static void watch(StreamingPost& post, Seen& seen) {
    // The handlers write through a reference, so seen must stay valid for as long as post can
    // emit.
    QObject::connect(&post, &StreamingPost::headersReceived, [&seen](int status, const auto& headers) {
      seen.events << QStringLiteral("headers %1 %2").arg(status).arg(QString::fromLatin1(headers.value("content-type")));
    });
    QObject::connect(&post, &StreamingPost::textReceived, [&seen](const QString& piece) {
      seen.events << QStringLiteral("text");
      seen.text += piece;
    });
    QObject::connect(&post, &StreamingPost::ended, [&seen](const StreamingPost::Outcome& outcome) {
      seen.events << QStringLiteral("ended");
      seen.outcome = outcome;
      ++seen.ends;
    });
  }

  static Seen read(StreamingPost::Request request) {
    StreamingPost post(api(), std::move(request));
    Seen seen;
    watch(post, seen);
    QCoro::waitFor(post.run());
    // Handles events still pending after the run, so that a late piece or a repeated end would
    // show up in the result.
    testsupport::drainEvents();
    return seen;
  }
};

TEST_F(StreamingPostTest, DeliversHeadersThenWholeCharactersInOrderThenOneEnd) {
  // "é" is C3 A9: its two bytes arrive in different pieces.
  queue(StreamScript{{"Caf\xC3", "\xA9 ", "ol\xC3\xA9"}, 30});
  const Seen seen = read(completion());
  EXPECT_TRUE(seen.outcome.ok()) << seen.outcome.message.toStdString();
  EXPECT_EQ(seen.outcome.status, 200);
  EXPECT_EQ(seen.text, QString::fromUtf8("Café olé"));
  // Headers, at least one text and the end make three. The exact number is left open because
  // neighbouring pieces may arrive together.
  ASSERT_GE(seen.events.size(), 3);
  EXPECT_EQ(seen.events.first(), "headers 200 text/plain; charset=utf-8");
  EXPECT_EQ(seen.events.last(), "ended");
  EXPECT_EQ(seen.ends, 1);

  const auto sent = requestsTo("/v2/proxy/ai/completion");
  ASSERT_EQ(sent.size(), 1);
  EXPECT_EQ(sent[0].value("headers").toObject().value("Authorization").toString(), "Bearer demo-token");
  EXPECT_EQ(sent[0].value("headers").toObject().value("Content-Type").toString(), "application/json");
  // QJsonObject keeps its keys sorted, so "feature" comes first although the request was built
  // with "prompt" first.
  EXPECT_EQ(sent[0].value("body").toString(), R"({"feature":"templates","prompt":"p"})");
}

TEST_F(StreamingPostTest, EndsWithTheErrorThatStoppedTheRead) {
  struct Row {
    const char* name;
    StreamScript script;
    qint64 maxBytes;
    Error error;
    QString textBefore;
  };
  // A cap of 1 << 20 bytes is far above these bodies, so only the last row can reach its limit.
  // There the first piece brings 5 bytes, within the cap of 8, and the second makes 10, so just
  // "12345" is delivered. In the second row the lone C3 could still become a character and turns
  // into an error only when the body ends.
  const std::vector<Row> rows = {
      {"invalid UTF-8", StreamScript{{"ok ", "\xFF\xFE"}, 20}, 1 << 20, Error::decoding, "ok "},
      {"body ends inside a character", StreamScript{{"ok ", "\xC3"}, 20}, 1 << 20, Error::decoding, "ok "},
      {"connection breaks after three pieces", StreamScript{{"a", "b", "c", "d"}, 20, 3}, 1 << 20, Error::transport, "abc"},
      // Paced wide apart: two pieces read as one would cross the cap before the first is handed on.
      {"more bytes than the cap", StreamScript{{"12345", "67890", "abcde"}, 250}, 8, Error::tooLarge, "12345"},
  };
  for (const Row& row : rows) {
    queue(row.script);
    auto request = completion();
    request.maxBytes = row.maxBytes;
    const Seen seen = read(request);
    EXPECT_EQ(seen.outcome.error, row.error) << row.name << ": " << seen.outcome.message.toStdString();
    EXPECT_EQ(seen.text, row.textBefore) << row.name;
    EXPECT_EQ(seen.ends, 1) << row.name;
    EXPECT_EQ(seen.events.last(), "ended") << row.name;
  }
}

TEST_F(StreamingPostTest, AnyStatusIsAnAnswerWithItsBody) {
  for (int status : {400, 401, 404, 409, 422, 500, 503, 504}) {
    queue(StreamScript{{}, 0, 0, false, status, QJsonObject{{"message", "busy"}}});
    const Seen seen = read(completion());
    // ok() concerns the read, not the request: even a 503 passes here, and callers have to look at
    // the status themselves.
    EXPECT_TRUE(seen.outcome.ok()) << status << ": " << seen.outcome.message.toStdString();
    EXPECT_EQ(seen.outcome.status, status);
    EXPECT_EQ(seen.events.first(), QStringLiteral("headers %1 application/json; charset=utf-8").arg(status));
    // The body is compared as raw text, including the space after the colon, so it is passed on as
    // received and not serialized again.
    EXPECT_EQ(seen.text, R"({"message": "busy"})") << status;
  }
}

TEST_F(StreamingPostTest, NoAnswerIsATransportError) {
  StreamingPost::Request request = completion();
  // A full URL is used as it stands, whereas the relative path in the other tests reaches the
  // service under /v2. With the connection refused there are no headers, so the status stays 0 and
  // the end is the sole event.
  request.path = QStringLiteral("http://127.0.0.1:9/refused");
  const Seen seen = read(request);
  EXPECT_EQ(seen.outcome.error, Error::transport);
  EXPECT_EQ(seen.outcome.status, 0);
  EXPECT_EQ(seen.events, QStringList{"ended"});
}

TEST_F(StreamingPostTest, AStalledStreamEndsOnTheAppClock) {
  // Installed before the post exists, so that its idle limit is measured on the clock the test
  // controls.
  templatestests::InstalledClock installed;
  queue(StreamScript{{"first"}, 0, 0, true});
  auto request = completion();
  request.idleTimeout = std::chrono::seconds(120);
  StreamingPost post(api(), request);
  Seen seen;
  watch(post, seen);
  post.start();
  // The first piece has to be in before the clock moves, so that the silence being measured
  // follows received data.
  ASSERT_TRUE(testsupport::waitUntil([&] { return seen.text == "first"; }));
  installed.clock.advance(std::chrono::seconds(119));
  testsupport::drainEvents();
  EXPECT_EQ(seen.ends, 0);
  // After 119 of the 120 seconds the read is still open. One more second reaches the limit
  // exactly, and that is enough to end it.
  installed.clock.advance(std::chrono::seconds(1));
  testsupport::drainEvents();
  EXPECT_EQ(seen.ends, 1);
  EXPECT_EQ(seen.outcome.error, Error::idleTimeout);
}

TEST_F(StreamingPostTest, AbortEndsOnceAndNothingFollows) {
  queue(StreamScript{{"a", "b", "c"}, 200});
  StreamingPost post(api(), completion());
  Seen seen;
  watch(post, seen);
  // Connected after watch, and slots run in connection order, so "a" is recorded before the abort
  // takes effect.
  QObject::connect(&post, &StreamingPost::textReceived, &post, [&post] { post.abort(); });
  post.start();
  ASSERT_TRUE(testsupport::waitUntil([&] { return seen.ends == 1; }));
  // The two remaining pieces are paced 200 apart, 400 together, so this wait outlasts them. The
  // sleep blocks event handling, and the drain afterwards would deliver anything that still came
  // through.
  QThread::msleep(500);
  testsupport::drainEvents();
  EXPECT_EQ(seen.outcome.error, Error::aborted);
  EXPECT_EQ(seen.text, "a");
  EXPECT_EQ(seen.ends, 1);
  EXPECT_EQ(seen.events.last(), "ended");
}

TEST_F(StreamingPostTest, SendsARawBodyWithoutTheTokenWhenAsked) {
  StreamingPost::Request request;
  request.path = QStringLiteral("/proxy/ai/completion");
  request.rawBody = R"({"prompt":"title please"})";
  // Set by hand for a raw body; the first test shows the same header on a json request that did
  // not set it.
  request.headers.insert("Content-Type", "application/json");
  request.withToken = false;
  const Seen seen = read(request);
  EXPECT_EQ(seen.outcome.status, 401);
  const auto sent = requestsTo("/v2/proxy/ai/completion");
  ASSERT_EQ(sent.size(), 1);
  EXPECT_FALSE(sent[0].value("headers").toObject().contains("Authorization"));
  EXPECT_EQ(sent[0].value("body").toString(), R"({"prompt":"title please"})");
}

}  // namespace
