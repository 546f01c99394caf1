// One streaming transcription against the fake speech-to-text socket: the
// proxy's messages as partial texts, the final filter, the failures that end
// it (a proxy error, a dropped or closed socket), and the clean-up answer read
// as it arrives, whole wherever the network cuts it.
#include "StreamingFixture.h"
#include "TaskRaises.h"
#include "TestWait.h"

#include "features/dictation/DictationStreamingService.h"
#include "services/EventStreamLines.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace dictationtest {
namespace {

using app::DictationStreamingService;
using namespace std::chrono_literals;

// A frame can be a transcript, an error or neither. Both results are compared in each case, so a
// page or broken JSON must leave the text and the error unset.
TEST(StreamingMessages, TheTranscriptOfAProxyMessage) {
  struct Case {
    const char* name;
    QString frame;
    std::optional<QString> text;  // none: not a transcript
    std::optional<QString> error;
  };
  // Segments are joined with spaces and one without a text counts as empty, so "a", nothing and
  // "b" give "a  b" with two spaces. When the joined segments are blank, the text field is used
  // instead. Segments alone do not make a transcript if the text field is missing.
  const std::vector<Case> cases = {
      {"text only", R"({"text": "hello there"})", "hello there", {}},
      {"an empty text is a transcript", R"({"text": ""})", "", {}},
      {"segments win", R"({"text": "ignored", "segments": [{"text": "hello"}, {"text": "world"}]})", "hello world", {}},
      {"a segment without text", R"({"text": "t", "segments": [{"text": "a"}, {}, {"text": "b"}]})", "a  b", {}},
      {"blank segments", R"({"text": "the text", "segments": [{"text": " "}, {"text": ""}]})", "the text", {}},
      {"segments not a list", R"({"text": "the text", "segments": "x"})", "the text", {}},
      {"not JSON", "plain words", {}, {}},
      {"a gateway's page", "<html><body><h1>502 Bad Gateway</h1></body></html>", {}, {}},
      {"broken JSON", R"({"text": "half)", {}, {}},
      {"no text field", R"({"segments": [{"text": "a"}]})", {}, {}},
      {"a text that is no string", R"({"text": 7})", {}, {}},
      {"a JSON list", R"(["a"])", {}, {}},
      {"an error", R"({"error": "quota exceeded"})", {}, QStringLiteral("quota exceeded")},
      {"an error object", R"({"error": {"code": 7}})", {}, QStringLiteral(R"({"code":7})")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew for each case, so an error left by one frame cannot pass for the next one's.
    std::optional<QString> error;
    EXPECT_EQ(DictationStreamingService::transcriptOf(c.frame, &error), c.text);
    EXPECT_EQ(error, c.error);
  }
}

TEST(StreamingMessages, TheSocketUrlAndTheFinalFilter) {
  const app::TranscribeStreamArgs args{QStringLiteral("verbose_json"), QStringLiteral("de")};
  EXPECT_EQ(DictationStreamingService::socketUrl(QStringLiteral("http://127.0.0.1:5/v2"), args).toString(),
            QStringLiteral("ws://127.0.0.1:5/v2/proxy/fireworks/sasr?response_format=verbose_json&language=de"));
  // The socket keeps the security of the service's address: http becomes ws and https becomes wss.
  EXPECT_EQ(DictationStreamingService::socketUrl(QStringLiteral("https://api.example/v2"), args).scheme(), QStringLiteral("wss"));
  // Surrounding blanks do not count: "ab" is too short and "abc" is long enough. The thank-you is
  // matched whatever its case and with or without its full stop.
  for (const char* unusable : {"", "  ", "ab", "Thank you.", "THANK YOU", " thank you "}) {
    EXPECT_TRUE(DictationStreamingService::isUnusableFinal(QString::fromUtf8(unusable))) << unusable;
  }
  // The thank-you must be the whole text; with "all" after it, it is real speech.
  for (const char* usable : {"abc", "Thank you all", "Thanks."}) {
    EXPECT_FALSE(DictationStreamingService::isUnusableFinal(QString::fromUtf8(usable))) << usable;
  }
  // The em dash, the en dash and the horizontal bar each become a hyphen, and the hyphen already
  // there stays.
  EXPECT_EQ(DictationStreamingService::removeMDashes(QStringLiteral("a\u2014b\u2013c\u2015d-e")), QStringLiteral("a-b-c-d-e"));
}

TEST(StreamingMessages, LinesCutAcrossPiecesComeWhole) {
  struct Case {
    const char* name;
    QStringList pieces;
    QStringList lines;
    QString rest;
  };
  const std::vector<Case> cases = {
      {"whole lines", {"a\nb\n"}, {"a", "b"}, ""},
      {"a line cut in two", {"da", "ta: 1\nx"}, {"data: 1"}, "x"},
      // The carriage return stays on its line: the readers trim it.
      {"a CRLF cut between its bytes", {"one\r", "\ntwo\r\n"}, {"one\r", "two\r"}, ""},
      {"empty lines kept", {"\n\nz"}, {"", ""}, "z"},
      {"no line end at all", {"ab", "cd"}, {}, "abcd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One splitter takes all the pieces of a case, because it carries the unfinished line over:
    // "da" yields nothing, then "ta: 1\nx" completes "data: 1" and leaves "x".
    app::EventStreamLines splitter;
    QStringList lines;
    for (const QString& piece : c.pieces) lines << splitter.feed(piece);
    EXPECT_EQ(lines, c.lines);
    // Text after the last line end is no line yet; a reader has to fetch it here when the answer
    // ends without one.
    EXPECT_EQ(splitter.rest(), c.rest);
  }
}

// One transcription driven by hand: chunks pushed into the stream, then the end.
class StreamingTranscription : public StreamingFixture {
 protected:
  void SetUp() override {
    StreamingFixture::SetUp();
    streaming = std::make_unique<DictationStreamingService>(rest);
  }
  void TearDown() override {
    // Taken down before the base, whose client the service was built with.
    streaming.reset();
    StreamingFixture::TearDown();
  }
  // Each call makes a new stream, and buffering starts on it before the transcription does, so
  // chunks pushed while the socket is still connecting are held and not lost. The callbacks write
  // to the fixture's lists, which are not cleared here: a test with several rounds does that
  // itself.
  void begin() {
    stream = std::make_shared<app::DictationAudioStream>();
    streaming->startAudioBuffering(stream);
    app::StreamingTranscriptionCallbacks callbacks;
    callbacks.onPartialTranscript = [this](const QString& t) { partials << t; };
    callbacks.onComplete = [this](const QString& t) { completed << t; };
    callbacks.onError = [this](const QString& m) { errors << m; };
    running.emplace(streaming->processStreamingAudioDictation(std::move(callbacks), std::nullopt, QStringLiteral("en"),
                                                              QStringLiteral("default"), QStringLiteral("English"),
                                                              std::nullopt));
  }
  // `bytes` of audio in chunks of `chunk` bytes.
  void speak(int bytes, int chunk = 512) {
    // The last chunk is cut to what is left: speak(1300) pushes 512, 512 and 276 bytes, and
    // speak(0) pushes none.
    for (int sent = 0; sent < bytes; sent += chunk) stream->push(QByteArray(std::min(chunk, bytes - sent), '\x01'));
  }
  // False before the first begin() too, when there is no task to ask.
  bool ended() const { return running && running->isReady(); }
  void forgetWhatWasHeard() {
    partials.clear();
    completed.clear();
    errors.clear();
  }
  // Both tasks are awaited, since the tests read what the callbacks recorded and the transcription
  // has to be over for that. The 15 s leave room for a proxy that answers late.
  void finish() {
    auto closing = streaming->finishAndClose();
    ASSERT_TRUE(testsupport::waitUntil([&] { return closing.isReady() && ended(); }, 15000));
  }

  std::unique_ptr<DictationStreamingService> streaming;
  std::shared_ptr<app::DictationAudioStream> stream;
  std::optional<QCoro::Task<>> running;
  QStringList partials, completed, errors;
};

TEST_F(StreamingTranscription, HeldAndLiveAudioReachTheProxyInOrderAndEachNewTextIsAPartial) {
  // The proxy may send its messages as text or as bytes; both must give the same partials.
  for (const bool binary : {false, true}) {
    SCOPED_TRACE(binary ? "byte frames" : "text frames");
    partials.clear();
    completed.clear();
    scriptSpeech({{"words", QJsonArray{"One", "two", "three"}}, {"binary", binary}, {"times", 1}});
    begin();
    // Held before the socket is open: sizes 500, 501, ... tell the order.
    QList<int> sizes;
    // These 16 chunks come to 8,120 bytes and the 40 below to 24,780, which is 32,900 in all and
    // enough for the three words at 8,000 bytes each.
    for (int i = 0; i < 16; ++i) {
      sizes << 500 + i;
      stream->push(QByteArray(500 + i, '\x02'));
    }
    // From here on the buffer is ready, so the next chunks go the live way, and the sizes show
    // whether they stay behind the held ones.
    ASSERT_TRUE(testsupport::waitUntil([&] { return streaming->audioBuffer() && streaming->audioBuffer()->isReady(); }));
    for (int i = 0; i < 40; ++i) {
      sizes << 600 + i;
      stream->push(QByteArray(600 + i, '\x02'));
    }
    ASSERT_TRUE(testsupport::waitUntil([&] { return partials.size() == 3; }));
    finish();
    EXPECT_EQ(partials, (QStringList{"One", "One two", "One two three"}));
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_EQ(completed, QStringList{"Hello from the fake service."});
    EXPECT_EQ(cleanupBodies().last(), QStringLiteral("One two three"));
    const QJsonObject session = speechSessions().last().toObject();
    QList<int> received;
    for (const QJsonValue& f : session[QStringLiteral("frames")].toArray()) received << f[QStringLiteral("size")].toInt();
    // Every chunk has a size of its own, so equal lists rule out a lost, doubled, merged or
    // overtaken one.
    EXPECT_EQ(received, sizes);
    EXPECT_EQ(session[QStringLiteral("query")].toObject().value(QStringLiteral("response_format")).toString(),
              QStringLiteral("verbose_json"));
    EXPECT_FALSE(session[QStringLiteral("headers")].toObject().contains(QStringLiteral("Authorization")));
  }
}

TEST_F(StreamingTranscription, AnUnusableFinalTextCompletesEmptyWithoutACleanUp) {
  struct Case {
    const char* name;
    QJsonArray words;
    int bytes;
  };
  // With no audio the scripted word never comes, and that is an empty dictation, not a failure.
  // The other rounds send 8,000 bytes for each word, so the whole text has arrived before the
  // filter sees it.
  const std::vector<Case> cases = {
      {"nothing said", {"Hello"}, 0},
      {"two characters", {"ab"}, 8000},
      {"thank you", {"Thank", "you."}, 16000},
      {"THANK YOU", {"THANK", "YOU"}, 16000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    completed.clear();
    scriptSpeech({{"words", c.words}, {"times", 1}});
    begin();
    speak(c.bytes);
    finish();
    // One entry holding an empty text, not an empty list: the completion must still be called, or
    // the caller would wait for it.
    EXPECT_EQ(completed, QStringList{QString()});
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_TRUE(cleanupBodies().isEmpty());
  }
}

TEST_F(StreamingTranscription, AProxyErrorOrASocketClosedByTheServiceFailsWithoutAText) {
  struct Case {
    const char* name;
    QJsonObject script;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"error message", {{"error_after_bytes", 16000}, {"error", "quota exceeded"}}, "Transcription failed: quota exceeded"},
      {"dropped", {{"drop_after_bytes", 16000}}, "Transcription failed: "},
      {"closed", {{"close_after_bytes", 16000}}, "Transcription failed: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    partials.clear();
    completed.clear();
    errors.clear();
    QJsonObject script = c.script;
    script["times"] = 1;
    scriptSpeech(script);
    begin();
    // The socket must be open first, so that the failure tested is the scripted one and not one of
    // connecting.
    ASSERT_TRUE(testsupport::waitUntil([&] { return streaming->audioBuffer() && streaming->audioBuffer()->isReady(); }));
    // The first word is due at 8,000 bytes and the failure at 16,000, where the second would be,
    // so "Hello" is the only partial. The rest of the 24,000 bytes goes to a socket that is
    // failing.
    speak(24000);
    ASSERT_TRUE(testsupport::waitUntil([&] { return ended(); }, 10000));
    EXPECT_EQ(partials, QStringList{"Hello"});  // the words before the failure
    EXPECT_TRUE(completed.isEmpty());
    ASSERT_EQ(errors.size(), 1);
    // Only the start is compared, because the words after it for a dropped or closed socket come
    // from below the service.
    EXPECT_TRUE(errors[0].startsWith(QLatin1String(c.error))) << errors[0].toStdString();
    EXPECT_TRUE(cleanupBodies().isEmpty());
    // Closing after the failure must not report again: completions and errors together still make
    // one outcome.
    auto closing = streaming->forceCloseConnection();
    testsupport::drainEvents();
    EXPECT_EQ(completed.size() + errors.size(), 1);
  }
}

TEST_F(StreamingTranscription, OnlyWellFormedTranscriptsCountAndAProxyThatNeverSaysAWordFails) {
  const QString page = QStringLiteral("<html><body><h1>502 Bad Gateway</h1></body></html>");
  struct Case {
    const char* name;
    QJsonObject script;
    QStringList partials;
    bool fails;
  };
  // In the first three cases the unusable frame is skipped and the words still come. A silent
  // proxy sends no transcript although it was given audio, and that counts as a failure.
  const std::vector<Case> cases = {
      {"a gateway's page before the transcripts", {{"raw", QJsonArray{page}}}, {"One", "One two"}, false},
      {"broken JSON before the transcripts", {{"raw", QJsonArray{R"({"text": "half)"}}}, {"One", "One two"}, false},
      {"a message without its text field", {{"raw", QJsonArray{R"({"segments": [{"text": "x"}]})"}}}, {"One", "One two"}, false},
      {"only a gateway's page", {{"raw", QJsonArray{page}}, {"silent", true}}, {}, true},
      {"never a frame", {{"silent", true}}, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    forgetWhatWasHeard();
    QJsonObject script = c.script;
    script["words"] = QJsonArray{"One", "two"};
    scriptSpeechOnce(script);
    // The service keeps the requests of earlier rounds, so a round without a clean-up is seen by
    // the count not growing.
    const int cleanupsBefore = int(cleanupBodies().size());
    begin();
    // Exactly two words' worth of audio, so "One two" is complete when the stream is finished.
    speak(16000);
    finish();
    EXPECT_EQ(partials, c.partials);
    if (c.fails) {
      EXPECT_TRUE(completed.isEmpty());
      ASSERT_EQ(errors.size(), 1);
      EXPECT_EQ(errors[0], QStringLiteral("Transcription failed: the transcription sent no transcript"));
      EXPECT_EQ(cleanupBodies().size(), cleanupsBefore);
    } else {
      EXPECT_TRUE(errors.isEmpty());
      EXPECT_EQ(completed, QStringList{"Hello from the fake service."});
      EXPECT_EQ(cleanupBodies().last(), QStringLiteral("One two"));
    }
  }
}

TEST_F(StreamingTranscription, AProxyThatAnswersSecondsLateStillHasItsLastWordsIn) {
  // Every answer comes 3.5 s after its audio: the last sentence arrives long
  // after the audio has ended, within the finish's bound.
  scriptSpeech({{"words", QJsonArray{"One", "two", "three"}}, {"lag_ms", 3500}, {"times", 1}});
  begin();
  ASSERT_TRUE(testsupport::waitUntil([&] { return streaming->audioBuffer() && streaming->audioBuffer()->isReady(); }));
  // Three words' worth is pushed at once, so by the end of the audio no answer has come yet;
  // closing at that moment would lose the whole text.
  speak(24000);
  finish();
  EXPECT_TRUE(errors.isEmpty());
  EXPECT_EQ(completed, QStringList{"Hello from the fake service."});
  ASSERT_FALSE(cleanupBodies().isEmpty());
  EXPECT_EQ(cleanupBodies().last(), QStringLiteral("One two three"));
}

TEST_F(StreamingTranscription, AFailingConnectFailsTheTranscription) {
  // Set before begin(), so the socket is opened towards a local port where nothing listens and the
  // connection is refused.
  sessiontest::initializeConfig(QStringLiteral("http://127.0.0.1:%1/v2").arg(sessiontest::closedLoopbackPort()));
  begin();
  // This audio is held for a socket that never opens; it must not keep the transcription from
  // ending.
  speak(4000);
  ASSERT_TRUE(testsupport::waitUntil([&] { return ended(); }, 10000));
  ASSERT_EQ(errors.size(), 1);
  EXPECT_TRUE(errors[0].startsWith(QLatin1String("Transcription failed: ")));
  EXPECT_TRUE(completed.isEmpty());
}

TEST_F(StreamingTranscription, TheCleanUpAnswerIsWholeWhereverTheNetworkCutsIt) {
  // Multi-byte characters of two, three and four bytes, across data lines.
  const QJsonArray fragments{QStringLiteral("Grüße "), QStringLiteral("aus Köln — "), QStringLiteral("日本語 "), QStringLiteral("🎉 ok")};
  QString expected;
  // Joined without a separator, as the fragments bring their own spaces.
  for (const QJsonValue& f : fragments) expected += f.toString();
  expected = expected.trimmed();
  QByteArray body;
  for (const QJsonValue& f : fragments) {
    // Each fragment gets a data line of its own, so the reader has to put the text together from
    // several events.
    body += "data: " + QJsonDocument(QJsonObject{{"choices", QJsonArray{QJsonObject{{"delta", QJsonObject{{"content", f}}}}}}})
                           .toJson(QJsonDocument::Compact) + "\n";
  }
  // The end marker is not JSON and must not turn up in the text.
  body += "data: [DONE]\n";
  // The blanks on both sides are there to be trimmed; those between the words stay.
  const QByteArray plain = QStringLiteral("  Schöne Grüße — 日本 🎉  ").toUtf8();
  struct Case {
    const char* name;
    QByteArray bytes;
    QString expect;
  };
  const std::vector<Case> cases = {{"event stream", body, expected}, {"plain text", plain, QStringLiteral("Schöne Grüße — 日本 🎉")}};
  for (const Case& c : cases) {
    // Each inner byte position is tried once, so cuts fall within line ends, within the JSON and
    // within characters. The four-byte one alone has three such places, and decoding each piece by
    // itself would break it there.
    for (int cut = 1; cut < c.bytes.size(); ++cut) {
      SCOPED_TRACE(QStringLiteral("%1, cut at %2").arg(QLatin1String(c.name)).arg(cut).toStdString());
      // The delay between the two pieces makes them arrive apart; sent together they could be read
      // as one and the cut would test nothing.
      scriptAnswer({{"route", "process-text"}, {"body", QString::fromUtf8(c.bytes)}, {"split_at", QJsonArray{cut}},
                    {"chunk_delay_ms", 1}, {"times", 1}});
      auto cleaning = streaming->processWithLLM(QStringLiteral("raw"), std::nullopt, QStringLiteral("de"),
                                                QStringLiteral("default"), std::nullopt);
      // The bounded wait comes first, so a reader that hangs fails the test here instead of
      // blocking it in waitFor.
      ASSERT_TRUE(testsupport::waitUntil([&] { return cleaning.isReady(); }, 10000));
      ASSERT_EQ(QCoro::waitFor(std::move(cleaning)), c.expect);
    }
  }
  // A failed status and an empty body raise.
  scriptAnswer({{"route", "process-text"}, {"status", 500}, {"text", "down"}, {"times", 1}});
  auto failing = streaming->processWithLLM(QStringLiteral("raw"), std::nullopt, QStringLiteral("en"), QStringLiteral("default"), std::nullopt);
  ASSERT_TRUE(testsupport::waitUntil([&] { return failing.isReady(); }, 10000));
  EXPECT_TRUE(raises(std::move(failing)));
  scriptAnswer({{"route", "process-text"}, {"text", ""}, {"times", 1}});
  auto empty = streaming->processWithLLM(QStringLiteral("raw"), std::nullopt, QStringLiteral("en"), QStringLiteral("default"), std::nullopt);
  ASSERT_TRUE(testsupport::waitUntil([&] { return empty.isReady(); }, 10000));
  // An answer without text raises instead of returning an empty string, so the caller cannot take
  // it for a cleaned text.
  EXPECT_TRUE(raises(std::move(empty)));
}

}  // namespace
}  // namespace dictationtest
