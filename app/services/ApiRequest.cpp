/*
 * Joins base URL, path and query parameters into the address a request is sent to.
 */
#include "services/ApiRequest.h"

namespace app {

QUrl ApiRequest::uri(const QString& baseUrl) const {
  const bool absolute = path.startsWith(QLatin1String("http://")) || path.startsWith(QLatin1String("https://"));
  QUrl url(absolute ? path : baseUrl + path);
  if (!queryParameters.isEmpty()) {
    QUrlQuery query(url);
    // Added behind the pairs the path already carries, so a query written into the path is kept.
    for (const auto& [key, value] : queryParameters.queryItems(QUrl::FullyDecoded)) query.addQueryItem(key, value);
    url.setQuery(query);
  }
  return url;
}

}  // namespace app
