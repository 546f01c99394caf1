#pragma once

#include "../templates/TemplatesTestKit.h"

#include "features/ask_ai/StreamingChatService.h"

#include <QJsonArray>
#include <QStringList>

namespace askaitests {

inline const QString multiRoute = QStringLiteral("/v2/files/ask/toolcall-groq-stream/team_demo");
inline const QString singleRoute = QStringLiteral("/v2/files/ask/multi-file-stream/team_demo");

// The fake service signed in as the demo user, with the stream scripts of
// the answer routes at hand.
class AskAiTest : public templatestests::TemplatesTest {
 protected:
  static void SetUpTestSuite() {
    TemplatesTest::SetUpTestSuite();
    QString root = service().apiBaseUrl();
    root.chop(3);  // "/v2"
    qputenv(qPrintable(app::Config::variableName(app::ConfigKey::geminiProxyUrl)), (root + "/__gemini").toUtf8());
    app::Config::resetForTesting();
    QCoro::waitFor(app::Config::initialize());
  }

  // Queues a stream script (routes/ai.py) for `path`: `text` pieces unless `fields` say otherwise.
  static void script(const QString& path, const QStringList& text, QJsonObject fields = {}) {
    fields.insert("path", path);
    if (!fields.contains("pieces")) fields.insert("text", QJsonArray::fromStringList(text));
    const auto answer = service().request("POST", "/__control/streams", QJsonDocument(fields).toJson());
    ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
  }
  static QString line(const char* json) { return QStringLiteral("data: ") + QString::fromUtf8(json) + "\n"; }
};

}  // namespace askaitests
