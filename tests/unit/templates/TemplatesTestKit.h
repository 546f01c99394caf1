#pragma once

#include "FakeService.h"
#include "InstantSecureStore.h"
#include "TestWait.h"

#include "config.h"
#include "services/ApiClient.h"
#include "services/Preferences.h"
#include "services/SecureStorageService.h"
#include "timing/VirtualClock.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <memory>

// Readable failures for Qt texts.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QStringList& texts, std::ostream* out) { *out << '[' << texts.join(" | ").toStdString() << ']'; }

namespace templatestests {

// The API client's keychain, in memory.
struct MemorySecureStore : testsupport::InstantSecureStore {
  MemorySecureStore() { app::SecureStorageService::setStore(this); }
  ~MemorySecureStore() override { app::SecureStorageService::setStore(nullptr); }
};

struct InstalledClock {
  timing::VirtualClock clock;
  InstalledClock() { timing::Clock::setCurrent(&clock); }
  ~InstalledClock() { timing::Clock::setCurrent(nullptr); }
};

// One stream script of the fake service (POST /__control/streams).
struct StreamScript {
  QList<QByteArray> pieces;
  int delayMs = 0;
  int dropAfter = 0;  // 0: no break
  bool stall = false;
  int status = 200;
  QJsonValue body;  // a whole answer instead of pieces
};

// The fake service with the demo seed and an API client signed in as the demo user.
class TemplatesTest : public testsupport::FakeServiceTest {
 protected:
  static void SetUpTestSuite() {
    FakeServiceTest::SetUpTestSuite();
    qputenv(qPrintable(app::Config::variableName(app::ConfigKey::authBaseUrlV2)), service().apiBaseUrl().toUtf8());
    qputenv(qPrintable(app::Config::variableName(app::ConfigKey::remoteConfigUrl)), "http://127.0.0.1:9/remote.json");
    app::Config::resetForTesting();
    QCoro::waitFor(app::Config::initialize());
    keychain_ = new MemorySecureStore();
    client_ = new app::ApiClient();
    QCoro::waitFor(client_->saveToken(QStringLiteral("demo-token")));
  }
  static void TearDownTestSuite() {
    delete client_;
    delete keychain_;
    FakeServiceTest::TearDownTestSuite();
  }
  void SetUp() override {
    FakeServiceTest::SetUp();
    QStandardPaths::setTestModeEnabled(true);
    QCoro::waitFor(client_->saveToken(QStringLiteral("demo-token")));
  }

  static app::ApiClient& api() { return *client_; }
  static void signOut() { QCoro::waitFor(client_->clearToken()); }

  static void queue(const StreamScript& script) {
    QJsonObject fields{{"delay_ms", script.delayMs}, {"status", script.status}, {"stall", script.stall}};
    if (!script.body.isNull()) {
      fields.insert("body", script.body);
    } else {
      QJsonArray pieces;
      for (const QByteArray& piece : script.pieces) pieces.append(QString::fromLatin1(piece.toBase64()));
      fields.insert("pieces", pieces);
    }
    if (script.dropAfter) fields.insert("drop_after", script.dropAfter);
    const auto answer = service().request("POST", "/__control/streams", QJsonDocument(fields).toJson());
    ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
  }

  // The requests the service saw on a path, oldest first.
  static QList<QJsonObject> requestsTo(const QString& path) {
    QList<QJsonObject> out;
    for (const QJsonValue& v : service().requests()) {
      if (v.toObject().value("path").toString() == path) out << v.toObject();
    }
    return out;
  }

 private:
  static inline MemorySecureStore* keychain_ = nullptr;
  static inline app::ApiClient* client_ = nullptr;
};

}  // namespace templatestests
