/*
 * Turns one question about recordings into a single request to the AI proxy and its reply into a
 * GeminiChatResult. The transcript JSON is first rendered as timed, XML-like segments by
 * formatTranscriptAsXml; that text, the recent conversation and the question then fill a fixed
 * prompt, which sendMessage posts. The reply is collected in pieces, parsed whole once the post
 * has ended, and reduced to the text of its first candidate. Failures along the way, from
 * transport errors to malformed JSON, come back as a result with success false and a message.
 */
#include "features/ask_ai/GeminiChatService.h"

#include "config.h"
#include "features/ask_ai/OwnedStreamingPost.h"
#include "services/ApiClient.h"
#include "services/StreamingPost.h"
#include "services/models/JsonReader.h"
#include "utils/Logger.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>
#include <memory>

namespace app {
namespace {

// Built on first use and then shared by the whole file, so no logger is constructed during static
// initialisation.
const Logger& logger() {
  static const Logger instance(QStringLiteral("GeminiChatService"));
  return instance;
}

// The slots query, conversationHistory and transcripts are filled by buildPrompt through literal
// matching, so a slot renamed here must be renamed there too.
const QString promptTemplate = QStringLiteral(
    "Answer: {query}\n"
    "\n"
    "<conversationhistory>\n"
    "{conversationHistory}\n"
    "</conversationhistory>\n"
    "\n"
    "Rules:\n"
    "- Include timestamps as [HH:MM:SS] when referencing video parts\n"
    "- One timestamp per sentence\n"
    "- Format ranges as [00:00:00]-[00:00:05]\n"
    "- Format lists as [00:00:00],[00:00:05],[00:00:10]\n"
    "- Be concise and accurate\n"
    "- State clearly if information isn't in transcript\n"
    "\n"
    "{transcripts}");

// The first present (not null) of the keys.
QJsonValue first(const QJsonObject& object, std::initializer_list<const char*> keys) {
  // Key order is priority, and null counts as absent: with start null and startTime 4, asking for
  // start then startTime gives 4.
  for (const char* key : keys) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isUndefined() && !value.isNull()) return value;
  }
  // Undefined tells callers that no key matched; they turn it into an empty string for texts,
  // while formatTimestamp turns it into zero.
  return QJsonValue(QJsonValue::Undefined);
}

void writeSegment(QString& out, qsizetype id, const QString& start, const QString& end, const QString& speaker,
                  const QString& text) {
  // The id fills the first place; the two-argument call then fills both times in one pass, so
  // neither is scanned for place markers.
  out += QStringLiteral("  <segment id=\"%1\" start=\"%2\" end=\"%3\"").arg(id).arg(start, end);
  if (!speaker.isEmpty()) out += QStringLiteral(" speaker=\"%1\"").arg(speaker);
  out += QStringLiteral(">\n    ") + text + QStringLiteral("\n  </segment>\n");
}

// A missing key, or a value that is not an array, yields an empty list. The key and index wrapped
// around each conversion say which element is being read.
QList<QJsonObject> objects(const QJsonObject& transcript, const char* key) {
  QList<QJsonObject> out;
  const QJsonArray list = transcript.value(QLatin1String(key)).toArray();
  for (qsizetype i = 0; i < list.size(); ++i) {
    out.append(JsonReader::within(QString::fromLatin1(key), [&] {
      return JsonReader::withinElement(i, [&] { return JsonReader::asObject(list[i]); });
    }));
  }
  return out;
}

// Compact segments are read under one name per field, while the others also accept word, startTime
// and endTime as fallbacks.
void writeSegments(QString& out, const QList<QJsonObject>& segments, bool compact) {
  for (qsizetype i = 0; i < segments.size(); ++i) {
    const QJsonObject& s = segments[i];
    const QJsonValue textValue = compact ? first(s, {"text"}) : first(s, {"text", "word"});
    const QString text = textValue.isUndefined() ? QString() : JsonReader::textForm(textValue).trimmed();
    if (text.isEmpty()) continue;  // the others keep their element's position as id
    const QJsonValue start = compact ? first(s, {"start"}) : first(s, {"start", "startTime"});
    const QJsonValue end = compact ? first(s, {"end"}) : first(s, {"end", "endTime"});
    const QJsonValue speaker = first(s, {"speaker"});
    writeSegment(out, i, GeminiChatService::formatTimestamp(start), GeminiChatService::formatTimestamp(end),
                 speaker.isUndefined() ? QString() : JsonReader::textForm(speaker), text);
  }
}

// Groups single words into sentence segments, numbered by sentence rather than by word. For
// example, "Hi", "there.", "Bye" become segment 0 "Hi there." and segment 1 "Bye", the latter
// closed by the end of the list.
void writeSentences(QString& out, const QList<QJsonObject>& words) {
  qsizetype number = 0;
  QStringList sentence;
  QJsonValue start;
  for (qsizetype i = 0; i < words.size(); ++i) {
    const QJsonObject& w = words[i];
    const QJsonValue textValue = first(w, {"word", "text"});
    const QString text = textValue.isUndefined() ? QString() : JsonReader::textForm(textValue);
    // Must run before the append below, because an empty list is what marks the first word of a
    // sentence.
    if (sentence.isEmpty()) start = first(w, {"start"});
    sentence.append(text);
    // Twenty words close a sentence even without punctuation, which bounds a segment's length. The
    // last word closes whatever is open, so no trailing words are lost.
    const bool closes = text.endsWith(QLatin1Char('.')) || text.endsWith(QLatin1Char('!')) ||
                        text.endsWith(QLatin1Char('?')) || sentence.size() >= 20 || i == words.size() - 1;
    if (!closes) continue;
    writeSegment(out, number++, GeminiChatService::formatTimestamp(start),
                 GeminiChatService::formatTimestamp(first(w, {"end"})), QString(), sentence.join(QLatin1Char(' ')));
    sentence.clear();
  }
}

}  // namespace

GeminiChatService::GeminiChatService(ApiClient& client) : GeminiChatService(client, Limits{}) {}

// The limits take effect in sendMessage, as the idle timeout and byte cap of each request.
GeminiChatService::GeminiChatService(ApiClient& client, Limits limits) : client_(client), limits_(limits) {}

// Fractions are dropped and hours appear only when needed: 75.9 gives 01:15 and 3725 gives
// 01:02:05. A value that is not a number counts as zero and gives 00:00, while a negative or
// non-finite one gives 00:00:00.
QString GeminiChatService::formatTimestamp(const QJsonValue& seconds) {
  const double value = seconds.isDouble() ? seconds.toDouble() : 0.0;
  if (value < 0 || !std::isfinite(value)) return QStringLiteral("00:00:00");
  const qint64 whole = qint64(std::floor(value));
  const qint64 hours = whole / 3600;
  const qint64 minutes = (whole % 3600) / 60;
  const qint64 secs = whole % 60;
  const auto two = [](qint64 n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
  if (hours == 0) return two(minutes) + QLatin1Char(':') + two(secs);
  return two(hours) + QLatin1Char(':') + two(minutes) + QLatin1Char(':') + two(secs);
}

QString GeminiChatService::formatTranscriptAsXml(const std::optional<QJsonObject>& transcript) {
  if (!transcript) return QStringLiteral("<transcript>No transcript available</transcript>");
  QString out = QStringLiteral("<transcript>\n");
  const auto nonEmpty = [&](const char* key) { return !transcript->value(QLatin1String(key)).toArray().isEmpty(); };
  // The first non-empty source wins and the rest are ignored, in the order segments, words,
  // compactSegments, fullText. If none has content, only the enclosing transcript tags are
  // returned.
  if (nonEmpty("segments")) {
    writeSegments(out, objects(*transcript, "segments"), false);
  } else if (nonEmpty("words")) {
    writeSentences(out, objects(*transcript, "words"));
  } else if (nonEmpty("compactSegments")) {
    writeSegments(out, objects(*transcript, "compactSegments"), true);
  } else if (const QString full = transcript->value(QStringLiteral("fullText")).toString(); !full.isEmpty()) {
    // Plain text carries no times, so it becomes one segment with both ends at zero.
    writeSegment(out, 0, QStringLiteral("00:00:00"), QStringLiteral("00:00:00"), QString(), full);
  }
  return out + QStringLiteral("</transcript>");
}

QString GeminiChatService::buildPrompt(const QJsonArray& history, const QString& question, const QString& transcriptText) {
  QStringList entries;
  // At most the first four entries in array order are used, so the caller's ordering decides which
  // part of the conversation the model sees.
  for (qsizetype i = 0; i < history.size() && i < 4; ++i) {
    const QJsonObject entry = history[i].toObject();
    entries.append(JsonReader::textForm(entry.value(QStringLiteral("sender"))) + QStringLiteral(": ") +
                   JsonReader::textForm(entry.value(QStringLiteral("message"))));
  }
  QString prompt = promptTemplate;
  prompt.replace(QStringLiteral("{query}"), question);
  prompt.replace(QStringLiteral("{conversationHistory}"), entries.join(QStringLiteral("\n\n")));
  prompt.replace(QStringLiteral("{transcripts}"), transcriptText);
  return prompt;
}

// The arguments are taken by value so that they live in the coroutine's frame across the
// suspension.
QCoro::Task<GeminiChatResult> GeminiChatService::sendMessage(QJsonArray history, QString question,
                                                             QString transcriptText) {
  // Starts with success false, so the early returns below need only set the message.
  GeminiChatResult result;
  try {
    const QString url = Config::geminiProxyUrl();
    logger().info(QStringLiteral("🤖 Sending Gemini request to: ") + url);
    const QString prompt = buildPrompt(history, question, transcriptText);
    StreamingPost::Request request;
    request.path = url;
    request.withToken = false;
    request.json = QJsonObject{
        {QStringLiteral("model"), QStringLiteral("gemini-2.0-flash-lite")},
        {QStringLiteral("contents"),
         QJsonArray{QJsonObject{{QStringLiteral("parts"), QJsonArray{QJsonObject{{QStringLiteral("text"), prompt}}}}}}}};
    request.idleTimeout = limits_.idleTimeout;
    request.maxBytes = limits_.maxBytes;
    const OwnedStreamingPost post(new StreamingPost(client_, std::move(request)));
    QString body;  // bounded by the read's byte cap
    // Connected before run is called, so that no piece arrives unheard.
    QObject::connect(post.get(), &StreamingPost::textReceived, [&body](const QString& piece) { body += piece; });
    auto runCall = post->run();
    const StreamingPost::Outcome outcome = co_await runCall;
    // A post that failed outright has its own message, passed to the user through the catch below;
    // a completed post with another HTTP status is handled separately.
    if (!outcome.ok()) throw std::runtime_error(outcome.message.toStdString());

    // The body is still useful here as the proxy's explanation, but only its first 2000 characters
    // are logged.
    if (outcome.status != 200) {
      logger().severe(QStringLiteral("❌ Gemini API error: %1 - %2").arg(outcome.status).arg(body.left(2000)));
      // The status is for the log; the viewer is told in words.
      result.errorMessage = unavailableText();
      co_return result;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body.toUtf8(), &parseError);
    // fromJson also accepts a top-level array, hence the separate object check.
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
      throw std::runtime_error("the answer is not a JSON object");
    }
    const JsonReader answer(document.object());
    const std::optional<QJsonArray> candidates = answer.optionalArray(QStringLiteral("candidates"));
    if (!candidates || candidates->isEmpty()) {
      logger().severe(QStringLiteral("❌ No candidates in Gemini response"));
      result.errorMessage = QStringLiteral("No response from AI");
      co_return result;
    }
    // Only the first candidate and, further down, its first part are read; further ones are
    // ignored.
    const JsonReader candidate(JsonReader::asObject(candidates->first()));
    const std::optional<QJsonObject> content = candidate.optionalObject(QStringLiteral("content"));
    const std::optional<QJsonArray> parts = content ? JsonReader(*content).optionalArray(QStringLiteral("parts")) : std::nullopt;
    if (!parts || parts->isEmpty()) {
      logger().severe(QStringLiteral("❌ No content parts in Gemini response"));
      result.errorMessage = QStringLiteral("Empty response from AI");
      co_return result;
    }
    result.text = JsonReader(JsonReader::asObject(parts->first())).text(QStringLiteral("text"));
    // Set only after the text has been read, so an exception while reading cannot leave a result
    // marked successful.
    result.success = true;
    logger().info(QStringLiteral("✅ Gemini response received, length: %1").arg(result.text.size()));
    co_return result;
  } catch (const std::exception& e) {
    const QString error = QString::fromUtf8(e.what());
    logger().severe(QStringLiteral("❌ Error calling Gemini API"), error);
    // Builds a fresh result instead of reusing the partly filled one, so a failure carries no
    // answer text.
    co_return GeminiChatResult{QString(), false, QStringLiteral("Error: ") + error};
  }
}

}  // namespace app
