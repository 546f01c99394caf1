#pragma once

// What a benchmark reads of its own process and of the machine: the kernel's
// peak-RSS mark (reset, then read) and the load average printed beside the
// figures. Linux /proc only.
#include <QByteArray>
#include <QFile>
#include <QString>

namespace bench {

// Resets the kernel's peak-RSS mark, so the next VmHWM reading shows the peak from here.
inline void resetPeak() {
  QFile refs(QStringLiteral("/proc/self/clear_refs"));
  if (refs.open(QIODevice::WriteOnly)) refs.write("5");
}

// A "<key> <n> kB" line of /proc/self/status, in kB; 0 when missing.
inline qint64 statusKb(const char* key) {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith(key)) return line.mid(int(qstrlen(key))).trimmed().split(' ').first().toLongLong();
  }
  return 0;
}

// The calling thread's time from /proc/thread-self/schedstat, in ms: on a
// CPU, and runnable but waiting for one. Over a stretch of wall time, what is
// neither was spent blocked (on a lock, a condition, I/O): a UI thread waiting
// on a media pipeline shows there, a loaded machine does not.
struct ThreadTimes {
  double cpuMs = 0;
  double waitingMs = 0;
};
inline ThreadTimes threadTimes() {
  QFile stat(QStringLiteral("/proc/thread-self/schedstat"));
  if (!stat.open(QIODevice::ReadOnly)) return {};
  const QList<QByteArray> fields = stat.readAll().split(' ');
  return {fields.value(0).toDouble() / 1e6, fields.value(1).toDouble() / 1e6};
}

// The one-minute load average.
inline double loadAverage() {
  QFile load(QStringLiteral("/proc/loadavg"));
  if (!load.open(QIODevice::ReadOnly)) return 0;
  return load.readAll().split(' ').value(0).toDouble();
}

}  // namespace bench
