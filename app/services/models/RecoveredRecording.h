#pragma once

#include <QString>
#include <QVariant>

#include <optional>

namespace app {

// A recording the runner rebuilt from its segment backup: the file, and
// whether segments were missing from it.
struct RecoveredRecording {
  QString path;
  bool partial = false;
  double missingSeconds = 0.0;  // 0 when complete
  // The length of what was rebuilt; none from a runner that does not say.
  std::optional<double> durationSeconds;

  // The runner's answer to "recoverRecording": null (nothing rebuilt), a map
  // {"path", "partial", "missingSeconds", "durationSeconds"}, or, from an
  // older runner, the bare path of a full recovery. None for null or an empty path; a map of another
  // shape raises std::invalid_argument naming the key.
  static std::optional<RecoveredRecording> fromAnswer(const QVariant& answer);

  // "Recording recovered with 12 s missing", or the plain text when complete.
  QString userText() const;
};

}  // namespace app
