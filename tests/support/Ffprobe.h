#pragma once

// ffprobe's JSON view of a media file, for tests that check what the
// program wrote.
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <optional>

namespace testsupport {

// `entries`: ffprobe's -show_entries, e.g. "stream=codec_type:format=duration";
// `options` go before them (e.g. "-count_packets").
// None when ffprobe fails, with its error text in `error`.
inline std::optional<QJsonObject> ffprobeJson(const QString& path, const QString& entries, QString* error = nullptr,
                                              const QStringList& options = {}) {
  QProcess ffprobe;
  ffprobe.start(QStringLiteral("ffprobe"),
                QStringList{"-v", "error"} + options + QStringList{"-show_entries", entries, "-of", "json", path});
  if (!ffprobe.waitForFinished(30000) || ffprobe.exitCode() != 0) {
    if (error) *error = QString::fromUtf8(ffprobe.readAllStandardError());
    return std::nullopt;
  }
  return QJsonDocument::fromJson(ffprobe.readAllStandardOutput()).object();
}

}  // namespace testsupport
