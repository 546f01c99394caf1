#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace app {

// The app's own failure with a message for the user. Its printed form,
// "Exception: <message>", is what the sign-in views show.
class AppException : public std::exception {
 public:
  explicit AppException(QString message);

  const QString& message() const { return message_; }
  QString printed() const { return QStringLiteral("Exception: ") + message_; }
  const char* what() const noexcept override { return what_.constData(); }

 private:
  QString message_;
  QByteArray what_;
};

}  // namespace app
