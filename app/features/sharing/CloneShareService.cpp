#include "features/sharing/CloneShareService.h"

#include <QUrlQuery>

namespace app {

namespace {

std::optional<QString> nonEmpty(const QString& value) {
  if (value.isEmpty()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<QString> CloneShareService::parseCloneShareToken(const QUrl& link) {
  const QString scheme = link.scheme().toLower();
  const QString key = QStringLiteral("shareToken");
  if (scheme == QLatin1String("vantrel")) {
    if (link.host().toLower() != QLatin1String("clone-share")) return std::nullopt;
    return nonEmpty(QUrlQuery(link).queryItemValue(key, QUrl::FullyDecoded));
  }
  if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
    const QString fragment = link.fragment(QUrl::FullyEncoded);
    if (!fragment.contains(QLatin1String("clone-share"))) return std::nullopt;
    // The fragment read as the query of a link of its own.
    const QUrl inner(QStringLiteral("dummy://dummy/") + fragment);
    return nonEmpty(QUrlQuery(inner).queryItemValue(key, QUrl::FullyDecoded));
  }
  return std::nullopt;
}

}  // namespace app
