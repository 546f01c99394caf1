/*
 * Holds a file's share with its expiry and permissions, converts it from and to JSON, and compares
 * it field by field.
 */
#pragma once

#include "services/models/IsoDateTime.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace app {

// The public share of a file.
struct ShareDetails {
  QString shareId;
  std::optional<IsoDateTime> expirationDate;
  // No value is not the same as an empty list: the two compare unequal.
  std::optional<QStringList> permissions;

  static ShareDetails fromJson(const QJsonObject& json);
  QJsonObject toJson() const;
  friend bool operator==(const ShareDetails&, const ShareDetails&) = default;
};

}  // namespace app
