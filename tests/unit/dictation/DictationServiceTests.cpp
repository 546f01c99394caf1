// The clean-up answer and query, and the dictation routes as the service
// answers them: every answer shape of process-audio, the history and the edit.
#include "DictationFixture.h"

#include "features/dictation/CleanupAnswer.h"
#include "features/dictation/DictationService.h"
#include "services/RequestFailure.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

namespace dictationtest {
namespace {

using app::DictationService;
using namespace std::chrono_literals;

// Builds one line of a streamed answer, with the text at `choices[0].delta.content`. The compact
// form keeps the JSON on a single line, which the line-wise reading needs; the caller adds the
// line breaks.
QString dataLine(const QString& content) {
  return QStringLiteral("data: ") +
         QString::fromUtf8(QJsonDocument(QJsonObject{{"choices", QJsonArray{QJsonObject{{"delta", QJsonObject{{"content", content}}}}}}})
                               .toJson(QJsonDocument::Compact));
}

// Needs a real failure, because rethrowing a null pointer is undefined. In the assertion messages
// it is evaluated only when the assertion has failed.
QString failureText(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  }
}

// Fragments are joined exactly as they come and only the whole is trimmed: "One " and "two" give
// "One two", while a lone " padded " gives "padded". Trimming each fragment would run words
// together.
TEST(CleanupAnswer, ReadsAPlainBodyOrTheFragmentsOfDataLines) {
  struct Case {
    const char* name;
    QString body;
    QString text;
  };
  // A bad line costs only itself: the fragments around it are kept. A body of nothing but `[DONE]`
  // must give an empty text and not be taken for a plain body.
  const std::vector<Case> cases = {
      {"plain body, trimmed", QStringLiteral("  Dear Sam,\nsee you.\n "), QStringLiteral("Dear Sam,\nsee you.")},
      {"a word split over two data lines, then [DONE]",
       dataLine("Hel") + "\n" + dataLine("lo") + "\ndata: [DONE]\n", QStringLiteral("Hello")},
      {"a line that is not JSON is skipped", dataLine("One ") + "\ndata: {broken\n" + dataLine("two"), QStringLiteral("One two")},
      {"a chunk without a delta is skipped",
       "data: {\"choices\":[{\"finish_reason\":\"stop\"}]}\n" + dataLine("kept"), QStringLiteral("kept")},
      {"content that is not text is skipped", "data: {\"choices\":[{\"delta\":{\"content\":7}}]}\n" + dataLine("x"),
       QStringLiteral("x")},
      {"other lines of the stream are ignored", ": keep-alive\nevent: message\n" + dataLine(" padded "),
       QStringLiteral("padded")},
      {"only [DONE] gives nothing", QStringLiteral("data: [DONE]"), QString()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(app::CleanupAnswer::parse(c.body), c.text) << c.name;
  }
}

// A query is an ordered list of pairs, so these comparisons check the order as well as the values.
// Blank vocabulary is left out, but vocabulary with any words goes out untouched, outer spaces and
// line breaks included.
TEST(CleanupQuery, KeepsTheKeyOrderAndLeavesOutWhatIsNotKnown) {
  struct Case {
    const char* name;
    QString language;
    std::optional<QString> vocabulary;
    std::optional<QVariantMap> window;
    DictationService::Query query;
  };
  const DictationService::Query base{{"mode", "best"}, {"language", "de"}, {"targetLanguage", "German"},
                                     {"skipLLMProcessing", "false"}};
  // Puts the optional pairs behind the four fixed ones, which is the order the query has to keep.
  auto with = [&](DictationService::Query extra) {
    DictationService::Query q = base;
    q.append(extra);
    return q;
  };
  // The window's JSON has a predictable key order because a `QVariantMap` is sorted by key, so
  // "appName" comes before "windowTitle".
  const std::vector<Case> cases = {
      {"nothing optional", "de", std::nullopt, std::nullopt, base},
      {"blank vocabulary left out", "de", QStringLiteral("  \n\t\n"), std::nullopt, base},
      {"vocabulary sent untrimmed, line breaks kept", "de", QStringLiteral(" Vantrel\nKubernetes\n"), std::nullopt,
       with({{"customVocabulary", " Vantrel\nKubernetes\n"}})},
      {"window context as JSON, after the vocabulary", "de", QStringLiteral("Acme"),
       QVariantMap{{"appName", "Editor"}, {"windowTitle", "notes.txt"}},
       with({{"customVocabulary", "Acme"}, {"windowContext", R"({"appName":"Editor","windowTitle":"notes.txt"})"}})},
      {"an unknown code is named English", "xx", std::nullopt, std::nullopt,
       {{"mode", "best"}, {"language", "xx"}, {"targetLanguage", "English"}, {"skipLLMProcessing", "false"}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DictationService::cleanupQuery(QStringLiteral("best"), c.language, c.vocabulary, c.window), c.query) << c.name;
  }
}

// Sends real requests through the clean-up service to the fake one. The outcome holds either a
// value or a failure, so a test can check an error without catching it.
class DictationRoutes : public DictationFixture {
 protected:
  sessiontest::Outcome<QString> process(QByteArray audio, std::optional<QString> vocabulary = std::nullopt,
                                        std::optional<QVariantMap> window = std::nullopt) {
    // Local to the call, which is enough because `run` returns only once the request has its
    // outcome. No mode is set on the request, so the default one is used.
    DictationService dictation(*rest);
    DictationService::AudioRequest request;
    request.audio = std::move(audio);
    request.outputLanguage = QStringLiteral("en");
    request.customVocabulary = std::move(vocabulary);
    request.windowContext = std::move(window);
    return sessiontest::run(dictation.processAudioDictation(std::move(request)));
  }
  // The length 12 has to be given: the header contains zero bytes, and reading it as a C string
  // would stop after six. With the 4096 bytes behind it the body is 4108 bytes long.
  const QByteArray wav = QByteArray("RIFF\x24\x08\0\0WAVE", 12) + QByteArray(4096, '\x11');
};

// Of the statuses tried here only 200 gives a text. A blank answer is still a success with an
// empty text, while an answer one byte over the cap fails.
TEST_F(DictationRoutes, ProcessAudioReadsEveryAnswerShape) {
  struct Case {
    const char* name;
    QJsonObject script;
    std::optional<QString> text;  // none: the request fails
    QString failure;
  };
  const QString stream = dataLine("Grüß ") + "\n" + dataLine("dich") + "\ndata: [DONE]\n";
  // In the split case the first line's text starts at byte 39, so "ß" takes bytes 43 and 44. The
  // cut at 43 falls just before it, the one at 44 inside it, and the one at 70 inside the second
  // line, which starts at byte 52. Decoding each piece on its own would spoil the character.
  const std::vector<Case> cases = {
      {"plain body", {{"text", " Plain words. "}}, QStringLiteral("Plain words."), {}},
      {"data lines cut inside a character and a line",
       {{"body", stream}, {"split_at", QJsonArray{43, 44, 70}}},
       QStringLiteral("Grüß dich"), {}},
      {"an empty answer", {{"text", "  "}}, QString(), {}},
      {"201 is a failure", {{"text", "created"}, {"status", 201}}, std::nullopt,
       QStringLiteral("Server-side dictation failed: 201 - created")},
      {"500 is a failure", {{"text", "busy"}, {"status", 500}}, std::nullopt,
       QStringLiteral("Server-side dictation failed: 500 - busy")},
      {"an answer past the cap", {{"text", QString(int(DictationService::kMaxAnswerBytes) + 1, QLatin1Char('w'))}},
       std::nullopt, QStringLiteral("The answer is larger than 4194304 bytes")},
  };
  int sent = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QJsonObject script = c.script;
    // One use for each script, so a leftover answer cannot serve the next case.
    script["times"] = 1;
    scriptAnswer(script);
    const auto outcome = process(wav);
    ++sent;
    if (c.text) {
      ASSERT_TRUE(outcome.value) << qPrintable(failureText(outcome.failure));
      EXPECT_EQ(*outcome.value, *c.text);
    } else {
      ASSERT_TRUE(outcome.failure);
      // Compares the end of the message, which leaves room for a prefix in front of it.
      EXPECT_TRUE(failureText(outcome.failure).endsWith(c.failure)) << qPrintable(failureText(outcome.failure));
    }
  }
  const QJsonArray logged = requestsTo("POST", "/v2/dictations/process-audio");
  // As many requests as calls: a failed one is not sent again behind the caller's back.
  ASSERT_EQ(logged.size(), sent);
  const QJsonObject last = logged.last().toObject();
  EXPECT_EQ(last["headers"]["Content-Type"].toString(), QStringLiteral("audio/wav"));
  EXPECT_EQ(last["headers"]["Authorization"].toString(), QStringLiteral("Bearer demo-token"));
  EXPECT_EQ(last["bodySize"].toInt(), wav.size());
  EXPECT_EQ(last["bodySha256"].toString(), QString::fromLatin1(QCryptographicHash::hash(wav, QCryptographicHash::Sha256).toHex()));
  // The index counts from zero, so this is the upload of the last case. Even there, where the
  // answer fails, the audio must have arrived byte for byte.
  EXPECT_EQ(receivedAudio(sent - 1), wav);
}

// The vocabulary and the title are full of characters with a meaning in a query, such as `&`, `+`,
// `=`, `%` and `#`. Any that went out unescaped would change the value or split it into further
// keys.
TEST_F(DictationRoutes, QueryArrivesAsSentAndNoTokenSendsNoAuthorization) {
  QCoro::waitFor(rest->clearToken());
  const QString vocabulary = QStringLiteral("C++ & Qt=fine\n100% #1 é");
  const QVariantMap window{{"appName", "Mail"}, {"windowTitle", "Re: a+b?"}};
  ASSERT_TRUE(process(wav, vocabulary, window).value);
  const QJsonObject request = requestsTo("POST", "/v2/dictations/process-audio").last().toObject();
  EXPECT_FALSE(request["headers"].toObject().contains(QStringLiteral("Authorization")));
  const QJsonObject query = request["query"].toObject();
  // The four fixed keys plus the vocabulary and the window context.
  EXPECT_EQ(query.keys().size(), 6);
  EXPECT_EQ(query["mode"].toString(), QStringLiteral("fast"));
  EXPECT_EQ(query["language"].toString(), QStringLiteral("en"));
  EXPECT_EQ(query["targetLanguage"].toString(), QStringLiteral("English"));
  EXPECT_EQ(query["customVocabulary"].toString(), vocabulary);
  EXPECT_EQ(QJsonDocument::fromJson(query["windowContext"].toString().toUtf8()).object().toVariantMap(), window);
}

// The test has to move the clock while the request is open, so it cannot use `process`, which
// returns only when all is over. A coroutine waits for the answer instead and leaves its outcome
// in a local.
TEST_F(DictationRoutes, ASilentServiceFailsAfterTwoMinutesWithoutData) {
  sessiontest::VirtualTime time;
  scriptAnswer({{"silent", true}, {"times", 1}});
  DictationService dictation(*rest);
  std::optional<sessiontest::Outcome<QString>> outcome;
  // The lambda captures nothing and gets all it needs as parameters. The closure is gone after
  // this statement, while parameters live in the coroutine's frame; the two references point at
  // locals declared above.
  auto waiter = [](DictationService& d, QByteArray audio, std::optional<sessiontest::Outcome<QString>>& out) -> QCoro::Task<> {
    DictationService::AudioRequest request;
    request.audio = std::move(audio);
    request.outputLanguage = QStringLiteral("en");
    try {
      auto processing = d.processAudioDictation(std::move(request));
      QString text = co_await processing;
      out = sessiontest::Outcome<QString>{text, {}};
    } catch (...) {
      out = sessiontest::Outcome<QString>{std::nullopt, std::current_exception()};
    }
  }(dictation, wav, outcome);
  ASSERT_TRUE(testsupport::waitUntil([&] { return requestsTo("POST", "/v2/dictations/process-audio").size() == 1; }));
  // Lets the client finish handling what it has sent, so that the idle time is running before the
  // clock is moved.
  testsupport::drainEvents();
  time.clock.advance(DictationService::kIdleTimeout - 1s);
  testsupport::drainEvents();
  // One second short of the limit there is neither a text nor a failure yet.
  EXPECT_FALSE(outcome);
  time.clock.advance(1s);
  ASSERT_TRUE(testsupport::waitUntil([&] { return outcome.has_value(); }));
  ASSERT_TRUE(outcome->failure);
  EXPECT_TRUE(failureText(outcome->failure).contains(QStringLiteral("timed out"))) << qPrintable(failureText(outcome->failure));
}

// A 404 reads as an empty first page and not as an error, whereas another status or an incomplete
// pagination fails the whole read.
TEST_F(DictationRoutes, HistoryAnswersAndTheirReading) {
  DictationService dictation(*rest);
  const QString owner = QStringLiteral("usr_7f3a2c91");
  const QString route = QStringLiteral("/v2/dictations/owner/") + owner;
  struct Case {
    const char* name;
    std::optional<testsupport::ScriptedFault> fault;
    int items;  // -1: the read fails
    int pages;
    QString failure;
  };
  auto fault = [&](int status, QJsonValue body) {
    testsupport::ScriptedFault f;
    f.method = "GET";
    f.path = route;
    f.status = status;
    f.body = body;
    // Used up by one request, so the last case, which sets no fault, reaches the service's own
    // stored dictations.
    f.times = 1;
    return f;
  };
  const std::vector<Case> cases = {
      {"404 is an empty history", fault(404, QJsonObject{{"message", "none"}}), 0, 0, {}},
      {"500 names the status and the body", fault(500, QStringLiteral("boom")), -1, 0, QStringLiteral("API returned 500: boom")},
      {"a pagination without limit fails",
       fault(200, QJsonObject{{"data", QJsonArray{}}, {"pagination", QJsonObject{{"total", 0}, {"page", 1}, {"pages", 0}}}}), -1,
       0, QStringLiteral("Pagination without an integer \"limit\"")},
      {"the saved dictations, newest first", std::nullopt, 2, 1, {}},
  };
  // Saved before the cases run. The first three are answered by their faults and never show these
  // two entries; the last one must return them in reverse order of saving.
  for (const char* text : {"first", "second"}) {
    EXPECT_EQ(librarytest::run(rest->post("/dictations", QJsonObject{{"text", text}, {"title", ""}})).statusCode, 201);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.fault) service().scriptFault(*c.fault);
    const auto outcome = sessiontest::run(dictation.getDictationHistory(owner));
    if (c.items < 0) {
      ASSERT_TRUE(outcome.failure);
      EXPECT_EQ(failureText(outcome.failure), c.failure);
      continue;
    }
    ASSERT_TRUE(outcome.value) << qPrintable(failureText(outcome.failure));
    EXPECT_EQ(outcome.value->data.size(), c.items);
    // Holds for the 404 as well: the made-up empty answer is page 1 of 0.
    EXPECT_EQ(outcome.value->pagination.page, 1);
    EXPECT_EQ(outcome.value->pagination.pages, c.pages);
    if (c.items == 2) {
      EXPECT_EQ(outcome.value->data[0].text, QStringLiteral("second"));
      EXPECT_EQ(outcome.value->data[1].text, QStringLiteral("first"));
      EXPECT_EQ(outcome.value->data[0].ownerId, owner);
    }
  }
}

// Here a 404 is a failure, unlike in the history, because there is no entry that the edit could
// have changed.
TEST_F(DictationRoutes, AnEditIsStoredAndAnUnknownIdFails) {
  DictationService dictation(*rest);
  const app::ApiResponse saved = librarytest::run(rest->post("/dictations", QJsonObject{{"text", "draft"}, {"title", ""}}));
  // The saved entry sits under a "data" key inside the response body, hence the two steps to its
  // id.
  const QString id = saved.data["data"]["id"].toString();
  const auto edited = sessiontest::run(dictation.updateDictation(id, QStringLiteral("final")));
  ASSERT_TRUE(edited.value) << qPrintable(failureText(edited.failure));
  EXPECT_EQ(edited.value->id, id);
  EXPECT_EQ(edited.value->text, QStringLiteral("final"));
  const auto missing = sessiontest::run(dictation.updateDictation(QStringLiteral("dict_none"), QStringLiteral("x")));
  ASSERT_TRUE(missing.failure);
  EXPECT_EQ(failureText(missing.failure), QStringLiteral("Failed to update dictation: 404"));
}

}  // namespace
}  // namespace dictationtest
