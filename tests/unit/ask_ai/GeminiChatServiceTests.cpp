/*
 * Checks the prompt, timestamp and transcript formatters as plain static calls, then sends
 * questions through the service to a fake server over HTTP. The fixture's mode() and the fault
 * requests change how the fake answers, and ask() builds a new service for each question, so what
 * carries over from one ask to the next lives in the fake. The order in the last test matters: the
 * count of sent requests is read after the first ask, and each fault is used up by the ask that
 * follows it.
 */
#include "AskAiTestKit.h"

#include "features/ask_ai/GeminiChatService.h"
#include "services/models/JsonReadError.h"

#include <gtest/gtest.h>

namespace {

using app::GeminiChatResult;
using app::GeminiChatService;

// Broken JSON gives an empty object here, not an error, so a typo in a literal shows up as a row
// with missing data.
QJsonObject object(const char* json) { return QJsonDocument::fromJson(json).object(); }

TEST(GeminiPromptTest, FillsTheTemplateWithFourHistoryEntriesAndTheTranscriptEverywhere) {
  // Six entries against a limit of four: the prompt keeps the oldest four, m1 to m4, and drops m5
  // and m6.
  QJsonArray history;
  for (int i = 1; i <= 6; ++i) history.append(QJsonObject{{"sender", QString("s%1").arg(i)}, {"message", QString("m%1").arg(i)}});
  // The question holds the placeholder itself, so the transcript must be filled in after the
  // question or the text would keep "{transcripts}".
  const QString prompt = GeminiChatService::buildPrompt(history, "Where is {transcripts}?", "<T/>");
  EXPECT_TRUE(prompt.startsWith("Answer: Where is <T/>?\n\n<conversationhistory>\ns1: m1\n\ns2: m2\n\ns3: m3\n\ns4: m4\n"
                                "</conversationhistory>\n\nRules:\n"));
  EXPECT_FALSE(prompt.contains("s5"));
  EXPECT_TRUE(prompt.endsWith("- State clearly if information isn't in transcript\n\n<T/>"));
}

TEST(GeminiTranscriptTest, FormatsTimestamps) {
  struct Row {
    QJsonValue value;
    const char* text;
  };
  // Seconds are cut, not rounded: 75.9 gives 01:15 and 3599.99 stays 59:59 instead of turning into
  // an hour. Hours appear from 3600 on, so 3725 is 1 h, 2 min and 5 s. A negative value gives the
  // long zero form, while 0, a text and null give the short one.
  const std::vector<Row> rows = {
      {75.9, "01:15"}, {3725, "01:02:05"}, {-3, "00:00:00"}, {0, "00:00"}, {"12", "00:00"}, {QJsonValue(), "00:00"},
      {3599.99, "59:59"}, {36000, "10:00:00"},
  };
  for (const Row& row : rows) EXPECT_EQ(GeminiChatService::formatTimestamp(row.value), row.text) << row.text;
}

TEST(GeminiTranscriptTest, WritesSegmentsFromTheFirstSourceThatApplies) {
  struct Row {
    const char* name;
    std::optional<QJsonObject> transcript;
    QString xml;
  };
  // Word i runs from i to i + 0.5 and none ends in punctuation, so only the limit of 20 words
  // closes a segment. The first ends with w19 at 19.5 s, written as 00:19.
  QJsonArray words;
  for (int i = 0; i < 45; ++i) words.append(QJsonObject{{"word", QString("w%1").arg(i)}, {"start", i}, {"end", i + 0.5}});
  const QString wordsXml = QStringLiteral(
      "<transcript>\n"
      "  <segment id=\"0\" start=\"00:00\" end=\"00:19\">\n    w0 w1 w2 w3 w4 w5 w6 w7 w8 w9 w10 w11 w12 w13 w14 w15 w16 w17 w18 w19\n  </segment>\n"
      "  <segment id=\"1\" start=\"00:20\" end=\"00:39\">\n    w20 w21 w22 w23 w24 w25 w26 w27 w28 w29 w30 w31 w32 w33 w34 w35 w36 w37 w38 w39\n  </segment>\n"
      "  <segment id=\"2\" start=\"00:40\" end=\"00:44\">\n    w40 w41 w42 w43 w44\n  </segment>\n"
      "</transcript>");
  // Filled segments win over words, but an empty segments list falls through to the words. The id
  // is the place in the source list: the blank entry 1 is skipped and "Bye" keeps id 2. Segments
  // also accept startTime, endTime and word, which compact segments ignore, so their second entry
  // vanishes. No transcript at all gives a sentence, an object with nothing usable gives an empty
  // element.
  const std::vector<Row> rows = {
      {"none", std::nullopt, "<transcript>No transcript available</transcript>"},
      {"segments skip blank text, ids keep their place",
       object(R"({"segments":[{"start":75.9,"end":80,"text":" Hello ","speaker":"A"},{"start":81,"text":"   "},)"
              R"({"startTime":90,"endTime":95,"word":"Bye"}],"words":[{"word":"ignored"}]})"),
       "<transcript>\n"
       "  <segment id=\"0\" start=\"01:15\" end=\"01:20\" speaker=\"A\">\n    Hello\n  </segment>\n"
       "  <segment id=\"2\" start=\"01:30\" end=\"01:35\">\n    Bye\n  </segment>\n"
       "</transcript>"},
      {"45 words make sentences of 20, 20 and 5", QJsonObject{{"segments", QJsonArray{}}, {"words", words}}, wordsXml},
      {"punctuation closes a sentence",
       object(R"({"words":[{"word":"Hi.","start":1,"end":2},{"text":"Yes","start":3},{"word":"ok?","end":4}]})"),
       "<transcript>\n"
       "  <segment id=\"0\" start=\"00:01\" end=\"00:02\">\n    Hi.\n  </segment>\n"
       "  <segment id=\"1\" start=\"00:03\" end=\"00:04\">\n    Yes ok?\n  </segment>\n"
       "</transcript>"},
      {"compact segments read only their own keys",
       object(R"({"compactSegments":[{"start":1,"end":2,"text":"c","speaker":"B"},{"startTime":5,"word":"w"}]})"),
       "<transcript>\n  <segment id=\"0\" start=\"00:01\" end=\"00:02\" speaker=\"B\">\n    c\n  </segment>\n</transcript>"},
      {"full text, untrimmed", object(R"({"fullText":" all of it "})"),
       "<transcript>\n  <segment id=\"0\" start=\"00:00:00\" end=\"00:00:00\">\n     all of it \n  </segment>\n</transcript>"},
      {"nothing usable", object(R"({"segments":[],"fullText":""})"), "<transcript>\n</transcript>"},
  };
  // Compared as std::string because gtest prints that readably when a row fails.
  for (const Row& row : rows) {
    EXPECT_EQ(GeminiChatService::formatTranscriptAsXml(row.transcript).toStdString(), row.xml.toStdString()) << row.name;
  }
  // A segment that is not an object throws, where a blank one is merely skipped.
  EXPECT_THROW(GeminiChatService::formatTranscriptAsXml(object(R"({"segments":[1]})")), app::JsonReadError);
}

class GeminiChatServiceTest : public askaitests::AskAiTest {
 protected:
  // ASSERT_EQ needs a void function and leaves only this helper, so a test goes on after a failed
  // switch.
  static void mode(const char* name) {
    const auto answer = service().request("POST", "/__control/gemini", QJsonDocument(QJsonObject{{"mode", name}}).toJson());
    ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
  }
  // The service lives on this stack frame, which is enough because waitFor runs the event loop
  // until the answer is complete.
  static GeminiChatResult ask() {
    GeminiChatService gemini(api());
    return QCoro::waitFor(gemini.sendMessage({}, "What was approved?", "<transcript>\n</transcript>"));
  }
};

TEST_F(GeminiChatServiceTest, ReadsTheAnswerOrSaysWhyThereIsNone) {
  const GeminiChatResult answered = ask();
  EXPECT_TRUE(answered.success);
  EXPECT_EQ(answered.text, "The budget was approved [00:01:15].");
  EXPECT_FALSE(answered.errorMessage.has_value());
  // The run command's own address reaches the fake's proxy.
  ASSERT_FALSE(proxyPath().isEmpty());
  const auto sent = requestsTo(proxyPath());
  ASSERT_EQ(sent.size(), 1);
  EXPECT_FALSE(sent[0].value("headers").toObject().contains("Authorization"));  // the signed-in token stays home
  // The fake records the body as text inside its own JSON, so it has to be parsed a second time.
  const QJsonObject body = QJsonDocument::fromJson(sent[0].value("body").toString().toUtf8()).object();
  EXPECT_EQ(body.value("model").toString(), "gemini-2.0-flash-lite");
  EXPECT_TRUE(body["contents"][0]["parts"][0]["text"].toString().startsWith("Answer: What was approved?\n"));

  struct Row {
    const char* mode;
    const char* error;
  };
  // Both answers arrive without a usable text, and each gets its own message so the two cases can
  // be told apart.
  for (const Row& row : std::vector<Row>{{"no-candidate", "No response from AI"}, {"no-part", "Empty response from AI"}}) {
    mode(row.mode);
    const GeminiChatResult result = ask();
    EXPECT_FALSE(result.success) << row.mode;
    EXPECT_TRUE(result.text.isEmpty()) << row.mode;
    EXPECT_EQ(result.errorMessage, row.error) << row.mode;
  }

  // A refusal is told in words; its status stays in the log.
  for (const int status : {404, 500, 429}) {
    // The fault applies once, to the ask right below. It also wins over the "no-part" mode set
    // last, as the expected text is the one for an unavailable service.
    const auto fault = service().request(
        "POST", "/__control/faults",
        QStringLiteral(R"({"path":"%1","status":%2,"body":{"message":"gone"},"times":1})").arg(proxyPath()).arg(status).toUtf8());
    ASSERT_EQ(fault.status, 200);
    const GeminiChatResult refused = ask();
    EXPECT_FALSE(refused.success);
    EXPECT_TRUE(refused.text.isEmpty());
    // Stops here when there is no message, since the next lines dereference it.
    ASSERT_TRUE(refused.errorMessage.has_value());
    EXPECT_EQ(*refused.errorMessage, GeminiChatService::unavailableText());
    EXPECT_FALSE(refused.errorMessage->contains(QString::number(status))) << status;
  }

  const auto broken = service().request(
      "POST", "/__control/faults", QStringLiteral(R"({"path":"%1","malformed":true,"times":1})").arg(proxyPath()).toUtf8());
  ASSERT_EQ(broken.status, 200);
  // A body that does not parse comes back as a failed result with the "Error: " prefix; no
  // exception leaves ask().
  const GeminiChatResult notJson = ask();
  EXPECT_FALSE(notJson.success);
  ASSERT_TRUE(notJson.errorMessage.has_value());
  EXPECT_TRUE(notJson.errorMessage->startsWith("Error: "));
}

}  // namespace
