#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

namespace engine {

// Reads a call's arguments map. A key counts as present only when it holds a
// value of the expected kind; a value of another kind reads as missing.
class ChannelArguments {
 public:
  explicit ChannelArguments(const QVariant& arguments);

  bool isMap() const { return isMap_; }
  const QVariantMap& map() const { return map_; }
  bool contains(const QString& key) const { return map_.contains(key); }

  std::optional<QString> string(const QString& key) const;
  std::optional<bool> boolean(const QString& key) const;
  std::optional<qint64> integer(const QString& key) const;
  // Integers are accepted where a floating-point number is expected.
  std::optional<double> number(const QString& key) const;
  std::optional<QVariantMap> map(const QString& key) const;
  std::optional<QVariantList> list(const QString& key) const;
  std::optional<QByteArray> bytes(const QString& key) const;

  static bool isInteger(const QVariant& v);

 private:
  QVariantMap map_;
  bool isMap_ = false;
};

}  // namespace engine
