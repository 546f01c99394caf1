/*
 * Sorts a link by trying the known forms in a fixed order, where the first that fits decides its
 * kind. The methods are static and keep no state: the caller passes in the share hosts, which must
 * have gone through normalizeHost, because the link's own host is compared in that form. A shared
 * id is checked before it is handed out, and of a sign-in token the log learns only whether one
 * was found.
 */
#include "features/deep_links/DeepLinkParser.h"

#include "features/sharing/CloneShareService.h"
#include "utils/Logger.h"
#include "utils/NonEmptyQueryItem.h"

#include <QUrlQuery>

namespace app {
namespace {

const Logger& logger() {
  static const Logger instance(QStringLiteral("DeepLinkParser"));
  return instance;
}

// Compared with lower-cased schemes, so it must stay in lower case itself.
const QString kScheme = QStringLiteral("vantrel");
// The service's public web domain and its development subdomain.
const QString kPublicWebDomain = QStringLiteral("vantrel.io");
const QString kDevelopmentWebDomain = QStringLiteral("dev.vantrel.io");

bool isWebScheme(const QString& scheme) {
  return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

}  // namespace

QString DeepLinkParser::normalizeHost(const QString& host) {
  QString normalized = host.trimmed().toLower();
  if (normalized.startsWith(QLatin1String("www."))) normalized.remove(0, 4);
  return normalized;
}

QSet<QString> DeepLinkParser::supportedShareHosts(const QString& webUrl) {
  QSet<QString> hosts;
  for (const QString& host : {QUrl(webUrl).host(), kPublicWebDomain, kDevelopmentWebDomain}) {
    const QString normalized = normalizeHost(host);
    // A missing or unreadable web URL gives an empty host. Kept in the set, it would let a web
    // link without a host pass as a share link.
    if (!normalized.isEmpty()) hosts.insert(normalized);
  }
  return hosts;
}

bool DeepLinkParser::isShareHandlerScheme(const QUrl& link) {
  return link.scheme().toLower().startsWith(QLatin1String("sharemedia-"));
}

QStringList DeepLinkParser::pathSegments(const QUrl& link) {
  // Split the encoded path, then decode each segment: an encoded "/" inside
  // a segment stays part of that segment and never becomes a separator.
  QStringList segments;
  // "/app/v/a%2Fb" gives "app", "v" and "a/b"; extractSharedIdFromUri then refuses that id for its
  // slash.
  for (const QString& raw : link.path(QUrl::FullyEncoded).split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
    segments << QUrl::fromPercentEncoding(raw.toUtf8());
  }
  return segments;
}

std::optional<QString> DeepLinkParser::extractSharedIdFromSegments(const QStringList& segments) {
  QStringList kept;
  for (const QString& segment : segments) {
    if (!segment.isEmpty()) kept << segment;
  }
  if (kept.size() < 3) return std::nullopt;
  // ["x", "app", "v", "Q7"] matches at i = 1 and gives "Q7". The two markers are compared without
  // regard to case, while the id keeps its own.
  for (qsizetype i = 0; i + 2 < kept.size(); ++i) {
    if (kept[i].toLower() == QLatin1String("app") && kept[i + 1].toLower() == QLatin1String("v")) return kept[i + 2];
  }
  return std::nullopt;
}

std::optional<QString> DeepLinkParser::extractSharedIdFromUri(const QUrl& link, const QSet<QString>& shareHosts) {
  const QString scheme = link.scheme().toLower();
  std::optional<QString> id;
  if (scheme == kScheme) {
    // In the custom scheme "app" stands in the host position, so the path begins with "v" and the
    // id is its second segment. A web link carries all three in the path. Segments after the id
    // are ignored in both.
    if (link.host().toLower() != QLatin1String("app")) return std::nullopt;
    const QStringList segments = pathSegments(link);
    if (segments.size() < 2 || segments[0].toLower() != QLatin1String("v")) return std::nullopt;
    id = segments[1];
  } else if (isWebScheme(scheme)) {
    if (!shareHosts.contains(normalizeHost(link.host()))) return std::nullopt;
    id = extractSharedIdFromSegments(pathSegments(link));
  } else {
    return std::nullopt;
  }
  if (!id) return std::nullopt;
  // A share id is one opaque path segment of the service. One that holds a
  // separator or names a directory step would, once put back into a path or
  // route, point somewhere else: it is not a share id.
  if (id->contains(QLatin1Char('/')) || id->contains(QLatin1Char('\\')) || *id == QLatin1String(".") ||
      *id == QLatin1String("..")) {
    logger().warning(QStringLiteral("⚠️ Ignoring a shared link whose id is not a plain segment"));
    return std::nullopt;
  }
  logger().info((scheme == kScheme ? QStringLiteral("📎 Custom scheme shared link detected with ID: ")
                                   : QStringLiteral("📎 Shared link detected with ID: ")) +
                *id);
  return id;
}

std::optional<QString> DeepLinkParser::tokenOf(const QUrl& link) {
  const QString name = QStringLiteral("token");
  const QString fragment = link.fragment(QUrl::FullyEncoded);
  // A fragment such as "?token=abc" decides alone: the link's query is not tried even when the
  // fragment has no token. The dummy scheme and host only make the text parse as a URL with a
  // query.
  if (fragment.startsWith(QLatin1Char('?'))) {
    const auto token = nonEmptyQueryItem(QUrlQuery(QUrl(QStringLiteral("dummy://dummy") + fragment)), name);
    logger().info(QStringLiteral("🔍 Token search (fragment starting with \"?\"): ") +
                  (token ? QStringLiteral("found") : QStringLiteral("not found")));
    return token;
  }
  if (auto token = nonEmptyQueryItem(QUrlQuery(link), name)) {
    logger().info(QStringLiteral("🔍 Token search (query): found"));
    return token;
  }
  logger().info(QStringLiteral("🔍 Token search (query): not found"));
  if (fragment.isEmpty()) return std::nullopt;
  // This reads a fragment that is itself an address, such as "/login?token=abc". A bare
  // "token=abc" has no query part and finds nothing.
  const auto token = nonEmptyQueryItem(QUrlQuery(QUrl(fragment)), name);
  logger().info(QStringLiteral("🔍 Token search (fragment as a URI): ") +
                (token ? QStringLiteral("found") : QStringLiteral("not found")));
  return token;
}

// The order settles links that fit several forms: a shared recording link that also has a "token"
// parameter opens the recording and is not read as a sign-in. The generic token test therefore has
// to stay last.
DeepLink DeepLinkParser::classify(const QUrl& link, const QSet<QString>& shareHosts) {
  if (isShareHandlerScheme(link)) return {DeepLinkKind::shareExtension, {}, {}};
  if (auto token = CloneShareService::parseCloneShareToken(link)) return {DeepLinkKind::cloneShare, {}, *token};
  if (auto id = extractSharedIdFromUri(link, shareHosts)) return {DeepLinkKind::sharedRecording, *id, {}};
  if (auto token = tokenOf(link)) return {DeepLinkKind::signInToken, {}, *token};
  return {};
}

}  // namespace app
