/*
 * Reads the JSON update feed into a list of releases, then picks the one to offer. Unusable
 * entries are dropped singly, so one bad release does not hide the others. An empty list is a
 * valid result, distinct from a document that is no feed.
 */
#include "platform/updater/Appcast.h"

#include "platform/updater/UpdateVersion.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace platform::updater {

std::optional<std::vector<AppcastItem>> parseAppcast(const QByteArray& document, QString* error) {
  QJsonParseError parseError;
  const QJsonDocument json = QJsonDocument::fromJson(document, &parseError);
  if (!json.isObject() || !json.object().value(QStringLiteral("items")).isArray()) {
    if (error) *error = QStringLiteral("the update feed is not an appcast");
    return std::nullopt;
  }
  std::vector<AppcastItem> items;
  for (const QJsonValue& value : json.object().value(QStringLiteral("items")).toArray()) {
    // An element that is not an object becomes an empty one and is dropped for its missing
    // version.
    const QJsonObject o = value.toObject();
    AppcastItem item;
    item.version = o.value(QStringLiteral("version")).toString();
    item.displayVersion = o.value(QStringLiteral("displayVersion")).toString(item.version);
    const QString notes = o.value(QStringLiteral("releaseNotesURL")).toString();
    if (!notes.isEmpty()) item.releaseNotesURL = QUrl(notes);
    item.packageURL = QUrl(o.value(QStringLiteral("url")).toString());
    // A missing or non-numeric length becomes -1, which the test below rejects.
    item.length = qint64(o.value(QStringLiteral("length")).toDouble(-1));
    item.signature = QByteArray::fromBase64(o.value(QStringLiteral("signature")).toString().toLatin1());
    if (item.version.isEmpty() || !item.packageURL.isValid() || item.packageURL.isRelative() || item.length < 0 ||
        item.signature.size() != 64) {
      continue;
    }
    items.push_back(std::move(item));
  }
  return items;
}

std::optional<AppcastItem> newestUpdate(const std::vector<AppcastItem>& items, const QString& currentVersion) {
  std::optional<AppcastItem> newest;
  for (const AppcastItem& item : items) {
    if (compareVersions(item.version, currentVersion) <= 0) continue;
    // Strictly greater, so the earlier of two equal versions in the feed is kept.
    if (!newest || compareVersions(item.version, newest->version) > 0) newest = item;
  }
  return newest;
}

}  // namespace platform::updater
