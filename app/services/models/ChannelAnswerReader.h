#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

namespace app {

// Reads a map the runner answered. A missing or null key reads as none; a
// present value of another kind raises std::invalid_argument naming the key,
// so a changed answer fails loudly instead of reading as a default.
class ChannelAnswerReader {
 public:
  explicit ChannelAnswerReader(const QVariantMap& map) : map_(map) {}

  std::optional<bool> boolean(const QString& key) const;
  std::optional<QString> text(const QString& key) const;
  // Any number; an integer comes back as a double.
  std::optional<double> number(const QString& key) const;
  // Any number, cut to a whole one.
  std::optional<qint64> integer(const QString& key) const;

  // An integer or a floating-point number of any width.
  static bool isNumber(const QVariant& value);

 private:
  const QVariant* present(const QString& key) const;

  const QVariantMap& map_;
};

}  // namespace app
