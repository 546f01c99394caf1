#pragma once

// The fake service's speech-to-text socket scripted and read back.
#include "DictationFixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace dictationtest {

class StreamingFixture : public DictationFixture {
 protected:
  // The next connections (see routes/speech.py).
  void scriptSpeech(const QJsonObject& script) {
    const auto answer = service().request("POST", QStringLiteral("/__control/speech/script"),
                                          QJsonDocument(script).toJson(), {{"content-type", "application/json"}});
    ASSERT_EQ(answer.status, 200) << answer.body.constData();
  }
  // The next connection only.
  void scriptSpeechOnce(QJsonObject script) {
    script["times"] = 1;
    scriptSpeech(script);
  }
  QJsonArray speechSessions() {
    const auto answer = service().request("GET", QStringLiteral("/__control/speech/sessions"));
    return QJsonDocument::fromJson(answer.body).object().value(QStringLiteral("sessions")).toArray();
  }
  // The bodies of the process-text requests, in order.
  QStringList cleanupBodies() {
    QStringList out;
    for (const QJsonValue& r : requestsTo(QStringLiteral("POST"), QStringLiteral("/v2/dictations/process-text"))) {
      out << r[QStringLiteral("body")].toString();
    }
    return out;
  }
};

}  // namespace dictationtest
