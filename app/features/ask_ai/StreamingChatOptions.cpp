/*
 * Sets up the options of a streamed question for each mode and writes them as the JSON request
 * body. The factories fill the fields that belong to their mode, and toRequestBody then decides
 * from mode and fields which keys appear. The two helpers at the top append one key at a time,
 * which keeps the order of the calls as the order of the keys.
 */
#include "features/ask_ai/StreamingChatOptions.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace app {
namespace {

// QJsonDocument takes only an array or an object at the top, so a scalar is wrapped first: hi
// becomes ["hi"], and cutting one character at each end leaves "hi", with the escaping done by Qt.
QByteArray encode(const QJsonValue& value) {
  if (value.isArray()) return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
  // A scalar as the one element of a list, without the brackets.
  return QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
}

// Expects `out` to hold the opening brace already: at size 1 no field precedes, so no comma is
// written. The key goes in unescaped and must be plain text.
void field(QByteArray& out, const char* key, const QJsonValue& value) {
  if (out.size() > 1) out += ',';
  out += '"';
  out += key;
  out += "\":";
  out += encode(value);
}

}  // namespace

QString toString(StreamingChatMode mode) {
  return mode == StreamingChatMode::single ? QStringLiteral("StreamingChatMode.single")
                                           : QStringLiteral("StreamingChatMode.multi");
}

const QStringList& StreamingChatOptions::allTools() {
  static const QStringList tools = {
      QStringLiteral("search_content"),       QStringLiteral("list_recent_files"), QStringLiteral("get_file_summary"),
      QStringLiteral("get_file_transcript"),  QStringLiteral("get_user_memory"),   QStringLiteral("rename_file"),
      QStringLiteral("list_folders"),         QStringLiteral("list_folder_contents"),
      QStringLiteral("get_folder_info")};
  return tools;
}

StreamingChatOptions StreamingChatOptions::singleFile(const QString& fileId, const std::optional<QString>& sessionId,
                                                      const QString& teamId) {
  StreamingChatOptions out;
  out.mode = StreamingChatMode::single;
  out.teamId = teamId;
  out.fileId = fileId;
  // The id is stored in both fields; the request body prefers fileId in single mode.
  out.fileIds = {fileId};
  out.sessionId = sessionId;
  out.sessionType = QStringLiteral("single-file");
  return out;
}

StreamingChatOptions StreamingChatOptions::multiFile(const QStringList& fileIds, const std::optional<QString>& sessionId,
                                                     const QString& teamId) {
  StreamingChatOptions out;
  out.mode = StreamingChatMode::multi;
  out.teamId = teamId;
  out.fileIds = fileIds;
  out.sessionId = sessionId;
  out.enabledTools = allTools();
  return out;
}

StreamingChatOptions StreamingChatOptions::autoSearch(const std::optional<QString>& sessionId, const QString& teamId) {
  // Going through multiFile also enables all the tools; the empty list is what brings in
  // "searchLimit".
  return multiFile({}, sessionId, teamId);
}

QByteArray StreamingChatOptions::toRequestBody(const QString& question) const {
  QByteArray out("{");
  field(out, "question", question);
  // Single mode without a fileId falls back to the fileIds list.
  const bool oneFile = mode == StreamingChatMode::single && fileId;
  field(out, "fileIds", QJsonArray::fromStringList(oneFile ? QStringList{*fileId} : fileIds));
  if (sessionType) field(out, "sessionType", *sessionType);
  // An empty id is treated like none, so the key is left out.
  if (sessionId && !sessionId->isEmpty()) field(out, "sessionId", *sessionId);
  if (mode == StreamingChatMode::multi && fileIds.isEmpty()) field(out, "searchLimit", 5);
  if (enabledTools && !enabledTools->isEmpty()) field(out, "enabledTools", QJsonArray::fromStringList(*enabledTools));
  out += '}';
  return out;
}

QString StreamingChatOptions::toString() const {
  // The texts go into one arg call, which fills all places in a single pass; a "%1" inside an id
  // is therefore not replaced.
  return QStringLiteral("StreamingChatOptions(mode: %1, teamId: %2, fileId: %3, fileIds: [%4], sessionId: %5)")
      .arg(app::toString(mode), teamId, fileId.value_or(QStringLiteral("null")), fileIds.join(QStringLiteral(", ")),
           sessionId.value_or(QStringLiteral("null")));
}

}  // namespace app
