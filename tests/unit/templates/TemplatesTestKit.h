/*
 * Runs template tests with a real API client against a fake HTTP service. One client is shared by
 * the whole suite, and signIn runs before each test, so a test that signs out does not spoil the
 * next. A test queues stream scripts through the service's control path, drives the code under
 * test through api(), then reads back what the service saw with requestsTo.
 */
#pragma once

#include "FakeService.h"
#include "InstantSecureStore.h"
#include "SignedInClient.h"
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

// Makes a virtual clock the current one while this object lives. The destructor sets null rather
// than an earlier clock, so a nested second instance would leave no clock installed when it ends.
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
    // The client is built from the service's base URL, so the base suite must be set up first;
    // tear-down runs in the opposite order.
    signedIn_ = new testsupport::SignedInClient(service().apiBaseUrl());
  }
  static void TearDownTestSuite() {
    delete signedIn_;
    signedIn_ = nullptr;
    FakeServiceTest::TearDownTestSuite();
  }
  void SetUp() override {
    FakeServiceTest::SetUp();
    QStandardPaths::setTestModeEnabled(true);
    signedIn_->signIn();
  }

  static app::ApiClient& api() { return signedIn_->api(); }
  static void signOut() { signedIn_->signOut(); }

  static void queue(const StreamScript& script) {
    QJsonObject fields{{"delay_ms", script.delayMs}, {"status", script.status}, {"stall", script.stall}};
    // A default QJsonValue is null, so a script that sets no body falls through to its pieces.
    if (!script.body.isNull()) {
      fields.insert("body", script.body);
    } else {
      QJsonArray pieces;
      // Base64 lets a piece hold any bytes, so a stream can be cut inside a UTF-8 character and
      // still travel in JSON text.
      for (const QByteArray& piece : script.pieces) pieces.append(QString::fromLatin1(piece.toBase64()));
      fields.insert("pieces", pieces);
    }
    if (script.dropAfter) fields.insert("drop_after", script.dropAfter);
    const auto answer = service().request("POST", "/__control/streams", QJsonDocument(fields).toJson());
    // ASSERT_EQ returns from queue alone; the calling test goes on after a failure here.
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
  static inline testsupport::SignedInClient* signedIn_ = nullptr;
};

}  // namespace templatestests
