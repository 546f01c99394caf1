#pragma once

#include "features/upload/ImportStatus.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace app {

// What the upload and import rows write and how their rings run.
struct ProgressRowText {
  // From 5 %: the whole percent, held at 99 from 0.99 so a row never reads 100.
  static std::optional<int> percentage(double progress);
  // The ring's fraction; none (it spins) at 1 % and below.
  static std::optional<double> ringValue(double progress);
  // "Uploading... 37%", or "Uploading..." below 5 %.
  static QString uploadStatus(double progress);
  static QString importStatus(ImportStatus status);
  // "45s" under a minute, else whole minutes "65m"; cut, never rounded.
  static QString elapsed(const QDateTime& createdAt, const QDateTime& now);
  // The medium still image of a YouTube video link, or none.
  static std::optional<QString> youTubeThumbnailUrl(const QString& link);
};

}  // namespace app
