#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonValue>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>

class QNetworkAccessManager;
class QProcess;
class QTemporaryDir;

namespace testsupport {

// One scripted failure of the fake service (see tests/fake_service/README.md).
struct ScriptedFault {
  QString method = "*";
  QString path;        // exact path, e.g. "/v2/files"
  QString pathPrefix;  // or every path under it
  int status = 0;      // 0: none given
  QJsonValue body;     // null: none given; a string is sent as plain text
  int delayMs = 0;
  bool drop = false;       // close the connection without an answer
  bool malformed = false;  // 200 with a body that is not JSON
  int times = 0;           // 0 = until cleared
  int every = 1;           // only every n-th matching request
  QString etag;            // rewrite the route's ETag: "missing", "bare", "multi"
};

// Runs tests/fake_service/server.py on a free loopback port, with a state
// folder of its own (a fresh temporary one per FakeService unless one is
// given), so the service's whole state outlives its restarts. The service's
// stderr goes to the test's stderr when VANTREL_FAKE_SERVICE_LOG=1, otherwise
// to a file (one for all its runs) that is printed if start() fails.
class FakeService {
 public:
  enum class Ending { terminate, kill };  // SIGTERM, or SIGKILL: no chance to save or tidy up

  FakeService();
  ~FakeService();
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

  // Added to the service's command line by the next start().
  void setExtraArguments(QStringList arguments) { extraArguments_ = std::move(arguments); }
  // Before the first start(): keep the state in this folder instead of a temporary one.
  void setStateFolder(const QString& folder) { stateFolder_ = folder; }
  QString stateFolder() const;
  // On a free port (a new one after stop()), with the same state folder.
  bool start(QString* error = nullptr);
  void stop();
  // Ends the service but keeps its port for restart(); clients see refused connections.
  void halt(Ending how = Ending::terminate);
  // Starts again on the same port with the same state folder (halting first when running).
  bool restart(QString* error = nullptr, Ending how = Ending::terminate);
  // SIGSTOP / SIGCONT: connections stay open and requests go unanswered until thawed.
  void freeze();
  void thaw();
  bool isFrozen() const { return frozen_; }
  bool isRunning() const;
  int port() const;
  QUrl rootUrl() const;        // http://127.0.0.1:<port>
  QString apiBaseUrl() const;  // http://127.0.0.1:<port>/v2
  QString v1BaseUrl() const;   // http://127.0.0.1:<port>/v1

  // Control helpers: synchronous (a local event loop), for test code only.
  // An unexpected answer is reported as a gtest failure.
  void reset();
  int scriptFault(const ScriptedFault& fault);
  void clearFaults();
  QJsonArray requests();
  void clearRequests();
  QString presign(const QString& key);
  QByteArray storedObject(const QString& key);  // empty if none
  int emitSocketEvent(const QString& event, const QJsonValue& data);

  struct Answer {
    int status = 0;
    QByteArray body;
    QMap<QByteArray, QByteArray> headers;  // names in lower case
    bool transportError = false;           // no HTTP answer at all
    QString errorString;
  };
  // pathOrUrl: a path below rootUrl() ("/v2/health?x=1") or a full URL.
  Answer request(const QByteArray& verb, const QString& pathOrUrl, const QByteArray& body = {},
                 const QMap<QByteArray, QByteArray>& headers = {});

 private:
  Answer control(const QByteArray& verb, const QString& path, const QJsonValue& json = {});
  QString logText() const;
  bool launch(int port, QString* error);
  void end(Ending how);

  QStringList extraArguments_;
  QString stateFolder_;
  std::unique_ptr<QTemporaryDir> ownStateFolder_;
  std::unique_ptr<QProcess> process_;
  std::unique_ptr<QTemporaryDir> logDir_;
  std::unique_ptr<QNetworkAccessManager> network_;
  int port_ = 0;
  int haltedPort_ = 0;
  bool frozen_ = false;
};

// Starts one service per test suite and resets it before every test.
class FakeServiceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;
  static FakeService& service();
};

}  // namespace testsupport
