#pragma once

#include <QMap>
#include <QString>

#include <optional>

namespace app {

// Reads a KEY=value environment file: one entry per line, blank lines and
// lines starting with "#" skipped, quotes around a value removed.
class EnvFile {
 public:
  // `path` is a file path or a resource path (":/.env"). No value and the
  // reason in `error` when the file cannot be read.
  static std::optional<QMap<QString, QString>> load(const QString& path, QString* error = nullptr);
  static QMap<QString, QString> parse(const QString& text);
};

}  // namespace app
