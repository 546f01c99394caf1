#pragma once

#include "features/deep_links/DeepLink.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace app {

// Pure reading of links: no state, no navigation; only log lines.
class DeepLinkParser {
 public:
  // Sorts a link; `shareHosts` are normalised host names of the web app.
  static DeepLink classify(const QUrl& link, const QSet<QString>& shareHosts);

  // Trimmed, lower-cased, without a leading "www.".
  static QString normalizeHost(const QString& host);
  // The web app's host (from `webUrl`), the public web domain and its
  // development subdomain, normalised, empty ones dropped.
  static QSet<QString> supportedShareHosts(const QString& webUrl);

  static bool isShareHandlerScheme(const QUrl& link);
  // "vantrel://app/v/<id>" or a web link on a share host with ".../app/v/<id>".
  static std::optional<QString> extractSharedIdFromUri(const QUrl& link, const QSet<QString>& shareHosts);
  // The segment after the first "app", "v" pair (non-empty segments only).
  static std::optional<QString> extractSharedIdFromSegments(const QStringList& segments);
  // The "token" parameter of the query or the fragment.
  static std::optional<QString> tokenOf(const QUrl& link);

  // The decoded, non-empty path segments.
  static QStringList pathSegments(const QUrl& link);
};

}  // namespace app
