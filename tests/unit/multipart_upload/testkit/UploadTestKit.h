#pragma once

#include "FakeService.h"
#include "MemorySecureStore.h"
#include "SessionTestKit.h"

#include "services/ApiClient.h"

#include <QByteArray>
#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <exception>
#include <memory>
#include <optional>

namespace uploadtest {

// A file of `size` seeded random bytes.
QString writeRandomFile(const QTemporaryDir& dir, const QString& name, qint64 size, quint32 seed);
QByteArray md5Of(const QString& path);

// Runs a task to its end on virtual time: whenever a timer of the app clock
// is due (a retry's wait, the settle before finalize) the clock jumps to it,
// while the network runs in real time.
template <typename T>
sessiontest::Outcome<T> drive(QCoro::Task<T>&& task, app::VirtualClock& clock, int timeoutMs = 120000);

bool runUntil(const std::function<bool()>& done, app::VirtualClock& clock, int timeoutMs);

template <typename T>
sessiontest::Outcome<T> drive(QCoro::Task<T>&& task, app::VirtualClock& clock, int timeoutMs) {
  sessiontest::Outcome<T> outcome;
  bool done = false;
  auto wrapper = [](QCoro::Task<T> inner, sessiontest::Outcome<T>& out, bool& finished) -> QCoro::Task<> {
    try {
      out.value = co_await inner;
    } catch (...) {
      out.failure = std::current_exception();
    }
    finished = true;
  };
  auto running = wrapper(std::move(task), outcome, done);
  if (!runUntil([&] { return done; }, clock, timeoutMs)) outcome.failure = std::make_exception_ptr(std::runtime_error("timed out"));
  return outcome;
}

// The message of an outcome's failure (AppException, ApiException, RequestFailure or other).
QString failureText(const std::exception_ptr& failure);

// The app's REST client signed in with the demo seed's token, against the fake service.
class UploadServiceTest : public testsupport::FakeServiceTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  QJsonObject control(const QString& path);
  QByteArray controlBytes(const QString& path);
  // Requests of the log whose method matches and whose path contains `part`.
  QJsonArray requestsTo(const QString& method, const QString& part);

  sessiontest::MemorySecureStore keychain;
  sessiontest::VirtualTime time;
  QTemporaryDir dir;
  std::unique_ptr<app::ApiClient> api;
};

}  // namespace uploadtest
