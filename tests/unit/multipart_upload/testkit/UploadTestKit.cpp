/*
 * Helpers for upload tests that run the app's REST client against the fake service.
 * writeRandomFile() and md5Of() make a file and its checksum, so a test can compare what arrived
 * with what was sent. runUntil() carries a task forward by polling a condition and moving the
 * virtual clock from timer to timer, and failureText() turns what such a task threw into text. The
 * fixture's SetUp() must finish before api is used, since it points the config at the service and
 * stores the token.
 */
#include "UploadTestKit.h"

#include "TestWait.h"

#include "services/ApiException.h"
#include "services/ApiHttpClient.h"
#include "services/AppException.h"
#include "services/RequestFailure.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QRandomGenerator>

namespace uploadtest {

QString writeRandomFile(const QTemporaryDir& dir, const QString& name, qint64 size, quint32 seed) {
  const QString path = dir.filePath(name);
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return {};
  QRandomGenerator random(seed);
  QByteArray block(1 << 20, Qt::Uninitialized);
  // The last block may be cut short: 2.5 MiB is written as 1 MiB, 1 MiB and 0.5 MiB. A size of
  // zero leaves an empty file.
  for (qint64 left = size; left > 0;) {
    const qint64 n = std::min<qint64>(left, block.size());
    random.fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
    file.write(block.constData(), n);
    left -= n;
  }
  return path;
}

QByteArray md5Of(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  QCryptographicHash hash(QCryptographicHash::Md5);
  hash.addData(&file);
  return hash.result().toHex();
}

bool runUntil(const std::function<bool()>& done, app::VirtualClock& clock, int timeoutMs) {
  return testsupport::waitUntil(
      [&] {
        if (done()) return true;
        // A request out has its deadline among the due timers: time moves on
        // only between requests, as it does while nothing is sent.
        if (app::ApiHttpClient::requestsOut() > 0) return false;
        // One due timer per poll, then done() is asked again, so a timer set by the first one is
        // not jumped over.
        if (const auto due = clock.nextDue()) clock.advanceTo(*due);
        return done();
      },
      timeoutMs);
}

QString failureText(const std::exception_ptr& failure) {
  if (!failure) return {};
  try {
    // An exception_ptr shows its type only when thrown again; a type outside these four goes on to
    // the caller.
    std::rethrow_exception(failure);
  } catch (const app::AppException& e) {
    return e.message();
  } catch (const app::ApiException& e) {
    return e.message();
  } catch (const app::RequestFailure& e) {
    return e.describe();
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  }
}

void UploadServiceTest::SetUp() {
  FakeServiceTest::SetUp();
  ASSERT_TRUE(dir.isValid());
  // The base has to be set up first, because the config takes its address from the running
  // service.
  sessiontest::initializeConfig(service().apiBaseUrl());
  api = std::make_unique<app::ApiClient>(keychain.service());
  QCoro::waitFor(api->saveToken(QStringLiteral("demo-token")));
}

void UploadServiceTest::TearDown() { api.reset(); }

QJsonObject UploadServiceTest::control(const QString& path) {
  return QJsonDocument::fromJson(service().request("GET", path).body).object();
}

QByteArray UploadServiceTest::controlBytes(const QString& path) { return service().request("GET", path).body; }

QJsonArray UploadServiceTest::requestsTo(const QString& method, const QString& part) {
  QJsonArray matching;
  for (const QJsonValue& r : service().requests()) {
    if (r[QStringLiteral("method")].toString() == method && r[QStringLiteral("path")].toString().contains(part)) {
      matching.append(r);
    }
  }
  return matching;
}

}  // namespace uploadtest
