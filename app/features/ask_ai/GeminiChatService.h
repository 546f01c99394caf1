#pragma once

#include "features/ask_ai/GeminiChatResult.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <chrono>
#include <optional>

namespace app {

class ApiClient;

// Answers a question about one recording without an account session (the
// viewer of a public shared recording): the transcript goes into a fixed
// prompt that is posted to the AI proxy, without a token, and the answer is
// read whole. Holds no state; UI thread.
class GeminiChatService {
 public:
  struct Limits {
    std::chrono::milliseconds idleTimeout = std::chrono::seconds(60);
    qint64 maxBytes = 4 * 1024 * 1024;
  };

  // Sends on the network of `client`; its token is never sent.
  explicit GeminiChatService(ApiClient& client);
  GeminiChatService(ApiClient& client, Limits limits);

  // `history`: objects with "sender" and "message"; only the first four are
  // used. Never fails: every failure is in the result.
  QCoro::Task<GeminiChatResult> sendMessage(QJsonArray history, QString question, QString transcriptText);

  // The prompt: question, history and transcript put into the template in that order.
  static QString buildPrompt(const QJsonArray& history, const QString& question, const QString& transcriptText);
  // The transcript as <segment> elements, from "segments", else "words"
  // (grouped into sentences), else "compactSegments", else "fullText". A list
  // element that is not an object is a JsonReadError.
  // What a viewer reads when the proxy refuses.
  static QString unavailableText() {
    return QStringLiteral("The AI assistant is not available right now. Please try again later.");
  }
  static QString formatTranscriptAsXml(const std::optional<QJsonObject>& transcript);
  // "MM:SS" under an hour, else "HH:MM:SS"; not a number counts as 0, negative gives "00:00:00".
  static QString formatTimestamp(const QJsonValue& seconds);

 private:
  ApiClient& client_;
  Limits limits_;
};

}  // namespace app
