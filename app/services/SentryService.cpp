/*
 * Holds one process-wide reporting client in a function-local static and passes failures,
 * breadcrumbs and user details to it. initialize builds and tags that client before it runs the
 * root view; until then, or where reporting is off, the capture methods print a console line and
 * return the empty id. Captured failures meet in capture(), which builds the event, and the client
 * is given _beforeSend as its filter. The public coroutines contain no co_await, so their work is
 * done by the time the task is returned.
 */
#include "services/SentryService.h"

#include "config.h"
#include "services/DistributionConfig.h"
#include "services/ErrorReportingClient.h"
#include "services/HttpErrorReportTransport.h"
#include "utils/Logger.h"

#include <QRandomGenerator>
#include <QtDebug>

#include <cxxabi.h>
#include <cstdlib>
#include <typeinfo>

namespace app {
namespace {

const Logger& logger() {
  static const Logger instance(QStringLiteral("SentryService"));
  return instance;
}

// Empty until initialize has run with reporting enabled, and again after a reset, so the public
// methods test it before use.
std::unique_ptr<ErrorReportingClient>& client() {
  static std::unique_ptr<ErrorReportingClient> instance;
  return instance;
}

std::function<double()>& randomSource() {
  static std::function<double()> source;
  return source;
}

// An empty std::function tests false, which is how a null source leads back to the system
// generator.
double draw() {
  if (randomSource()) return randomSource()();
  return QRandomGenerator::global()->generateDouble();
}

void debugConsole(const QString& line) { qDebug().noquote() << line; }

// typeid on the reference gives the thrown object's dynamic type, so "St13runtime_error" becomes
// "std::runtime_error" even when caught as std::exception. The demangled buffer comes from malloc,
// hence std::free, which also accepts the null of a failed call; the mangled name is used then.
QString typeName(const std::exception& error) {
  const char* mangled = typeid(error).name();
  int status = 0;
  char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  const QString name = QString::fromLatin1(status == 0 && demangled ? demangled : mangled);
  std::free(demangled);
  return name;
}

// Dereferences client() unchecked: callers must have made sure that it is set. The message travels
// in the hint, apart from the exception's own text.
QString capture(ErrorEvent::Exception exception, const std::optional<QString>& message) {
  ErrorEvent event;
  event.exceptions << std::move(exception);
  if (message) event.hint.insert(QStringLiteral("message"), *message);
  return client()->capture(std::move(event));
}

}  // namespace

void SentryService::initialize(const std::function<void()>& appView) {
  if (!Config::isSentryEnabled()) {
    initialize(appView, nullptr);
    return;
  }
  auto transport = HttpErrorReportTransport::fromDsn(Config::sentryDsn());
  // The DSN holds the reporting key: never in a log line.
  if (!transport) logger().warning(QStringLiteral("⚠️ SENTRY_DSN is not a valid DSN - error reports stay local"));
  // A null transport is passed on as well: the client is still created and the view still runs.
  initialize(appView, std::move(transport));
}

void SentryService::initialize(const std::function<void()>& appView, std::unique_ptr<ErrorReportTransport> transport) {
  const QString environment = Config::environment();
  if (!Config::isSentryEnabled()) {
    // Drops a client left by an earlier initialize, so later captures take the disabled path.
    client().reset();
    debugConsole(QStringLiteral("Sentry disabled for %1 environment").arg(environment));
    if (appView) appView();
    return;
  }
  // Must be in place before appView() runs, or a failure during the view's start would have no
  // client to go to.
  client() = std::make_unique<ErrorReportingClient>(environment, &SentryService::_beforeSend, std::move(transport));
  client()->setTag(QStringLiteral("platform"), QStringLiteral("macos"));
  client()->setTag(QStringLiteral("app_environment"), environment);
  client()->setTag(QStringLiteral("is_production"), Config::isProduction() ? QStringLiteral("true") : QStringLiteral("false"));
  client()->setTag(QStringLiteral("mac_distribution_channel"), DistributionConfig::analyticsTag());
  if (!appView) return;
  try {
    appView();
  } catch (const std::exception& e) {
    // The false in the last field marks the failure as unhandled, so sampling cannot drop it. The
    // bare throw then passes on the original object with its full type.
    capture({typeName(e), QString::fromUtf8(e.what()), std::nullopt, false}, std::nullopt);
    throw;
  }
}

std::optional<ErrorEvent> SentryService::_beforeSend(ErrorEvent event) {
  // Tested before the draw, so an unhandled failure uses up no random number. For the rest, a draw
  // of 0.3 keeps the event and 0.31 drops it.
  if (event.hasUnhandledException()) return event;
  if (draw() <= kSampleRate) return event;
  return std::nullopt;
}

void SentryService::setRandomSource(std::function<double()> source) { randomSource() = std::move(source); }

void SentryService::resetForTesting() { client().reset(); }

QCoro::Task<QString> SentryService::captureException(QString error, std::optional<QString> message,
                                                     std::optional<QString> stackTrace) {
  if (!Config::isSentryEnabled() || !client()) {
    debugConsole(QStringLiteral("SentryService: Sentry disabled, not capturing: ") + error);
    co_return QString::fromLatin1(kEmptyEventId);
  }
  co_return capture({QStringLiteral("Error"), error, stackTrace, true}, message);
}

// `error` is a reference held by a coroutine: it is read before any suspension, so it need not
// outlive the call. A co_await added above these reads would change that.
QCoro::Task<QString> SentryService::captureException(const std::exception& error, std::optional<QString> message,
                                                     std::optional<QString> stackTrace) {
  const QString text = QString::fromUtf8(error.what());
  if (!Config::isSentryEnabled() || !client()) {
    debugConsole(QStringLiteral("SentryService: Sentry disabled, not capturing: ") + text);
    co_return QString::fromLatin1(kEmptyEventId);
  }
  co_return capture({typeName(error), text, stackTrace, true}, message);
}

QCoro::Task<QString> SentryService::captureUnhandledException(QString type, QString value,
                                                              std::optional<QString> stackTrace) {
  if (!Config::isSentryEnabled() || !client()) {
    debugConsole(QStringLiteral("SentryService: Sentry disabled, not capturing: ") + type + QStringLiteral(": ") + value);
    co_return QString::fromLatin1(kEmptyEventId);
  }
  co_return capture({type, value, stackTrace, false}, std::nullopt);
}

QCoro::Task<> SentryService::addBreadcrumb(QString category, QJsonObject data, QString message, QString level) {
  if (!Config::isSentryEnabled() || !client()) co_return;
  // The client takes the message before the category, the reverse of this method's own order.
  client()->addBreadcrumb(message, category, data, level);
}

QCoro::Task<> SentryService::setUser(QString email, QString id, QString name) {
  if (!Config::isSentryEnabled() || !client()) co_return;
  client()->setUser(id, email, name);
  debugConsole(QStringLiteral("SentryService: User set - id: ") + id);
}

}  // namespace app
