#pragma once

#include "FakeService.h"
#include "LibraryTestKit.h"
#include "SignedInClient.h"

#include "services/ApiClient.h"

#include <QJsonArray>
#include <QJsonObject>

#include <memory>

namespace librarytest {

// The fake service with the demo seed, the configuration pointed at it, an
// API client signed in as the demo user, and fresh in-memory preferences
// for every test.
class LibraryServiceTest : public testsupport::FakeServiceTest {
 public:
  static constexpr const char* kTeam = "team_4b81d0e2";
  static constexpr const char* kWebUrl = "https://web.vantrel.test";

 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();

  static app::ApiClient& api() { return signedIn_->api(); }

  // Replaces the library's files with `count` records "file_00", "file_01", ...
  // of the demo team, newest first.
  void seedFiles(int count);
  void putState(const QJsonObject& collections);
  QJsonObject serverState();
  // The logged requests whose path starts with the prefix.
  QJsonArray requestsTo(const QString& pathPrefix);
  int countRequests(const QString& method, const QString& path);
  void scriptAnswer(const QString& method, const QString& path, int status, const QJsonValue& body);

  OwnPreferences prefs;
  LogCapture log;

 private:
  static inline testsupport::SignedInClient* signedIn_ = nullptr;
};

// A seed-form file record of the demo team.
QJsonObject seedFile(const QString& id, const QString& createdAt, const QString& name = QString());
// A wire-form files page answer with `count` minimal records "p<i>".
QJsonObject filesPage(int count, const QJsonValue& pagination = QJsonValue(QJsonValue::Undefined));

}  // namespace librarytest
