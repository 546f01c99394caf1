#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace app {

// One upload in progress, as its row shows it. Rows are replaced, never
// changed in place.
struct UploadData {
  QString fileId;  // the start time in ms until the service names the file
  QString fileName;
  QString folderId;         // "recents" when none
  double progress = 0.001;  // fraction sent; a new upload is not at 0
  std::optional<QString> localFilePath;
  std::optional<QString> mimeType;
  QDateTime createdAt;

  bool isImage() const { return hasMimePrefix(u"image/"); }
  bool isAudio() const { return hasMimePrefix(u"audio/"); }
  bool isVideo() const { return hasMimePrefix(u"video/"); }

  UploadData withProgress(double value) const {
    UploadData copy = *this;
    copy.progress = value;
    return copy;
  }

  friend bool operator==(const UploadData&, const UploadData&) = default;

 private:
  bool hasMimePrefix(QStringView prefix) const { return mimeType && mimeType->startsWith(prefix); }
};

}  // namespace app
