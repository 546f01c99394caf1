/*
 * Turns the two ways an error page can be asked for, an argument map or a route name with a query,
 * into the same three optional fields. A code given as text goes through one strict parser on both
 * paths, so a malformed code ends up absent instead of failing the whole route.
 */
#include "features/shell/ErrorRoute.h"

#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

namespace app {

namespace {

// The pattern admits an optional sign and digits, and toInt then refuses what does not fit an int:
// "+4004" gives 4004, while "4004x" and "99999999999" give none.
std::optional<int> decimal(const QString& text) {
  static const QRegularExpression digits(QStringLiteral("^[+-]?[0-9]+$"));
  if (!digits.match(text).hasMatch()) return std::nullopt;
  bool ok = false;
  const int value = text.toInt(&ok);
  if (!ok) return std::nullopt;
  return value;
}

std::optional<QString> text(const QVariant& value) {
  if (!value.isValid() || value.isNull()) return std::nullopt;
  return value.toString();
}

}  // namespace

ErrorRoute ErrorRoute::fromArguments(const QVariantMap& arguments) {
  ErrorRoute route;
  const QVariant code = arguments.value(QStringLiteral("errorCode"));
  if (code.isValid() && !code.isNull()) {
    bool ok = false;
    const int value = code.toInt(&ok);
    // Text is kept out of this branch even when toInt could convert it, so that decimal() alone
    // decides for strings.
    if (ok && code.typeId() != QMetaType::QString) {
      route.errorCode = value;
    } else if (code.typeId() == QMetaType::QString) {
      route.errorCode = decimal(code.toString());
    }
  }
  route.errorTitle = text(arguments.value(QStringLiteral("errorTitle")));
  route.errorDescription = text(arguments.value(QStringLiteral("errorDescription")));
  return route;
}

std::optional<ErrorRoute> ErrorRoute::fromRouteName(const QString& name) {
  if (!name.startsWith(QLatin1String("/error"))) return std::nullopt;
  const QUrlQuery query(QUrl(name).query());
  ErrorRoute route;
  if (query.hasQueryItem(QStringLiteral("errorCode"))) {
    route.errorCode = decimal(query.queryItemValue(QStringLiteral("errorCode"), QUrl::FullyDecoded));
  }
  // A title that is present but empty stays an empty text, which differs from an absent one.
  if (query.hasQueryItem(QStringLiteral("errorTitle"))) {
    route.errorTitle = query.queryItemValue(QStringLiteral("errorTitle"), QUrl::FullyDecoded);
  }
  if (query.hasQueryItem(QStringLiteral("errorDescription"))) {
    route.errorDescription = query.queryItemValue(QStringLiteral("errorDescription"), QUrl::FullyDecoded);
  }
  return route;
}

}  // namespace app
