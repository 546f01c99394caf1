#pragma once

#include <QString>
#include <QUrl>

namespace app {

// Forms of routes and links fit for a log line. A clone-share token and a
// public share id are capabilities: whoever reads them can import or open
// the recording. A query may carry a passcode or a signature.
namespace LogRedaction {

// The placeholder for what was left out.
inline const QString kElided = QStringLiteral("…");

// A service route with the segment after "clone-share" and "files/shared"
// replaced by the placeholder: "/clone-share/…". The route's own query
// (the app's parameters) stays.
QString route(const QString& path);
// A request's address: its route as above, without user info.
QString request(const QUrl& url);
// A link without user info, query and fragment (each marked with the
// placeholder when there was one): "https://meet.example/j/123?…".
QString link(const QUrl& url);

}  // namespace LogRedaction

}  // namespace app
