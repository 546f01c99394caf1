#pragma once

#include <QString>
#include <QUrlQuery>

#include <optional>

namespace app {

// The decoded value of a query item; none when it is absent or empty.
std::optional<QString> nonEmptyQueryItem(const QUrlQuery& query, const QString& name);

}  // namespace app
