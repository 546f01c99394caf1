#pragma once

#include "../templates/TemplatesTestKit.h"
#include "TestPaths.h"

#include "features/ask_ai/StreamingChatService.h"

#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>
#include <QStringList>

namespace askaitests {

inline const QString multiRoute = QStringLiteral("/v2/files/ask/toolcall-groq-stream/team_demo");
inline const QString singleRoute = QStringLiteral("/v2/files/ask/multi-file-stream/team_demo");

// The path the README's run command gives a service address under the fake
// service's root: `export NAME="$BASE<path>"` in scripts/run.sh. Empty when
// the run command sets no such address.
inline QString runCommandPath(const char* name) {
  QFile script(testsupport::sourceDir() + QStringLiteral("/scripts/run.sh"));
  if (!script.open(QIODevice::ReadOnly)) return {};
  const QRegularExpression line(QStringLiteral("^export %1=\"\\$BASE([^\"]*)\"$").arg(QString::fromLatin1(name)),
                                QRegularExpression::MultilineOption);
  return line.match(QString::fromUtf8(script.readAll())).captured(1);
}

// The fake service signed in as the demo user, with the stream scripts of
// the answer routes at hand. The AI proxy is where the run command puts it.
class AskAiTest : public templatestests::TemplatesTest {
 protected:
  static void SetUpTestSuite() {
    TemplatesTest::SetUpTestSuite();
    QString root = service().apiBaseUrl();
    root.chop(3);  // "/v2"
    qputenv(qPrintable(app::Config::variableName(app::ConfigKey::geminiProxyUrl)), (root + proxyPath()).toUtf8());
    app::Config::resetForTesting();
    QCoro::waitFor(app::Config::initialize());
  }
  static QString proxyPath() { return runCommandPath("GEMINI_PROXY_URL"); }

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
