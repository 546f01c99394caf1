/*
 * Provides the set-up helpers of the session tests: scoped environment variables, made-up tokens
 * and a configuration aimed at a test server. initializeConfig writes the addresses to the
 * environment first and then resets and initialises the configuration, waiting until that ends.
 * Its environment changes stay afterwards unless a ScopedEnv around it restores them.
 */
#include "SessionTestKit.h"

#include "config.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QTcpServer>

namespace sessiontest {

ScopedEnv::ScopedEnv(const char* name, std::optional<QString> value) : name_(name) {
  // An unset variable leaves `previous_` empty, so the destructor unsets it again instead of
  // leaving an empty value.
  if (qEnvironmentVariableIsSet(name)) previous_ = qgetenv(name);
  if (value) {
    qputenv(name, value->toUtf8());
  } else {
    qunsetenv(name);
  }
}

ScopedEnv::~ScopedEnv() {
  if (previous_) {
    qputenv(name_.constData(), *previous_);
  } else {
    qunsetenv(name_.constData());
  }
}

QString makeJwt(const QJsonObject& claims) {
  const auto part = [](const QByteArray& bytes) {
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
  };
  const QByteArray header = part(R"({"alg":"HS256","typ":"JWT"})");
  const QByteArray payload = part(QJsonDocument(claims).toJson(QJsonDocument::Compact));
  return QString::fromLatin1(header + "." + payload + "." + part("test-signature-bytes"));
}

QString makeJwtExpiringAt(const QDateTime& expiry, const QString& subject) {
  return makeJwt(QJsonObject{{"sub", subject}, {"exp", expiry.toSecsSinceEpoch()}});
}

int closedLoopbackPort() {
  QTcpServer server;
  // Port 0 lets the system pick a free port, which is read before the server closes.
  server.listen(QHostAddress::LocalHost, 0);
  const int port = server.serverPort();
  server.close();
  return port;
}

QString closedRemoteConfigUrl() {
  return QStringLiteral("http://127.0.0.1:%1/remote-config/default.json").arg(closedLoopbackPort());
}

void initializeConfig(const QString& apiBaseUrl, const QString& remoteConfigUrl) {
  qputenv("AUTH_BASE_URL_V2", apiBaseUrl.toUtf8());
  const QString remote = remoteConfigUrl.isEmpty() ? closedRemoteConfigUrl() : remoteConfigUrl;
  qputenv("REMOTE_CONFIG_URL", remote.toUtf8());
  app::Config::resetForTesting();
  QCoro::waitFor(app::Config::initialize());
}

}  // namespace sessiontest
