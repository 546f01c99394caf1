#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace app {

// Every failure of a translation, with the text the user is shown.
class TranslationException : public std::exception {
 public:
  explicit TranslationException(QString message);

  const QString& message() const { return message_; }
  const char* what() const noexcept override { return what_.constData(); }

 private:
  QString message_;
  QByteArray what_;
};

}  // namespace app
