#pragma once

#include "services/models/PostProcess.h"

#include <QList>
#include <QString>

#include <optional>

namespace app {

// One chapter of the AI's "CHAPTERS" output.
struct Chapter {
  QString title;
  QString notes;
  QString start = QStringLiteral("00:00");
  std::optional<QString> end;

  // The output's chapters in order. Empty when there is no output; a
  // malformed output (bad JSON, an element that is not an object, a member
  // that is not a string) also gives none, with `error` set.
  static QList<Chapter> parseAll(const PostProcess& postProcess, QString* error = nullptr);

  // A time text in seconds: "h:m:s", "m:s" or "s"; four or more parts count
  // as the first. A part that is not a whole number reads by its leading
  // digits ("02.5" as 2, "x" as 0), so a row and its copy still agree.
  static qint64 seconds(const QString& time);
  qint64 startSeconds() const { return seconds(start); }
  std::optional<qint64> endSeconds() const;
  // Whether a position (whole seconds) lies in [start, end); without an end, up to the recording's end.
  bool holds(qint64 positionSeconds) const;

  friend bool operator==(const Chapter&, const Chapter&) = default;
};

}  // namespace app
