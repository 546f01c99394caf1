#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <chrono>

namespace app {

// What a crash left of the app's own short-lived recordings (a dictation's
// WAV, a voice note's M4A before its upload): at start, files of those name
// patterns older than a day go, in the app's private temporary folder only.
class StaleRecordingSweep {
 public:
  static constexpr std::chrono::hours kMaxAge{24};
  // The name patterns the app's recorders write.
  static QStringList patterns();
  // Removes regular files (never links or folders) in `folder` matching
  // `patterns` last modified before `now` - kMaxAge; the number removed.
  static int sweep(const QString& folder, const QStringList& patterns, const QDateTime& now);
  // The sweep of the private temporary folder at start.
  static int sweepAtStart();
};

}  // namespace app
