#pragma once

#include <QMap>
#include <QString>

#include <optional>

namespace app {

// Reads a KEY=value environment file: one entry per line, blank lines and
// lines starting with "#" skipped, quotes around a value removed.
class EnvFile {
 public:
  // A file larger than this is not read.
  static constexpr qint64 kMaxBytes = 1024 * 1024;
  // `path` is a file path or a resource path (":/.env"). No value and the
  // reason in `error` when the file cannot be read (no regular file, or
  // larger than kMaxBytes).
  static std::optional<QMap<QString, QString>> load(const QString& path, QString* error = nullptr);
  static QMap<QString, QString> parse(const QString& text);
};

}  // namespace app
