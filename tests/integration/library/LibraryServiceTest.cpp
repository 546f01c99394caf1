/*
 * Runs one signed-in client against the fake service for a whole suite and lets tests set the
 * service's data, script an answer and read the request log. The base suite is set up first
 * because the client needs the service's address, and it is torn down last. Data goes in through
 * the control endpoint, where seedFiles sends records built by seedFile. The log can be read by
 * path prefix or counted by exact method and path.
 */
#include "LibraryServiceTest.h"

#include "config.h"

#include <QJsonDocument>

namespace librarytest {
namespace {

// A body that is not a JSON object gives an empty object, so lookups on it find nothing instead of
// failing.
QJsonObject parse(const QByteArray& body) { return QJsonDocument::fromJson(body).object(); }

}  // namespace

void LibraryServiceTest::SetUpTestSuite() {
  FakeServiceTest::SetUpTestSuite();
  signedIn_ = new testsupport::SignedInClient(
      service().apiBaseUrl(),
      {kWebUrl, sessiontest::closedRemoteConfigUrl()});
}

void LibraryServiceTest::TearDownTestSuite() {
  delete signedIn_;
  signedIn_ = nullptr;
  FakeServiceTest::TearDownTestSuite();
}

QJsonObject seedFile(const QString& id, const QString& createdAt, const QString& name) {
  return QJsonObject{{"id", id},
                     {"name", name.isEmpty() ? QStringLiteral("Recording ") + id : name},
                     {"teamId", LibraryServiceTest::kTeam},
                     {"folderId", QJsonValue::Null},
                     {"ownerId", "usr_7f3a2c91"},
                     {"createdAt", createdAt},
                     {"updatedAt", createdAt},
                     {"duration", 60.0},
                     {"size", 1000},
                     {"mimeType", "video/mp4"},
                     {"thumbnailUrl", QJsonValue::Null}};
}

QJsonObject filesPage(int count, const QJsonValue& pagination) {
  QJsonArray files;
  for (int i = 0; i < count; ++i) files.append(QJsonObject{{"_id", QStringLiteral("p%1").arg(i)}, {"name", "Page file"}});
  QJsonObject data{{"fileSystem", files}};
  // Undefined leaves the key out of the answer, while an explicit JSON null is sent as null.
  if (!pagination.isUndefined()) data.insert("pagination", pagination);
  return QJsonObject{{"data", data}};
}

void LibraryServiceTest::seedFiles(int count) {
  QJsonArray files;
  // Each record is one hour older than the one before: file_00 is from 12:00 on 31 March and
  // file_29 from 07:00 on 30 March.
  const QDateTime newest(QDate(2024, 3, 31), QTime(12, 0), Qt::UTC);
  for (int i = 0; i < count; ++i) {
    // Numbers are padded to two digits, as in file_07, so ids sort as text in the same order up to
    // 99.
    files.append(seedFile(QStringLiteral("file_%1").arg(i, 2, 10, QLatin1Char('0')),
                          newest.addSecs(-3600 * i).toString(Qt::ISODate)));
  }
  putState(QJsonObject{{"files", files}});
}

void LibraryServiceTest::putState(const QJsonObject& collections) {
  const auto answer = service().request("PUT", "/__control/state", QJsonDocument(collections).toJson(),
                                        {{"Content-Type", "application/json"}});
  ASSERT_EQ(answer.status, 200) << answer.body.constData();
}

QJsonObject LibraryServiceTest::serverState() { return parse(service().request("GET", "/__control/state").body); }

QJsonArray LibraryServiceTest::requestsTo(const QString& pathPrefix) {
  QJsonArray matching;
  for (const QJsonValue& r : service().requests()) {
    if (r["path"].toString().startsWith(pathPrefix)) matching.append(r);
  }
  return matching;
}

int LibraryServiceTest::countRequests(const QString& method, const QString& path) {
  int count = 0;
  for (const QJsonValue& r : service().requests()) count += r["method"] == method && r["path"] == path;
  return count;
}

void LibraryServiceTest::scriptAnswer(const QString& method, const QString& path, int status, const QJsonValue& body) {
  testsupport::ScriptedFault fault;
  fault.method = method;
  fault.path = path;
  fault.status = status;
  fault.body = body;
  // Answers a single matching request; later ones get the service's normal answer again.
  fault.times = 1;
  service().scriptFault(fault);
}

}  // namespace librarytest
