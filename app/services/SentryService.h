#pragma once

#include "services/ErrorEvent.h"
#include "services/ErrorReportTransport.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace app {

// The app's error reporting. Reports go to the service named by the
// configuration value SENTRY_DSN, tagged with the platform, the environment
// and the distribution channel. Failures nothing caught are always sent,
// other reports at a rate of 30 %. In the "development" environment
// nothing is sent at all.
class SentryService {
 public:
  static constexpr const char* kEmptyEventId = "00000000000000000000000000000000";
  static constexpr double kSampleRate = 0.3;

  // Starts the client and runs the root view inside it: a failure that
  // escapes `appView` is reported as unhandled and raised again.
  static void initialize(const std::function<void()>& appView);
  // The same with a transport of the caller's (tests).
  static void initialize(const std::function<void()>& appView, std::unique_ptr<ErrorReportTransport> transport);

  // The event id; the empty one in "development" or before initialize.
  static QCoro::Task<QString> captureException(QString error, std::optional<QString> message = std::nullopt,
                                               std::optional<QString> stackTrace = std::nullopt);
  static QCoro::Task<QString> captureException(const std::exception& error, std::optional<QString> message = std::nullopt,
                                               std::optional<QString> stackTrace = std::nullopt);
  // A failure nothing caught (always sent, never sampled).
  static QCoro::Task<QString> captureUnhandledException(QString type, QString value,
                                                        std::optional<QString> stackTrace = std::nullopt);
  static QCoro::Task<> addBreadcrumb(QString category, QJsonObject data, QString message,
                                     QString level = QStringLiteral("info"));
  static QCoro::Task<> setUser(QString email, QString id, QString name);

  // Keeps every event with an unhandled exception, and the others when a
  // fresh draw from the random source is at most the sample rate.
  static std::optional<ErrorEvent> _beforeSend(ErrorEvent event);
  // Uniform numbers in [0, 1); nullptr restores the system's source.
  static void setRandomSource(std::function<double()> source);
  // Drops the client (tests).
  static void resetForTesting();
};

}  // namespace app
