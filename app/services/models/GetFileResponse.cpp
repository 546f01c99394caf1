#include "services/models/GetFileResponse.h"

#include "services/models/JsonReader.h"

namespace app {

GetFileResponse GetFileResponse::fromJson(const QJsonObject& json) {
  const JsonReader r(json);
  GetFileResponse d;
  d.file = r.record<File>(QStringLiteral("file"));
  d.jobs = r.optionalRecord<Jobs>(QStringLiteral("jobs"));
  const QJsonValue transcript = r.value(QStringLiteral("transcript"));
  if (transcript.isObject()) {
    d.transcript = r.optionalRecord<Transcript>(QStringLiteral("transcript"));
  } else if (r.has(QStringLiteral("transcript"))) {
    // The service has sent other shapes here; the detail view then shows an empty transcript.
    d.transcript = Transcript::empty();
  }
  d.postProcess = r.optionalRecord<PostProcess>(QStringLiteral("postProcess"));
  d.chat = r.optionalRecord<ChatData>(QStringLiteral("chat"));
  return d;
}

}  // namespace app
