#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace app {

// A named logger (one per class, named after it). Every record goes to the
// root: the root level decides what passes, and each sink (the console, a
// test's capture) gets what passed. Never put a token, a password or
// another secret into a message or an error text.
class Logger {
 public:
  enum class Level { all = 0, fine = 500, info = 800, warning = 900, severe = 1000, off = 2000 };

  struct Record {
    Level level = Level::info;
    QString loggerName;
    QDateTime time;  // local time
    QString message;
    std::optional<QString> error;
    std::optional<QString> stackTrace;
  };
  using Sink = std::function<void(const Record&)>;

  explicit Logger(QString name);
  const QString& name() const { return name_; }

  void fine(const QString& message) const;
  void info(const QString& message) const;
  void warning(const QString& message, std::optional<QString> error = std::nullopt,
               std::optional<QString> stackTrace = std::nullopt) const;
  void severe(const QString& message, std::optional<QString> error = std::nullopt,
              std::optional<QString> stackTrace = std::nullopt) const;
  void log(Level level, const QString& message, std::optional<QString> error = std::nullopt,
           std::optional<QString> stackTrace = std::nullopt) const;

  // The root: INFO and no sink until the configuration sets it up.
  static void setRootLevel(Level level);
  static Level rootLevel();
  static int addSink(Sink sink);
  static void removeSink(int id);
  // Prints every record to the standard output; a second call does nothing.
  static void attachConsole();

  static QString levelName(Level level);
  // The console form: "LEVEL: yyyy-MM-dd HH:mm:ss.zzz: message", then
  // "Error: ..." and "Stack trace: ..." (or "null") when there is an error.
  static QStringList format(const Record& record);

 private:
  QString name_;
};

}  // namespace app
