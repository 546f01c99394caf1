#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

namespace app {

// The arguments of an "/error" page, from the route's argument map or from
// the query of a route name that begins with "/error".
struct ErrorRoute {
  std::optional<int> errorCode;
  std::optional<QString> errorTitle;
  std::optional<QString> errorDescription;

  static ErrorRoute fromArguments(const QVariantMap& arguments);
  // None for a name that does not begin with "/error". "errorCode" counts
  // only as a decimal integer.
  static std::optional<ErrorRoute> fromRouteName(const QString& name);

  friend bool operator==(const ErrorRoute&, const ErrorRoute&) = default;
};

}  // namespace app
