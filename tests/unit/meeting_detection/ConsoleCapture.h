/*
 * Collects the runner's console lines through the console sink into one static list. Creating a
 * capture empties the list and destroying it removes the sink, so two captures must not overlap.
 */
#pragma once

#include "runner/support/RunnerLog.h"

#include <QStringList>

namespace meetingtest {

// The runner's console lines while it lives.
class ConsoleCapture {
 public:
  ConsoleCapture() {
    lines().clear();
    runner::setConsoleSink(&ConsoleCapture::capture);
  }
  ~ConsoleCapture() { runner::setConsoleSink(nullptr); }

  static QStringList& lines() {
    static QStringList captured;
    return captured;
  }
  static int count(const QString& part) {
    int n = 0;
    // A line counts once, however often it contains the part.
    for (const QString& line : lines()) n += line.contains(part) ? 1 : 0;
    return n;
  }

 private:
  static void capture(const QString& line) { lines().append(line); }
};

}  // namespace meetingtest
