#pragma once

#include <QString>

namespace app {

// One id as a single percent-encoded path segment. Ids reach the routes from
// outside (deep links, shared links, the service's own answers), so none may
// add a segment or a query. "", "." and ".." cannot be a segment at all: URL
// handling resolves or drops them and the request would reach another route,
// so they raise std::invalid_argument.
QString pathSegment(const QString& value);

}  // namespace app
