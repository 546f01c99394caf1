#pragma once

#include <QString>

#include <optional>

namespace runner {

// How the start's sweep hands the app a recording an earlier run left: as
// "meeting_recording_<ms>.<suffix>" in the app's temporary folder, whose
// whole files the app offers like any recovered recording. The file is
// written under a hidden name first and renamed once whole, so the app never
// takes a half-written one. Thread: any.
class LeftoverRecordingOffer {
 public:
  // "<folder>/.<step>_<baseName>.<suffix>", any older file of that name
  // removed; the folder is made (its owner's alone, as the app makes it)
  // when missing. None when it cannot be made.
  static std::optional<QString> hiddenPath(const QString& folder, const QString& step, const QString& baseName,
                                           const QString& suffix);
  // Renames `hidden` to the first free name from `stampMs` on; the new path,
  // or none (the hidden file then stays).
  static std::optional<QString> publish(const QString& hidden, const QString& folder, qint64 stampMs,
                                        const QString& suffix);
};

}  // namespace runner
