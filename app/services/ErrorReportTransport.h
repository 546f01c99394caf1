#pragma once

#include <QJsonObject>

namespace app {

// Delivers finished error reports; tests put in a transport of their own.
class ErrorReportTransport {
 public:
  virtual ~ErrorReportTransport() = default;
  // Fire and forget: delivery failures are the transport's to log.
  virtual void send(const QJsonObject& report) = 0;
};

}  // namespace app
