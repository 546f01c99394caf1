/*
 * Runs the Python fake service as a child process and drives it over loopback HTTP. launch()
 * starts the process, reads the port from its ready line and then polls until it answers; end() is
 * the one way down and clears the process, port and network state. start(), restart(), halt() and
 * stop() combine the two and differ in what they do with haltedPort_, the port kept for a later
 * restart. Requests block in a local event loop, so callers may see other Qt events handled
 * meanwhile. The fixture at the end shares one service among the tests of a suite.
 */
#include "FakeService.h"
#include "TestPaths.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

#include <signal.h>

namespace testsupport {
namespace {

// Python's start (aiohttp, socketio) took over 15 s at load 50 on 8 cores.
constexpr int kStartTimeoutMs = 60000;
// Ends a request on which no data moves, for instance while the service is frozen; it then comes
// back as a transport error.
constexpr int kRequestTimeoutMs = 30000;
// The service prints this on stdout followed by its port: "FAKE_SERVICE_READY port=40123" gives
// 40123.
const QByteArray kReadyPrefix = "FAKE_SERVICE_READY port=";

bool forwardLog() { return qgetenv("VANTREL_FAKE_SERVICE_LOG") == "1"; }

// An event loop instead of a sleep, so that process and network events are still handled during
// the pause.
void waitMs(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// Text that is not JSON gives Undefined. Looking up a key in that gives Undefined again, so
// callers end up with their fallback, such as toInt(-1).
QJsonValue parseJson(const QByteArray& body) {
  const QJsonDocument doc = QJsonDocument::fromJson(body);
  if (doc.isObject()) return doc.object();
  if (doc.isArray()) return doc.array();
  return QJsonValue(QJsonValue::Undefined);
}

}  // namespace

FakeService::FakeService() = default;

FakeService::~FakeService() { stop(); }

QString FakeService::stateFolder() const {
  if (!stateFolder_.isEmpty()) return stateFolder_;
  return ownStateFolder_ ? ownStateFolder_->path() : QString();
}

bool FakeService::start(QString* error) {
  if (isRunning()) return true;
  // A service that died on its own leaves its process object and port behind; they are cleared
  // before the new launch.
  end(Ending::terminate);
  haltedPort_ = 0;
  return launch(0, error);
}

bool FakeService::restart(QString* error, Ending how) {
  // Read before end(), which sets port_ to 0. With no running service and no halted port this is
  // 0, and the system picks a free port.
  const int port = isRunning() ? port_ : haltedPort_;
  end(how);
  return launch(port, error);
}

void FakeService::halt(Ending how) {
  // A second halt() finds the service down and keeps the port already stored.
  const int port = isRunning() ? port_ : haltedPort_;
  end(how);
  haltedPort_ = port;
}

void FakeService::stop() {
  end(Ending::terminate);
  haltedPort_ = 0;
}

void FakeService::freeze() {
  // A frozen process still counts as running, because QProcess does not change its state on
  // SIGSTOP; frozen_ alone tells the difference.
  if (!isRunning() || frozen_) return;
  ::kill(pid_t(process_->processId()), SIGSTOP);
  frozen_ = true;
}

void FakeService::thaw() {
  if (!process_ || !frozen_) return;
  ::kill(pid_t(process_->processId()), SIGCONT);
  frozen_ = false;
}

// Expects end() to have run, so that port_ is 0 until the ready line sets it. The wait for that
// line and the pings after it share one deadline. Each failure goes through fail(), which prints
// the reason with the log and ends the process.
bool FakeService::launch(int port, QString* error) {
  auto fail = [&](const QString& why) {
    const QString message = QStringLiteral("fake service did not start: %1\n--- service log ---\n%2")
                                .arg(why, forwardLog() ? QStringLiteral("(on stderr)") : logText());
    std::fprintf(stderr, "%s\n", qPrintable(message));
    if (error) *error = message;
    end(Ending::terminate);
    return false;
  };

  // Made once and kept by end(), so that a restart finds the state of the run before.
  if (stateFolder_.isEmpty() && !ownStateFolder_) ownStateFolder_ = std::make_unique<QTemporaryDir>();
  process_ = std::make_unique<QProcess>();
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Debian's interpreter with its own packages, whatever the caller's Python setup.
  env.remove(QStringLiteral("PYTHONHOME"));
  env.remove(QStringLiteral("PYTHONPATH"));
  // Python holds back output to a pipe in a buffer, and the ready line would then not arrive in
  // time.
  env.insert(QStringLiteral("PYTHONUNBUFFERED"), QStringLiteral("1"));
  env.insert(QStringLiteral("PYTHONDONTWRITEBYTECODE"), QStringLiteral("1"));
  process_->setProcessEnvironment(env);
  if (forwardLog()) {
    // Only stderr is forwarded; stdout must stay readable here for the ready line.
    process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  } else {
    // A file, not a pipe: an unread pipe would fill up and stall the service.
    if (!logDir_) logDir_ = std::make_unique<QTemporaryDir>();
    process_->setStandardErrorFile(logDir_->filePath(QStringLiteral("fake_service.log")), QIODevice::Append);
  }

  const QString script = fakeServiceDir() + QStringLiteral("/server.py");
  // Stdin stays an open pipe: when this process dies, the service sees EOF and exits.
  process_->start(QStringLiteral("/usr/bin/python3"),
                  QStringList{script, QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                              QString::number(port), QStringLiteral("--state-dir"), stateFolder(),
                              QStringLiteral("--exit-on-stdin-eof")} +
                      extraArguments_);
  const QDeadlineTimer deadline(kStartTimeoutMs);
  QByteArray out;
  {
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    // The loop is the context object, so these connections end with the block and the lambda
    // cannot touch its captured locals later.
    QObject::connect(process_.get(), &QProcess::readyReadStandardOutput, &loop, [&] {
      // The whole output so far is searched on each read, so a prefix split over two reads is
      // still found. It also goes into the failure message.
      out += process_->readAllStandardOutput();
      for (const QByteArray& line : out.split('\n')) {
        if (line.startsWith(kReadyPrefix)) {
          port_ = line.mid(kReadyPrefix.size()).trimmed().toInt();
          loop.quit();
        }
      }
    });
    // A service that exits early ends the wait at once instead of using up the full timeout.
    QObject::connect(process_.get(), &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(process_.get(), &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError e) {
      if (e == QProcess::FailedToStart) loop.quit();
    });
    timer.start(int(deadline.remainingTime()));
    // A failed start may already have been reported inside start(), before the connections
    // existed. No signal would then end the loop before the timeout, so it is skipped.
    if (process_->state() != QProcess::NotRunning || process_->error() != QProcess::FailedToStart) loop.exec();
  }
  if (port_ <= 0) {
    if (process_->state() == QProcess::NotRunning) {
      return fail(process_->error() == QProcess::FailedToStart
                      ? QStringLiteral("cannot run /usr/bin/python3: %1").arg(process_->errorString())
                      : QStringLiteral("exited with code %1").arg(process_->exitCode()));
    }
    return fail(QStringLiteral("no ready line within %1 ms (stdout: %2)")
                    .arg(kStartTimeoutMs)
                    .arg(QString::fromUtf8(out)));
  }

  while (true) {
    // The ready line alone is not relied on: launch() succeeds only once a request has been
    // answered, with a try about every 50 ms.
    const Answer ping = request("GET", QStringLiteral("/__control/ping"));
    if (ping.status == 200) return true;
    if (deadline.hasExpired() || process_->state() == QProcess::NotRunning) {
      port_ = 0;
      return fail(QStringLiteral("/__control/ping did not answer (%1)").arg(ping.errorString));
    }
    waitMs(50);
  }
}

// May be called with nothing running, when it only clears the state. A polite end waits up to 5
// seconds for the exit and then kills the process, with up to 2 more seconds for that.
void FakeService::end(Ending how) {
  if (process_) {
    if (process_->state() != QProcess::NotRunning) {
      // A stopped process would act on SIGTERM only once continued.
      if (frozen_) ::kill(pid_t(process_->processId()), SIGCONT);
      if (how == Ending::terminate) {
        // The service was started with --exit-on-stdin-eof, so closing its stdin asks it to exit
        // as well as SIGTERM does.
        process_->closeWriteChannel();
        process_->terminate();
      }
      if (how == Ending::kill || !process_->waitForFinished(5000)) {
        process_->kill();
        process_->waitForFinished(2000);
      }
    }
    process_.reset();
  }
  frozen_ = false;
  // Drops kept-alive connections to the old process, so that none is reused for a new one on the
  // same port.
  network_.reset();
  port_ = 0;
}

bool FakeService::isRunning() const {
  // port_ is set only by the ready line, so a process that is still starting does not count as
  // running.
  return process_ && process_->state() == QProcess::Running && port_ > 0;
}

int FakeService::port() const { return port_; }

QUrl FakeService::rootUrl() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port_)); }

QString FakeService::apiBaseUrl() const { return rootUrl().toString() + QStringLiteral("/v2"); }

QString FakeService::v1BaseUrl() const { return rootUrl().toString() + QStringLiteral("/v1"); }

QString FakeService::logText() const {
  if (!logDir_) return {};
  QFile file(logDir_->filePath(QStringLiteral("fake_service.log")));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

FakeService::Answer FakeService::request(const QByteArray& verb, const QString& pathOrUrl,
                                         const QByteArray& body,
                                         const QMap<QByteArray, QByteArray>& headers) {
  if (!network_) {
    network_ = std::make_unique<QNetworkAccessManager>();
    // An http_proxy in the environment must not catch loopback traffic.
    network_->setProxy(QNetworkProxy::NoProxy);
    network_->setTransferTimeout(kRequestTimeoutMs);
  }
  const bool absolute = pathOrUrl.startsWith(QLatin1String("http://")) ||
                        pathOrUrl.startsWith(QLatin1String("https://"));
  QNetworkRequest req(QUrl(absolute ? pathOrUrl : rootUrl().toString() + pathOrUrl));
  bool hasContentType = false;
  for (auto it = headers.begin(); it != headers.end(); ++it) {
    req.setRawHeader(it.key(), it.value());
    // Header names ignore case, so a caller's "Content-Type" in whatever spelling keeps the
    // default below from replacing it.
    hasContentType = hasContentType || it.key().compare("content-type", Qt::CaseInsensitive) == 0;
  }
  if (!body.isEmpty() && !hasContentType) {
    req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/octet-stream"));
  }

  QNetworkReply* reply = network_->sendCustomRequest(req, verb, body);
  QEventLoop loop;
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  // A reply that has already finished sends no further signal, and the loop would never end.
  if (!reply->isFinished()) loop.exec();

  Answer answer;
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  // No status code means that no HTTP answer came, and status is then 0. A 404 is an answer:
  // status 404 and no transport error, though errorString is filled because Qt counts it as an
  // error.
  answer.transportError = !status.isValid();
  answer.status = status.toInt();
  answer.body = reply->readAll();
  for (const auto& [name, value] : reply->rawHeaderPairs()) answer.headers.insert(name.toLower(), value);
  if (reply->error() != QNetworkReply::NoError) answer.errorString = reply->errorString();
  reply->deleteLater();
  return answer;
}

// Only a JSON object is sent as a body; the default null sends none. A status other than 200 marks
// the test as failed without stopping it, and the answer is still returned, so callers need a
// fallback value.
FakeService::Answer FakeService::control(const QByteArray& verb, const QString& path, const QJsonValue& json) {
  QByteArray body;
  if (json.isObject()) body = QJsonDocument(json.toObject()).toJson(QJsonDocument::Compact);
  Answer answer = request(verb, path, body, {{"Content-Type", "application/json"}});
  if (answer.status != 200) {
    ADD_FAILURE() << "fake service control " << verb.constData() << " " << qPrintable(path) << " answered "
                  << answer.status << " " << answer.body.constData() << " " << qPrintable(answer.errorString);
  }
  return answer;
}

void FakeService::reset() { control("POST", QStringLiteral("/__control/reset")); }

int FakeService::scriptFault(const ScriptedFault& fault) {
  // Fields left at their defaults are not sent, so the service applies its own. Status 503 with
  // times 2 sends just method "*", status and times. The result is the fault's id, or -1 without a
  // usable answer.
  QJsonObject fields{{"method", fault.method}};
  if (!fault.path.isEmpty()) fields["path"] = fault.path;
  if (!fault.pathPrefix.isEmpty()) fields["path_prefix"] = fault.pathPrefix;
  if (fault.status > 0) fields["status"] = fault.status;
  if (!fault.body.isNull() && !fault.body.isUndefined()) fields["body"] = fault.body;
  if (fault.delayMs > 0) fields["delay_ms"] = fault.delayMs;
  if (fault.drop) fields["drop"] = true;
  if (fault.malformed) fields["malformed"] = true;
  if (fault.times > 0) fields["times"] = fault.times;
  if (fault.every != 1) fields["every"] = fault.every;
  if (!fault.etag.isEmpty()) fields["etag"] = fault.etag;
  const Answer answer = control("POST", QStringLiteral("/__control/faults"), fields);
  return parseJson(answer.body)[QStringLiteral("id")].toInt(-1);
}

void FakeService::clearFaults() { control("DELETE", QStringLiteral("/__control/faults")); }

QJsonArray FakeService::requests() {
  return parseJson(control("GET", QStringLiteral("/__control/requests")).body)[QStringLiteral("requests")].toArray();
}

void FakeService::clearRequests() { control("DELETE", QStringLiteral("/__control/requests")); }

QString FakeService::presign(const QString& key) {
  const Answer answer = control("POST", QStringLiteral("/__control/presign"), QJsonObject{{"key", key}});
  return parseJson(answer.body)[QStringLiteral("url")].toString();
}

QByteArray FakeService::storedObject(const QString& key) {
  // Slashes are kept as path separators and the rest is encoded: "a b/c" becomes "a%20b/c".
  const QString path = QStringLiteral("/__control/storage/") + QString::fromUtf8(QUrl::toPercentEncoding(key, "/"));
  // Uses request() and not control(), so asking for an object that does not exist is no test
  // failure.
  const Answer answer = request("GET", path);
  return answer.status == 200 ? answer.body : QByteArray();
}

int FakeService::emitSocketEvent(const QString& event, const QJsonValue& data) {
  const Answer answer =
      control("POST", QStringLiteral("/__control/emit"), QJsonObject{{"event", event}, {"data", data}});
  return parseJson(answer.body)[QStringLiteral("clients")].toInt(-1);
}

namespace {
std::unique_ptr<FakeService> g_service;
QString g_startError;
}  // namespace

void FakeServiceTest::SetUpTestSuite() {
  g_service = std::make_unique<FakeService>();
  g_startError.clear();
  // The result is not checked here: the reason stays in g_startError, and SetUp() tries once more
  // and reports it.
  g_service->start(&g_startError);
}

void FakeServiceTest::TearDownTestSuite() { g_service.reset(); }

void FakeServiceTest::SetUp() {
  ASSERT_TRUE(g_service) << "FakeServiceTest::SetUpTestSuite did not run";
  // A service that died in an earlier test gets one more start.
  if (!g_service->isRunning()) g_service->start(&g_startError);
  ASSERT_TRUE(g_service->isRunning()) << qPrintable(g_startError);
  // Needs a service that answers, so a test that freezes it has to thaw it before it ends.
  g_service->reset();
}

FakeService& FakeServiceTest::service() { return *g_service; }

}  // namespace testsupport
