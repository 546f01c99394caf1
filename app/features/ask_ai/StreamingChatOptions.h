#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace app {

// single: one recording; multi: several, or none so that the server chooses.
enum class StreamingChatMode { single, multi };

QString toString(StreamingChatMode mode);  // "StreamingChatMode.single"

// The options of one streamed question. A plain value.
struct StreamingChatOptions {
  StreamingChatMode mode = StreamingChatMode::multi;
  QString teamId;  // last segment of the stream route, never in the body
  std::optional<QString> fileId;  // the one recording of single mode
  QStringList fileIds;
  std::optional<QString> sessionId;
  std::optional<QString> sessionType;  // "single-file" in single mode
  std::optional<QStringList> enabledTools;

  // The server tools of every multi-mode question, in the order they are sent.
  static const QStringList& allTools();

  static StreamingChatOptions singleFile(const QString& fileId, const std::optional<QString>& sessionId,
                                         const QString& teamId);
  static StreamingChatOptions multiFile(const QStringList& fileIds, const std::optional<QString>& sessionId,
                                        const QString& teamId);
  // Multi mode without recordings: the server searches.
  static StreamingChatOptions autoSearch(const std::optional<QString>& sessionId, const QString& teamId);

  // The compact JSON body, keys in the order the service documents:
  // question, fileIds, sessionType, sessionId, searchLimit, enabledTools.
  // QJsonObject would sort them, so the text is written here.
  QByteArray toRequestBody(const QString& question) const;
  QString toString() const;

  friend bool operator==(const StreamingChatOptions&, const StreamingChatOptions&) = default;
};

}  // namespace app
