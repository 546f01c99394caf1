/*
 * Reads typed values out of a variant map without converting between kinds. Each getter asks
 * present() first, returns none for a missing or null key, and only then checks the stored type.
 */
#include "services/models/ChannelAnswerReader.h"

#include <stdexcept>

namespace app {
namespace {

[[noreturn]] void wrongType(const QString& key, const char* expected) {
  // For a key "size" the text is "size: number expected".
  throw std::invalid_argument(QStringLiteral("%1: %2 expected").arg(key, QString::fromLatin1(expected)).toStdString());
}

}  // namespace

bool ChannelAnswerReader::isNumber(const QVariant& value) {
  // Tests the stored type, not whether it converts: the text "12" and a bool are not numbers.
  switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
      return true;
    default:
      return false;
  }
}

const QVariant* ChannelAnswerReader::present(const QString& key) const {
  const auto it = map_.constFind(key);
  if (it == map_.constEnd() || !it->isValid() || it->isNull()) return nullptr;
  // Points into the caller's map, which must outlive the reader and stay unchanged while the
  // pointer is used.
  return &*it;
}

std::optional<bool> ChannelAnswerReader::boolean(const QString& key) const {
  const QVariant* value = present(key);
  if (!value) return std::nullopt;
  if (value->typeId() != QMetaType::Bool) wrongType(key, "bool");
  return value->toBool();
}

std::optional<QString> ChannelAnswerReader::text(const QString& key) const {
  const QVariant* value = present(key);
  if (!value) return std::nullopt;
  if (value->typeId() != QMetaType::QString) wrongType(key, "text");
  return value->toString();
}

std::optional<double> ChannelAnswerReader::number(const QString& key) const {
  const QVariant* value = present(key);
  if (!value) return std::nullopt;
  if (!isNumber(*value)) wrongType(key, "number");
  return value->toDouble();
}

std::optional<qint64> ChannelAnswerReader::integer(const QString& key) const {
  const std::optional<double> value = number(key);
  if (!value) return std::nullopt;
  // Cuts toward zero: 3.9 gives 3 and -3.9 gives -3.
  return qint64(*value);
}

}  // namespace app
