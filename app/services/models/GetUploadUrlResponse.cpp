/*
 * Reads the answer that carries the upload grants. The success flag does not gate the rest: an
 * answer with a false flag still needs its "data".
 */
#include "services/models/GetUploadUrlResponse.h"

#include "services/models/JsonReader.h"

namespace app {

GetUploadUrlResponse GetUploadUrlResponse::fromJson(const QJsonObject& body) {
  const JsonReader r(body);
  GetUploadUrlResponse response;
  response.success = r.boolean(QStringLiteral("success"), false);
  const JsonReader data(r.requiredObject(QStringLiteral("data")));
  JsonReader::within(QStringLiteral("data"), [&] {
    // Stops on a missing or mistyped value. An empty list passes, so callers must check before
    // taking the first grant.
    if (!data.value(QStringLiteral("uploadParams")).isArray()) {
      JsonReader::wrongType(QStringLiteral("uploadParams"), "a list", data.value(QStringLiteral("uploadParams")));
    }
    response.uploadParams = data.records<UploadParams>(QStringLiteral("uploadParams"));
  });
  response.message = r.optionalText(QStringLiteral("message"));
  return response;
}

}  // namespace app
