#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

namespace runner {

// The runner's own defaults (hot key, permission flags, detection switches):
// one JSON file in the application-data folder, or nothing but memory for
// tests. A read is typed: a value of another kind reads as missing.
// Thread: main thread only.
class RunnerSettings {
 public:
  static constexpr qint64 kMaxFileBytes = 1024 * 1024;

  // In memory only.
  RunnerSettings();

  // Backed by the JSON file at `filePath`, loaded now; every change rewrites
  // it atomically. An unreadable file (not JSON, not a regular file, a link,
  // over kMaxFileBytes) is set aside beside itself, not lost, and logged.
  explicit RunnerSettings(QString filePath);

  // <application data>/runner-settings.json
  static QString defaultFilePath();

  std::optional<QString> string(const QString& key) const;
  std::optional<bool> boolean(const QString& key) const;
  std::optional<qint64> integer(const QString& key) const;
  // Integers count as numbers.
  std::optional<double> number(const QString& key) const;
  // Only a list of texts; any other entry makes the whole list missing.
  std::optional<QStringList> stringList(const QString& key) const;
  bool contains(const QString& key) const { return values_.contains(key); }

  // False when the change could not be written to disk (it still holds in memory).
  bool setValue(const QString& key, const QVariant& value);
  bool remove(const QString& key);

  const QString& filePath() const { return filePath_; }

 private:
  void load();
  void setAside(const QString& reason);
  bool save() const;

  QString filePath_;
  QJsonObject values_;
};

}  // namespace runner
