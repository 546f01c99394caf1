/*
 * Masks the parts of routes and URLs that grant access before they are logged. route() does the
 * path work segment by segment; request() and link() strip the URL first and then run its path
 * through route(). They differ in the query, which request() keeps and link() replaces.
 */
#include "utils/LogRedaction.h"

#include <QStringList>

namespace app::LogRedaction {
namespace {

// Whether the segment at `index` names a capability.
bool isSecretSegment(const QStringList& segments, qsizetype index) {
  if (index < 1) return false;
  const QString& before = segments.at(index - 1);
  if (before.compare(QLatin1String("clone-share"), Qt::CaseInsensitive) == 0) return true;
  return before.compare(QLatin1String("shared"), Qt::CaseInsensitive) == 0 && index >= 2 &&
         segments.at(index - 2).compare(QLatin1String("files"), Qt::CaseInsensitive) == 0;
}

}  // namespace

QString route(const QString& path) {
  const qsizetype query = path.indexOf(QLatin1Char('?'));
  QStringList segments = (query < 0 ? path : path.left(query)).split(QLatin1Char('/'));
  for (qsizetype i = 0; i < segments.size(); ++i) {
    // Empty segments stay, so "/clone-share/" is unchanged, while "/files/shared/ab?x=1" becomes
    // "/files/shared/…?x=1".
    if (!segments.at(i).isEmpty() && isSecretSegment(segments, i)) segments[i] = kElided;
  }
  // mid(query) still includes the "?".
  return segments.join(QLatin1Char('/')) + (query < 0 ? QString() : path.mid(query));
}

QString request(const QUrl& url) {
  QUrl shown = url.adjusted(QUrl::RemoveUserInfo);
  shown.setPath(route(shown.path()));
  return shown.toString();
}

QString link(const QUrl& url) {
  QUrl shown = url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
  shown.setPath(route(shown.path()));
  QString text = shown.toString();
  // Asks the original URL, since `shown` has already lost its query and fragment.
  if (url.hasQuery()) text += QStringLiteral("?") + kElided;
  if (url.hasFragment()) text += QStringLiteral("#") + kElided;
  return text;
}

}  // namespace app::LogRedaction
