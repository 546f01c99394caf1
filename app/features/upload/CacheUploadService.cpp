/*
 * Lists and removes uploads whose records are JSON texts in one string-list preference and whose
 * content lies in local files. Both coroutines read the preference afresh on each call, so no list
 * is held between them. Exceptions derived from std::exception, and JsonReadError when listing,
 * end in reportFailure, which sends the action and error text to analytics before the fallback
 * value is returned.
 */
#include "features/upload/CacheUploadService.h"

#include "services/AnalyticsService.h"
#include "services/Preferences.h"
#include "services/models/JsonReadError.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

namespace app {

CacheUploadService::CacheUploadService(AnalyticsService& analytics, Preferences& preferences)
    : analytics_(analytics), preferences_(preferences) {}

void CacheUploadService::reportFailure(const QString& action, const QString& error) {
  analytics_.trackEvent(QStringLiteral("cache-error"),
                        QJsonObject{{QStringLiteral("action"), action}, {QStringLiteral("error"), error}});
}

QCoro::Task<QList<CachedUpload>> CacheUploadService::getCachedUploads() {
  try {
    QList<CachedUpload> uploads;
    // An absent preference counts as an empty list, so the loop is skipped and nothing is
    // reported.
    for (const QString& text : preferences().getStringList(QLatin1String(kPreferenceKey)).value_or(QStringList())) {
      QJsonParseError parse{};
      const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &parse);
      // A JSON array also parses without error, hence the extra object check. The throw leaves the
      // loop and drops the entries collected so far.
      if (parse.error != QJsonParseError::NoError || !doc.isObject()) {
        throw JsonReadError(QString(), QStringLiteral("entry is not a JSON object"));
      }
      const CachedUpload upload = CachedUpload::fromMap(doc.object());
      // An entry whose file has vanished is left out of the answer but stays in the preference.
      if (QFileInfo::exists(upload.filePath)) uploads.append(upload);
    }
    co_return uploads;
  } catch (const JsonReadError& e) {
    reportFailure(QStringLiteral("get_uploads"), e.message());
  } catch (const std::exception& e) {
    reportFailure(QStringLiteral("get_uploads"), QString::fromUtf8(e.what()));
  }
  co_return QList<CachedUpload>();
}

QCoro::Task<bool> CacheUploadService::removeCachedUpload(CachedUpload upload) {
  try {
    const QStringList entries = preferences().getStringList(QLatin1String(kPreferenceKey)).value_or(QStringList());
    QStringList kept;
    for (const QString& text : entries) {
      // Parsing is lenient here: an unreadable text becomes an empty object with an empty path, so
      // it is kept when the path to remove is not empty.
      const QJsonObject entry = QJsonDocument::fromJson(text.toUtf8()).object();
      if (entry.value(QStringLiteral("filePath")).toString() != upload.filePath) kept << text;
    }
    // The preference is written first, so a failed write leaves the local file untouched.
    if (!preferences().setStringList(QLatin1String(kPreferenceKey), kept)) {
      throw std::runtime_error("the preference could not be written");
    }
    // A file that is already gone counts as removed.
    if (QFileInfo::exists(upload.filePath) && !QFile::remove(upload.filePath)) {
      throw std::runtime_error(("could not delete " + upload.filePath).toStdString());
    }
    co_return true;
  } catch (const std::exception& e) {
    reportFailure(QStringLiteral("remove_upload"), QString::fromUtf8(e.what()));
  }
  co_return false;
}

QString CacheUploadService::contentTypeFor(const QString& fileName) {
  const int dot = fileName.lastIndexOf(QLatin1Char('.'));
  // Only the text after the last dot counts: "Talk.MP3" gives "mp3" and so audio/mpeg. A name
  // without a dot is looked up whole.
  const QString extension = dot < 0 ? fileName.toLower() : fileName.mid(dot + 1).toLower();
  static const QHash<QString, QString> types{
      {"m4a", "audio/x-m4a"}, {"mp3", "audio/mpeg"},      {"wav", "audio/wav"},          {"aac", "audio/aac"},
      {"ogg", "audio/ogg"},   {"mp4", "video/mp4"},       {"mov", "video/quicktime"},    {"avi", "video/x-msvideo"},
      {"mkv", "video/x-matroska"}, {"webm", "video/webm"}};
  return types.value(extension, QStringLiteral("application/octet-stream"));
}

}  // namespace app
