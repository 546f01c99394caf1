/*
 * Gives typed access to the arguments of a channel call without converting between kinds. The
 * constructor keeps the value only if it is a map; otherwise the map stays empty and every typed
 * getter returns nullopt, with isMap() telling the two cases apart. Each getter compares the
 * stored type before it reads the value.
 */
#include "engine/ChannelArguments.h"

namespace engine {

ChannelArguments::ChannelArguments(const QVariant& arguments) {
  if (arguments.metaType().id() == QMetaType::QVariantMap) {
    map_ = arguments.toMap();
    isMap_ = true;
  }
}

// Only the signed 32-bit and 64-bit types count, so a bool or an unsigned value is not an integer
// here.
bool ChannelArguments::isInteger(const QVariant& v) {
  const int id = v.metaType().id();
  return id == QMetaType::Int || id == QMetaType::LongLong;
}

std::optional<QString> ChannelArguments::string(const QString& key) const {
  // A missing key yields an invalid QVariant, whose type fails the test below, so absence needs no
  // separate check.
  const QVariant v = map_.value(key);
  if (v.metaType().id() != QMetaType::QString) return std::nullopt;
  return v.toString();
}

std::optional<bool> ChannelArguments::boolean(const QString& key) const {
  const QVariant v = map_.value(key);
  if (v.metaType().id() != QMetaType::Bool) return std::nullopt;
  return v.toBool();
}

std::optional<qint64> ChannelArguments::integer(const QString& key) const {
  const QVariant v = map_.value(key);
  if (!isInteger(v)) return std::nullopt;
  return v.toLongLong();
}

std::optional<double> ChannelArguments::number(const QString& key) const {
  const QVariant v = map_.value(key);
  // The widening goes one way: an integer 3 reads as 3.0 here, but a double 3.0 is missing to
  // integer().
  if (v.metaType().id() == QMetaType::Double || isInteger(v)) return v.toDouble();
  return std::nullopt;
}

std::optional<QVariantMap> ChannelArguments::map(const QString& key) const {
  const QVariant v = map_.value(key);
  if (v.metaType().id() != QMetaType::QVariantMap) return std::nullopt;
  return v.toMap();
}

std::optional<QVariantList> ChannelArguments::list(const QString& key) const {
  const QVariant v = map_.value(key);
  if (v.metaType().id() != QMetaType::QVariantList) return std::nullopt;
  return v.toList();
}

std::optional<QByteArray> ChannelArguments::bytes(const QString& key) const {
  const QVariant v = map_.value(key);
  if (v.metaType().id() != QMetaType::QByteArray) return std::nullopt;
  return v.toByteArray();
}

}  // namespace engine
