#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

namespace runner {

// Typed reads of a call's arguments: a key counts only when it holds a value
// of the asked kind, and arguments that are not a map hold no keys.
inline std::optional<QVariant> mapArgument(const QVariant& arguments, const char* key, QMetaType::Type kind) {
  if (arguments.typeId() != QMetaType::QVariantMap) return std::nullopt;
  const QVariant value = arguments.toMap().value(QString::fromLatin1(key));
  if (value.typeId() != kind) return std::nullopt;
  return value;
}

inline std::optional<QString> textArgument(const QVariant& arguments, const char* key) {
  const auto value = mapArgument(arguments, key, QMetaType::QString);
  return value ? std::optional<QString>(value->toString()) : std::nullopt;
}

inline std::optional<bool> boolArgument(const QVariant& arguments, const char* key) {
  const auto value = mapArgument(arguments, key, QMetaType::Bool);
  return value ? std::optional<bool>(value->toBool()) : std::nullopt;
}

// The arguments themselves, when they are a bare Bool.
inline std::optional<bool> bareBool(const QVariant& arguments) {
  if (arguments.typeId() != QMetaType::Bool) return std::nullopt;
  return arguments.toBool();
}

}  // namespace runner
