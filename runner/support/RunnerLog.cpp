/*
 * Makes text fit for a log line and writes lines to stdout, to a replacement sink or to a Qt
 * logging category.
 */
#include "runner/support/RunnerLog.h"

#include <QLoggingCategory>

#include <atomic>
#include <cstdio>

namespace runner {
namespace {
std::atomic<ConsoleSink> g_sink{nullptr};
}

QString loggable(QStringView text) {
  QString out;
  for (const QChar c : text.left(256)) {
    const char16_t u = c.unicode();
    if (u < 0x20 || (u >= 0x7f && u <= 0x9f) || u == 0x2028 || u == 0x2029) {
      out += QStringLiteral("\\u%1").arg(uint(u), 4, 16, QLatin1Char('0'));
    } else {
      out += c;
    }
  }
  return out;
}

void consoleLine(const QString& line) {
  // Loaded once, so a sink reset by another thread between the test and the call cannot leave a
  // null pointer here.
  if (ConsoleSink sink = g_sink.load()) {
    sink(line);
    return;
  }
  // One write per line, so lines from worker threads never interleave.
  const QByteArray utf8 = line.toUtf8() + '\n';
  std::fwrite(utf8.constData(), 1, size_t(utf8.size()), stdout);
  std::fflush(stdout);
}

void setConsoleSink(ConsoleSink sink) { g_sink.store(sink); }

UnifiedLogger::UnifiedLogger(const QString& subsystem, const QString& category)
    : name_((subsystem + QLatin1Char('.') + category).toUtf8()) {}

void UnifiedLogger::info(const QString& message) const {
  // QLoggingCategory keeps the name's pointer without copying it, so the bytes live in name_,
  // which outlasts this local category.
  QLoggingCategory cat(name_.constData());
  qCInfo(cat).noquote() << message;
}

void UnifiedLogger::debug(const QString& message) const {
  QLoggingCategory cat(name_.constData());
  qCDebug(cat).noquote() << message;
}

void UnifiedLogger::error(const QString& message) const {
  QLoggingCategory cat(name_.constData());
  qCCritical(cat).noquote() << message;
}

}  // namespace runner
