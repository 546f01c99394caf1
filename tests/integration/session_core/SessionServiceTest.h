#pragma once

#include "FakeService.h"
#include "LogCapture.h"
#include "MemorySecureStore.h"
#include "SessionTestKit.h"
#include "services/ApiClient.h"

#include <QJsonArray>
#include <QJsonObject>

#include <memory>

namespace sessiontest {

// The fake service with the configuration pointed at it, an in-memory
// keychain, the log captured and a fresh ApiClient per test.
class SessionServiceTest : public testsupport::FakeServiceTest {
 protected:
  static void SetUpTestSuite() {
    FakeServiceTest::SetUpTestSuite();
    initializeConfig(service().apiBaseUrl());
  }

  void SetUp() override {
    FakeServiceTest::SetUp();
    client = std::make_unique<app::ApiClient>(keychain.service());
  }

  // The recorded requests to one path ("/v2/health").
  QList<QJsonObject> requestsTo(const QString& path) {
    QList<QJsonObject> out;
    for (const QJsonValue& request : service().requests()) {
      if (request[QStringLiteral("path")].toString() == path) out << request.toObject();
    }
    return out;
  }

  static QString header(const QJsonObject& request, const QString& name) {
    const QJsonObject headers = request[QStringLiteral("headers")].toObject();
    for (auto it = headers.begin(); it != headers.end(); ++it) {
      if (it.key().compare(name, Qt::CaseInsensitive) == 0) return it.value().toString();
    }
    return QString();
  }

  // Signs the demo account in through the client and keeps the token.
  QString signIn() {
    const auto answer = run(client->post(QStringLiteral("/account/login"),
                                         QJsonObject{{"email", "demo@vantrel.test"}, {"password", kPassword}}));
    const QString token = answer.value ? answer.value->data[QStringLiteral("data")][QStringLiteral("token")].toString()
                                       : QString();
    EXPECT_FALSE(token.isEmpty()) << "sign-in failed";
    QCoro::waitFor(client->saveToken(token));
    return token;
  }

  static constexpr const char* kPassword = "demo-password";

  ScopedEnv noDevToken{"DEV_VANTREL_TOKEN", std::nullopt};
  MemorySecureStore keychain;
  LogCapture log;
  std::unique_ptr<app::ApiClient> client;
};

}  // namespace sessiontest
