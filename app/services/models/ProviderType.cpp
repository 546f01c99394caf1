/*
 * Maps storage providers to and from their wire strings by searching one shared table. Unknown
 * text becomes s3, so writing it back gives "S3" and not the text that was read.
 */
#include "services/models/ProviderType.h"

#include <array>
#include <utility>

namespace app {
namespace {

// Whole strings are compared, so "S3" does not catch "S3:team" and the row order is free.
const std::array<std::pair<ProviderType, const char*>, 6> kWireStrings = {{
    {ProviderType::s3, "S3"},
    {ProviderType::s3Plugin, "S3:plugin"},
    {ProviderType::s3Request, "S3:request"},
    {ProviderType::idb, "IDB"},
    {ProviderType::staticProvider, "static"},
    {ProviderType::s3Team, "S3:team"},
}};

}  // namespace

ProviderType providerTypeFromString(const QString& text) {
  for (const auto& [value, wire] : kWireStrings)
    if (text == QLatin1String(wire)) return value;
  return ProviderType::s3;
}

QString wireString(ProviderType provider) {
  for (const auto& [value, wire] : kWireStrings)
    if (value == provider) return QString::fromLatin1(wire);
  return QStringLiteral("S3");
}

}  // namespace app
