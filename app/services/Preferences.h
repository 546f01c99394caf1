#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QSettings;

namespace app {

// The app's key-value preferences. Persistent ones keep small values in one
// INI file and large values (initial data, cached pages) in files of their
// own beside it, so a change to one small key never rewrites megabytes.
// A memory-only store serves tests. Writes are durable when they return.
// Its files are its own: a link, a FIFO, a device or an oversized file in
// their place is set aside (and logged), read as absent, and a fresh file
// is written; no write goes through a link.
class Preferences {
 public:
  // Values above this many UTF-8 bytes are stored in a file of their own.
  static constexpr qsizetype kLargeValueBytes = 32 * 1024;
  // Caps on what is read back: a file above them is set aside unread.
  static constexpr qint64 kMaxIniBytes = 8 * 1024 * 1024;
  static constexpr qint64 kMaxLargeValueFileBytes = 64 * 1024 * 1024;

  // A store under the given folder (created when missing).
  static std::unique_ptr<Preferences> open(const QString& directory);
  // A store that forgets everything when destroyed.
  static std::unique_ptr<Preferences> inMemory();
  // The folder of the app's own store.
  static QString defaultDirectory();

  // The process-wide store set up at start-up; tests install their own.
  static Preferences& shared();
  static void setShared(Preferences* preferences);

  ~Preferences();

  std::optional<QString> getString(const QString& key) const;
  std::optional<bool> getBool(const QString& key) const;
  std::optional<qint64> getInt(const QString& key) const;
  std::optional<double> getDouble(const QString& key) const;
  std::optional<QStringList> getStringList(const QString& key) const;

  bool setString(const QString& key, const QString& value);
  bool setBool(const QString& key, bool value);
  bool setInt(const QString& key, qint64 value);
  bool setDouble(const QString& key, double value);
  bool setStringList(const QString& key, const QStringList& value);

  bool containsKey(const QString& key) const;
  QStringList keys() const;
  bool remove(const QString& key);
  bool clear();

 private:
  Preferences() = default;
  bool setValue(const QString& key, const QString& text);
  std::optional<QString> value(const QString& key) const;
  QString largeValuePath(const QString& key) const;
  bool removeLargeValue(const QString& key);
  QString iniPath() const;
  // Before QSettings writes the INI file: nothing but a regular file there.
  void guardIni() const;

  QString directory_;                  // empty: memory only
  std::unique_ptr<QSettings> settings_;
  QHash<QString, QString> memory_;
};

}  // namespace app
