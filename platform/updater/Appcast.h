#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>
#include <vector>

namespace platform::updater {

// One release of the feed.
struct AppcastItem {
  QString version;         // ordered by compareVersions
  QString displayVersion;  // the version as shown; the version when the feed gives none
  std::optional<QUrl> releaseNotesURL;
  QUrl packageURL;
  qint64 length = 0;      // the package's byte count
  QByteArray signature;   // Ed25519 detached signature of the package (64 bytes)
};

// The feed is JSON: {"items": [{"version", "displayVersion"?, "releaseNotesURL"?,
// "url", "length", "signature" (base64)}]}. An item without a version, an
// absolute package URL, a length or a 64-byte signature is left out. Nothing
// (with `error`) when the document is not such a feed at all.
std::optional<std::vector<AppcastItem>> parseAppcast(const QByteArray& document, QString* error);

// The newest item above `currentVersion`, if any.
std::optional<AppcastItem> newestUpdate(const std::vector<AppcastItem>& items, const QString& currentVersion);

}  // namespace platform::updater
