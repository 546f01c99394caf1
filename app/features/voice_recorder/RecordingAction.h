/*
 * Turns action texts from outside the app into an enum, and the enum into text for the log.
 */
#pragma once

#include <QString>

#include <optional>

namespace app {

// What a control outside the app (a live activity) asks of the recording.
enum class RecordingAction { pause, resume, stop };

// Case does not matter, so "Pause" works; unknown text gives none. It does not read back what
// toString writes: "RecordingAction.pause" gives none.
inline std::optional<RecordingAction> recordingActionFromString(const QString& text) {
  const QString lower = text.toLower();
  if (lower == QLatin1String("pause")) return RecordingAction::pause;
  if (lower == QLatin1String("resume")) return RecordingAction::resume;
  if (lower == QLatin1String("stop")) return RecordingAction::stop;
  return std::nullopt;
}

inline QString toString(RecordingAction action) {
  switch (action) {
    case RecordingAction::pause: return QStringLiteral("RecordingAction.pause");
    case RecordingAction::resume: return QStringLiteral("RecordingAction.resume");
    case RecordingAction::stop: return QStringLiteral("RecordingAction.stop");
  }
  return {};
}

}  // namespace app
