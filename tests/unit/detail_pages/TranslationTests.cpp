/*
 * Checks transcript translation at two levels. The service turns segments into a request and the
 * answer into a result or a TranslationException; the flow above it asks a picker for a language,
 * raises the holder's translating flag, stores the result, shows a toast and sends the language
 * preference. Tests of the flow load the file first, because it works on the holder's transcript,
 * and read the outcome from the holder, the toasts and the service's request log.
 */
#include "PagesTestKit.h"

#include "features/translation/TranscriptTranslation.h"
#include "features/translation/TranslationException.h"
#include "features/translation/TranslationService.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace {

using app::TranscriptTranslation;
using app::TranslationService;
using pagestests::kFile;

const QString kTranslatePath = QStringLiteral("/v2/files/%1/translate").arg(kFile);
const QString kPreferencePath = QStringLiteral("/v2/files/%1/actions/setTranslationLanguage").arg(kFile);

class TranslationTest : public pagestests::PagesTest {
 protected:
  // Times are in milliseconds, and 4001 is chosen so that a loss of precision on the way to
  // seconds and back would show. The second segment has no speaker on purpose.
  QList<app::CompactSegment> segments() const {
    app::CompactSegment a;
    a.id = 7;
    a.text = QStringLiteral("Hello there");
    a.startTime = 1500;
    a.endTime = 2250;
    a.speakerId = QStringLiteral("S1");
    app::CompactSegment b;
    b.id = 8;
    b.text = QStringLiteral("Second");
    b.startTime = 2250;
    b.endTime = 4001;
    return {a, b};
  }
  // The picker the user answers with `code` (none: closed).
  static TranscriptTranslation::Picker answering(std::optional<QString> code, std::optional<QString>* asked = nullptr) {
    // The captures live in the lambda object, not in the coroutine frame. That holds because a
    // QCoro task starts at once and this body never suspends; with a co_await ahead of these
    // lines, the lambda would have to outlive the wait.
    return [code, asked](std::optional<QString> current) -> QCoro::Task<std::optional<QString>> {
      if (asked) *asked = current;
      co_return code;
    };
  }
  void translate(TranscriptTranslation::Picker picker) {
    // Returns when the flow has ended, but the preference request may still be on its way then, so
    // tests wait for that one separately.
    QCoro::waitFor(TranscriptTranslation::translate(window.get(), holder, kFile, std::move(picker), api()));
  }
  // A translation into Japanese whose answer takes 300 ms; `done` is set when it has ended.
  QCoro::Task<> slowTranslation(bool* done) {
    // Limited to one request, so a later translation in the same test is not delayed.
    testsupport::ScriptedFault slow;
    slow.path = kTranslatePath;
    slow.delayMs = 300;
    slow.times = 1;
    service().scriptFault(slow);
    // Runs up to the first suspension as soon as the function is called, so the caller must keep
    // both the returned task and the flag alive until the flag is set.
    co_await TranscriptTranslation::translate(window.get(), holder, kFile, answering(QStringLiteral("ja")), api());
    *done = true;
  }
};

TEST_F(TranslationTest, SendsSecondsAndNullSpeakersAndReadsTheTopLevelAnswer) {
  TranslationService service(api());
  const app::TranslationResult first = QCoro::waitFor(service.translateSegments(kFile, "es", segments()));
  const auto sent = requestsTo(kTranslatePath);
  ASSERT_EQ(sent.size(), 1);
  const QJsonObject body = bodyOf(sent[0]);
  EXPECT_EQ(body.value("lang").toString(), "es");
  const QJsonArray list = body.value("segments").toArray();
  ASSERT_EQ(list.size(), 2);
  // Times go out in seconds: 1500 ms becomes 1.5 and 2250 ms becomes 2.25.
  EXPECT_EQ(list[0].toObject(), (QJsonObject{{"id", 7}, {"text", "Hello there"}, {"start", 1.5}, {"end", 2.25},
                                             {"speaker", "S1"}}));
  EXPECT_DOUBLE_EQ(list[1].toObject().value("end").toDouble(), 4.001);
  // A segment without a speaker still carries the key, with JSON null as its value.
  EXPECT_TRUE(list[1].toObject().contains("speaker"));
  EXPECT_TRUE(list[1].toObject().value("speaker").isNull());

  ASSERT_EQ(first.segments.size(), 2);
  EXPECT_EQ(first.segments[0].text, "[es] Hello there");
  // The result is in milliseconds again, so 1.5 s reads as 1500 and 4.001 s must come out as
  // exactly 4001.
  EXPECT_EQ(first.segments[0].startTime, 1500);
  EXPECT_EQ(first.segments[1].endTime, 4001);
  EXPECT_FALSE(first.cached);
  // Repeating the same file, language and segments is what turns the answer into a cached one.
  EXPECT_TRUE(QCoro::waitFor(service.translateSegments(kFile, "es", segments())).cached);
}

TEST_F(TranslationTest, EveryFailureIsATranslationExceptionWithItsText) {
  struct Case {
    const char* name;
    int status;
    QJsonValue body;
    bool malformed;
    QString message;  // the whole text, or its start for a reader's error
    bool prefixOnly;
  };
  // Only status 200 counts as success: 201 fails even with a segments list in its body. A missing
  // and a null list give the same text, while a wrong type or unreadable body gives a reader's
  // error, of which only the start is fixed.
  const std::vector<Case> cases{
      {"created", 201, QJsonObject{{"segments", QJsonArray{}}}, false, "Translation failed with status 201", false},
      {"server error", 500, QJsonValue(), false, "Translation failed with status 500", false},
      {"no segments", 200, QJsonObject{{"cached", false}}, false, "No segments in response", false},
      {"null segments", 200, QJsonObject{{"segments", QJsonValue()}}, false, "No segments in response", false},
      {"segments not a list", 200, QJsonObject{{"segments", "x"}}, false, "Failed to translate: ", true},
      {"segment not an object", 200, QJsonObject{{"segments", QJsonArray{1}}}, false, "Failed to translate: ", true},
      {"body not JSON", 200, QJsonValue(), true, "Failed to translate: ", true},
  };
  TranslationService translation(api());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::ScriptedFault fault;
    fault.path = kTranslatePath;
    fault.status = c.status;
    fault.body = c.body;
    fault.malformed = c.malformed;
    // Each case uses up its own fault, so the next one meets only what it scripts itself.
    fault.times = 1;
    service().scriptFault(fault);
    // Caught inside a coroutine: QCoro::waitFor never returns from a task that throws.
    const QString message = QCoro::waitFor([&]() -> QCoro::Task<QString> {
      try {
        co_await translation.translateSegments(kFile, "de", segments());
        // Reached only if nothing was thrown; the text matches no case, so the check below fails.
        co_return QStringLiteral("no failure");
      } catch (const app::TranslationException& e) {
        co_return e.message();
      }
    }());
    if (c.prefixOnly) {
      EXPECT_TRUE(message.startsWith(c.message)) << message.toStdString();
      // Something must follow the prefix, so an error without a reason does not pass.
      EXPECT_GT(message.size(), c.message.size());
    } else {
      EXPECT_EQ(message, c.message);
    }
  }
}

TEST_F(TranslationTest, ACompleteThenCachedTranslationIsHeldAndRemembered) {
  load();
  // A start value the picker would never be given, so finding nullopt afterwards proves that the
  // picker was asked and that no language was set yet.
  std::optional<QString> asked = QStringLiteral("unset");
  translate(answering(QStringLiteral("es"), &asked));
  EXPECT_EQ(asked, std::nullopt);
  EXPECT_FALSE(holder.isTranslating());
  ASSERT_TRUE(holder.hasTranslation());
  EXPECT_EQ(holder.translationLanguage(), QStringLiteral("es"));
  EXPECT_TRUE(holder.translatedSegments()->first().text.startsWith("[es] "));
  EXPECT_EQ(holder.translatedSegments()->size(), holder.transcript().compactSegments.size());
  EXPECT_EQ(toasts(), QStringList{"Translation complete"});
  // The flow does not wait for this request, so the log has to be polled.
  ASSERT_TRUE(testsupport::waitUntil([&] { return requestsTo(kPreferencePath).size() == 1; }, 5000));
  EXPECT_EQ(bodyOf(requestsTo(kPreferencePath)[0]), (QJsonObject{{"language", "es"}}));

  // The same language again translates again, now from the service's store.
  translate(answering(QStringLiteral("es"), &asked));
  // The second time the picker is told the language now in use.
  EXPECT_EQ(asked, QStringLiteral("es"));
  EXPECT_TRUE(toasts().contains("Translation loaded"));
  EXPECT_EQ(requestsTo(kTranslatePath).size(), 2);

  TranscriptTranslation::clearTranslation(window.get(), holder, kFile, api());
  EXPECT_FALSE(holder.hasTranslation());
  EXPECT_TRUE(toasts().contains("Showing original transcript"));
  // Three in all: one for each of the two translations and one for the clearing.
  ASSERT_TRUE(testsupport::waitUntil([&] { return requestsTo(kPreferencePath).size() == 3; }, 5000));
  const QJsonObject last = bodyOf(requestsTo(kPreferencePath).last());
  ASSERT_TRUE(last.contains("language"));
  EXPECT_TRUE(last.value("language").isNull());
  // Reads back what the service stored, which shows that the null was recorded as the new choice.
  const auto kept = service().request("GET", QStringLiteral("/__control/translation/") + kFile);
  EXPECT_EQ(QJsonDocument::fromJson(kept.body).object(), (QJsonObject{{"known", true}, {"language", QJsonValue()}}));
}

TEST_F(TranslationTest, TheTranslatingFlagIsClearedOnEveryPath) {
  load();
  // A failure keeps the translation held before and says why.
  translate(answering(QStringLiteral("fr")));
  ASSERT_TRUE(holder.hasTranslation());
  testsupport::ScriptedFault fault;
  fault.path = kTranslatePath;
  // The service class treats 201 as a failure. Its message is appended to the flow's own prefix,
  // which is why the toast says "Translation failed" twice.
  fault.status = 201;
  fault.times = 1;
  service().scriptFault(fault);
  translate(answering(QStringLiteral("de")));
  EXPECT_FALSE(holder.isTranslating());
  EXPECT_EQ(holder.translationLanguage(), QStringLiteral("fr"));
  EXPECT_TRUE(toasts().contains("Translation failed: Translation failed with status 201"));

  // Closed without a choice: nothing is asked of the service.
  const auto before = requestsTo(kTranslatePath).size();
  translate(answering(std::nullopt));
  EXPECT_FALSE(holder.isTranslating());
  EXPECT_EQ(requestsTo(kTranslatePath).size(), before);

  // The view goes while the answer is on its way: the flag goes with it, the answer is dropped.
  bool done = false;
  auto run = slowTranslation(&done);
  // Hiding the window before the flag is up would test a flow that had not yet reached its
  // request.
  ASSERT_TRUE(testsupport::waitUntil([&] { return holder.isTranslating(); }, 2000));
  // The window is hidden, not destroyed, which is enough for the flow to count the view as gone;
  // the Japanese answer must not replace the French translation.
  window->hide();
  ASSERT_TRUE(testsupport::waitUntil([&] { return done; }, 5000));
  EXPECT_FALSE(holder.isTranslating());
  EXPECT_EQ(holder.translationLanguage(), QStringLiteral("fr"));
}

TEST_F(TranslationTest, AnAnswerForAnEarlierRecordingLeavesTheOpenOnesFlag) {
  load();
  bool done = false;
  auto run = slowTranslation(&done);
  ASSERT_TRUE(testsupport::waitUntil([&] { return holder.isTranslating(); }, 2000));
  // Another recording opens and starts a translation of its own.
  holder.cleanupAll();
  app::File other;
  other.id = QStringLiteral("file_other");
  other.name = QStringLiteral("Other");
  holder.setFile(other);
  // Set by hand in place of a second request, so it can turn false only if the older task clears
  // it when it ends.
  holder.setTranslating(true);
  ASSERT_TRUE(testsupport::waitUntil([&] { return done; }, 5000));
  EXPECT_TRUE(holder.isTranslating()) << "the open recording's request is still under way";
  EXPECT_FALSE(holder.hasTranslation());
}

TEST_F(TranslationTest, AnEmptyTranscriptIsNotSent) {
  setDetails(QJsonObject{{"transcript", QJsonObject{{"compact_segments", QJsonArray{}}}}});
  load();
  ASSERT_TRUE(holder.transcript().compactSegments.isEmpty());
  // The picker would answer with a language, so the missing request comes from the empty
  // transcript and not from a closed picker.
  translate(answering(QStringLiteral("es")));
  EXPECT_FALSE(holder.isTranslating());
  EXPECT_EQ(toasts(), QStringList{"No transcript to translate"});
  EXPECT_TRUE(requestsTo(kTranslatePath).isEmpty());
}

}  // namespace
