#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace app {

// One error report as the error-reporting client sends it.
struct ErrorEvent {
  struct Exception {
    QString type;
    QString value;
    std::optional<QString> stackTrace;
    // False for a failure that nothing caught; none when the reporter does not know.
    std::optional<bool> handled;
  };

  QString eventId;  // 32 hexadecimal digits
  QDateTime timestamp;  // UTC
  QString level = QStringLiteral("error");
  std::optional<QString> message;
  QList<Exception> exceptions;
  QJsonObject hint;

  bool hasUnhandledException() const;
  QJsonObject toJson() const;
};

}  // namespace app
