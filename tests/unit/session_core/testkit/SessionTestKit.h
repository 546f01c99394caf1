#pragma once

#include "utils/Clock.h"
#include "utils/VirtualClock.h"

#include <QByteArray>
#include <QCoroTask>
#include <QJsonObject>
#include <QString>

#include <exception>
#include <optional>

namespace sessiontest {

// Sets (or, with none, unsets) an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<QString> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  QByteArray name_;
  std::optional<QByteArray> previous_;
};

// A VirtualClock installed as the app's clock for one scope.
class VirtualTime {
 public:
  VirtualTime() { app::Clock::setCurrent(&clock); }
  explicit VirtualTime(const QDateTime& start) : clock(start) { app::Clock::setCurrent(&clock); }
  ~VirtualTime() { app::Clock::setCurrent(nullptr); }
  VirtualTime(const VirtualTime&) = delete;
  VirtualTime& operator=(const VirtualTime&) = delete;

  app::VirtualClock clock;
};

// An unsigned JWT with these claims.
QString makeJwt(const QJsonObject& claims);
QString makeJwtExpiringAt(const QDateTime& expiry, const QString& subject = QStringLiteral("usr_test"));

// A loopback port that nothing listens on (for refused connections).
int closedLoopbackPort();

// Points the configuration at `apiBaseUrl` and initialises it again; the
// remote configuration goes to a closed loopback port unless `remoteConfigUrl` is given.
void initializeConfig(const QString& apiBaseUrl, const QString& remoteConfigUrl = {});
// initializeConfig's remote configuration address when none is given: a closed loopback port.
QString closedRemoteConfigUrl();

// Runs a task to its end; a raised failure is caught and handed back.
template <typename T>
struct Outcome {
  std::optional<T> value;
  std::exception_ptr failure;
};

template <typename T>
Outcome<T> run(QCoro::Task<T>&& task) {
  auto wrapper = [](QCoro::Task<T> inner) -> QCoro::Task<Outcome<T>> {
    Outcome<T> outcome;
    try {
      outcome.value = co_await std::move(inner);
    } catch (...) {
      outcome.failure = std::current_exception();
    }
    co_return outcome;
  };
  return QCoro::waitFor(wrapper(std::move(task)));
}

// The failure of type E that an outcome carries, or none.
template <typename E, typename T>
std::optional<E> failureOf(const Outcome<T>& outcome) {
  if (!outcome.failure) return std::nullopt;
  try {
    std::rethrow_exception(outcome.failure);
  } catch (const E& e) {
    return e;
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace sessiontest
