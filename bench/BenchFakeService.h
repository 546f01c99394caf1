#pragma once

// The fake service of the source tree for a benchmark that talks to it:
// started on a free loopback port, the app's configuration pointed at it
// with the demo user's development token. Needs the test_paths library.
#include "config.h"
#include "TestPaths.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <cstdlib>

namespace bench {

// Returns the service's root, http://127.0.0.1:<port>; aborts when it does not
// start. `seed`: the service's seed data set ("demo"), none when empty.
inline QString startFakeService(QProcess& service, const QString& seed = {}) {
  service.setProgram(QStringLiteral("/usr/bin/python3"));
  QStringList arguments{testsupport::sourceDir() + QStringLiteral("/tests/fake_service/server.py"),
                        QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--exit-on-stdin-eof"),
                        QStringLiteral("--log-level"), QStringLiteral("WARNING")};
  if (!seed.isEmpty()) arguments << QStringLiteral("--seed") << seed;
  service.setArguments(arguments);
  service.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  service.start();
  if (!service.waitForReadyRead(20000)) std::abort();
  const QByteArray line = service.readLine().trimmed();
  const int port = line.mid(line.indexOf("port=") + 5).toInt();
  const QString root = QStringLiteral("http://127.0.0.1:%1").arg(port);
  qputenv("AUTH_BASE_URL_V2", (root + QStringLiteral("/v2")).toUtf8());
  qputenv("DEV_VANTREL_TOKEN", "demo-token");
  qputenv("REMOTE_CONFIG_URL", (root + QStringLiteral("/none.json")).toUtf8());
  QCoro::waitFor(app::Config::initialize());
  return root;
}

}  // namespace bench
