/*
 * Builds one response type from the answers to two ways of uploading. The multipart reader walks
 * the body with Qt's lenient accessors, while the single-upload reader insists on its data through
 * JsonReader.
 */
#include "services/models/FinalizeUploadResponse.h"

#include "services/models/JsonReader.h"

namespace app {
namespace {

std::optional<QString> messageOf(const QJsonObject& body) {
  const QJsonValue message = body.value(QStringLiteral("message"));
  // Missing and null both mean no message. A value that is not text, such as 5, gives an empty
  // message instead, because toString() does not convert.
  if (message.isUndefined() || message.isNull()) return std::nullopt;
  return message.toString();
}

}  // namespace

FinalizeUploadResponse FinalizeUploadResponse::fromMultipartAnswer(const QJsonObject& body) {
  FinalizeUploadResponse response;
  response.success = body.value(QStringLiteral("success")).toBool(true);
  // Each toObject() gives an empty object for a missing or mistyped step, so the chain always
  // reaches File::fromJson.
  response.file = File::fromJson(body.value(QStringLiteral("data")).toObject().value(QStringLiteral("file")).toObject());
  response.message = messageOf(body);
  return response;
}

FinalizeUploadResponse FinalizeUploadResponse::fromSingleUploadAnswer(const QJsonObject& body) {
  const JsonReader r(body);
  FinalizeUploadResponse response;
  // The default also applies to a value that is not a boolean, such as the text "true".
  response.success = body.value(QStringLiteral("success")).toBool(false);
  const JsonReader data(r.requiredObject(QStringLiteral("data")));
  response.file = JsonReader::within(QStringLiteral("data"), [&] { return data.requiredRecord<File>(QStringLiteral("file")); });
  response.message = messageOf(body);
  return response;
}

}  // namespace app
