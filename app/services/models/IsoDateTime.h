#pragma once

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <compare>
#include <optional>

namespace app {

// A point in time with microsecond precision and a UTC-or-local flag, read
// from and written as ISO-8601 text. QDateTime keeps only milliseconds and
// drops the fraction beyond them, which would change "…30.123456Z" on every
// read-write cycle of a cached record.
class IsoDateTime {
 public:
  // The epoch, in UTC.
  IsoDateTime() = default;

  static IsoDateTime now();  // local
  static IsoDateTime fromMicrosecondsSinceEpoch(qint64 microseconds, bool utc);
  static IsoDateTime fromQDateTime(const QDateTime& dateTime);

  // Date ("2024-05-01", "20240501", "+012024-05-01"), optionally followed by
  // "T", "t" or a blank and a time ("10", "10:20", "10:20:30", "102030",
  // with a fraction after "." or ","), optionally followed by "Z" or an
  // offset ("+02", "+02:00", "-0530"). A text with a zone gives a UTC value,
  // one without a local value. Digits beyond microseconds are dropped.
  // Anything else, or a field out of range, gives nothing.
  static std::optional<IsoDateTime> parse(QStringView text);

  qint64 microsecondsSinceEpoch() const { return microseconds_; }
  bool isUtc() const { return utc_; }
  IsoDateTime toUtc() const { return fromMicrosecondsSinceEpoch(microseconds_, true); }
  IsoDateTime toLocal() const { return fromMicrosecondsSinceEpoch(microseconds_, false); }
  QDateTime toQDateTime() const;

  // "2024-05-01T10:20:30.123" plus "456" when the microseconds are not zero,
  // plus "Z" for a UTC value.
  QString toIsoString() const;

  friend bool operator==(const IsoDateTime&, const IsoDateTime&) = default;
  // Orders by instant only.
  friend std::strong_ordering operator<=>(const IsoDateTime& a, const IsoDateTime& b) {
    return a.microseconds_ <=> b.microseconds_;
  }

 private:
  qint64 microseconds_ = 0;
  bool utc_ = true;
};

}  // namespace app
