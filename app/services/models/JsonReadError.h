#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace app {

// A record could not be read from JSON. `path` names the offending key from
// the outermost record down ("folders[2].children[0].createdAt"), so a log
// line says exactly which part of a service answer was malformed.
class JsonReadError : public std::exception {
 public:
  JsonReadError(QString path, QString reason);

  const QString& path() const { return path_; }
  const QString& reason() const { return reason_; }
  // "path: reason", or the reason alone when the path is empty.
  QString message() const;
  const char* what() const noexcept override { return what_.constData(); }

  // The same error seen from the record that holds this one under `segment`
  // (a key, or an index written as "[3]").
  JsonReadError under(const QString& segment) const;

 private:
  QString path_;
  QString reason_;
  QByteArray what_;
};

}  // namespace app
