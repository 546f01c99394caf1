/*
 * Sends log records from all Logger objects through one shared root, which holds the level and the
 * sinks. log() filters first, then escapes the message and error, stamps the time and calls each
 * sink in turn on the caller's thread. A Logger itself carries only its name. The console is just
 * another sink, which writes the lines made by format().
 */
#include "utils/Logger.h"

#include "utils/Clock.h"
#include "utils/LogEscape.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace app {
namespace {

struct Root {
  Logger::Level level = Logger::Level::info;
  // Ordered by id, and ids only grow, so sinks run in the order they were added.
  std::map<int, Logger::Sink> sinks;
  int nextSinkId = 1;
  bool console = false;
};

// Created on first use, so that logging also works from the initialisers of other static objects.
Root& root() {
  static Root instance;
  return instance;
}

QString timeText(const QDateTime& time) {
  // Microseconds would follow when not zero; QDateTime stops at milliseconds.
  return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

// Tab is let through. Besides the C0 and C1 ranges and DEL this catches U+2028 and U+2029, which
// some viewers show as line breaks.
bool isControl(char16_t c) {
  return (c < 0x20 && c != u'\t') || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029;
}

}  // namespace

QString escapeLogControls(const QString& text) {
  const auto first = std::find_if(text.begin(), text.end(), [](QChar c) { return isControl(c.unicode()); });
  // The usual case: text without control characters is returned without building a new string.
  if (first == text.end()) return text;
  QString out = text.left(first - text.begin());
  out.reserve(text.size() + 16);
  for (auto it = first; it != text.end(); ++it) {
    const char16_t c = it->unicode();
    if (!isControl(c)) {
      out += *it;
    } else if (c == u'\n') {
      out += QLatin1String("\\n");
    } else if (c == u'\r') {
      out += QLatin1String("\\r");
    } else {
      out += QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0'));
    }
  }
  return out;
}

Logger::Logger(QString name) : name_(std::move(name)) {}

void Logger::fine(const QString& message) const { log(Level::fine, message); }

void Logger::info(const QString& message) const { log(Level::info, message); }

void Logger::warning(const QString& message, std::optional<QString> error,
                     std::optional<QString> stackTrace) const {
  log(Level::warning, message, std::move(error), std::move(stackTrace));
}

void Logger::severe(const QString& message, std::optional<QString> error,
                    std::optional<QString> stackTrace) const {
  log(Level::severe, message, std::move(error), std::move(stackTrace));
}

void Logger::log(Level level, const QString& message, std::optional<QString> error,
                 std::optional<QString> stackTrace) const {
  Root& r = root();
  // Checked before any escaping or clock read, so a dropped message costs little. With no sink
  // attached the record is lost, not kept for later.
  if (int(level) < int(r.level) || r.level == Level::off || r.sinks.empty()) return;
  // Text from outside (a link, a window title) must not begin a line of its own.
  if (error) error = escapeLogControls(*error);
  const Record record{level, name_, Clock::current().now().toLocalTime(), escapeLogControls(message), std::move(error),
                      std::move(stackTrace)};
  // A sink may remove itself (or another) while it runs.
  const auto sinks = r.sinks;
  // Runs over the copy: a sink removed during the loop still gets this record, and one added gets
  // its first with the next.
  for (const auto& [id, sink] : sinks) sink(record);
}

void Logger::setRootLevel(Level level) { root().level = level; }

Logger::Level Logger::rootLevel() { return root().level; }

int Logger::addSink(Sink sink) {
  Root& r = root();
  // Ids start at 1 and are not reused, so an old id cannot remove a newer sink.
  const int id = r.nextSinkId++;
  r.sinks.emplace(id, std::move(sink));
  return id;
}

// An unknown or already removed id has no effect.
void Logger::removeSink(int id) { root().sinks.erase(id); }

void Logger::attachConsole() {
  Root& r = root();
  // A second call would otherwise print each line twice. The sink's id is not kept, so the console
  // stays attached.
  if (r.console) return;
  r.console = true;
  addSink([](const Record& record) {
    for (const QString& line : format(record)) {
      const QByteArray bytes = line.toUtf8();
      std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
      std::fputc('\n', stdout);
    }
    // Flushed after each record, so that its lines are not left in the buffer if the process dies.
    std::fflush(stdout);
  });
}

QString Logger::levelName(Level level) {
  switch (level) {
    case Level::all: return QStringLiteral("ALL");
    case Level::fine: return QStringLiteral("FINE");
    case Level::info: return QStringLiteral("INFO");
    case Level::warning: return QStringLiteral("WARNING");
    case Level::severe: return QStringLiteral("SEVERE");
    case Level::off: return QStringLiteral("OFF");
  }
  // Reached only by a value outside the enum, which is shown as its number.
  return QString::number(int(level));
}

QStringList Logger::format(const Record& record) {
  // Filling all three places in one arg() call keeps a "%1" inside the message as plain text.
  QStringList lines{QStringLiteral("%1: %2: %3").arg(levelName(record.level), timeText(record.time), record.message)};
  if (record.error) {
    lines << QStringLiteral("Error: ") + *record.error;
    // The stack trace is printed only along with an error, as "null" when there is none.
    lines << QStringLiteral("Stack trace: ") + record.stackTrace.value_or(QStringLiteral("null"));
  }
  return lines;
}

}  // namespace app
