/*
 * Holds an instant as microseconds since the epoch plus a flag saying whether it is shown in UTC
 * or local time. Parsing and formatting each have two paths: UTC uses the calendar arithmetic
 * here, local time goes through QDateTime for the zone rules. QDateTime keeps only milliseconds,
 * so both paths carry the microseconds separately. An offset in the text is applied and then
 * forgotten, leaving a UTC value.
 */
#include "services/models/IsoDateTime.h"

#include <QDate>
#include <QTime>
#include <QTimeZone>

#include <chrono>
#include <cstdlib>

namespace app {
namespace {

constexpr qint64 kMicrosPerSecond = 1000000;
constexpr qint64 kMicrosPerDay = 86400 * kMicrosPerSecond;
// Keeps every accepted date within qint64 microseconds of the epoch.
constexpr int kMaxAbsYear = 275000;

// C++ division rounds toward zero, which would put instants before 1970 in the wrong unit. Here
// floorDiv(-1, 1000) is -1, leaving a remainder of 999 and not -1.
qint64 floorDiv(qint64 a, qint64 b) {
  qint64 q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Only ASCII digits: QChar::isDigit also takes other scripts' digits.
bool isAsciiDigit(QChar c) { return c.unicode() >= '0' && c.unicode() <= '9'; }

// A cursor over the text that reads fixed runs of digits.
class Scanner {
 public:
  // Only a view is kept, so the text must outlive the scanner.
  explicit Scanner(QStringView text) : text_(text) {}
  bool atEnd() const { return pos_ >= text_.size(); }
  QChar peek() const { return atEnd() ? QChar() : text_[pos_]; }
  bool accept(QChar c) {
    if (peek() != c) return false;
    ++pos_;
    return true;
  }
  // All or nothing: on failure neither the position nor *out changes.
  bool digits(int count, int* out) {
    int value = 0;
    for (int i = 0; i < count; ++i) {
      if (pos_ + i >= text_.size() || !isAsciiDigit(text_[pos_ + i])) return false;
      value = value * 10 + (text_[pos_ + i].unicode() - '0');
    }
    pos_ += count;
    *out = value;
    return true;
  }
  bool isDigitNext() const { return !atEnd() && isAsciiDigit(peek()); }

 private:
  QStringView text_;
  qsizetype pos_ = 0;
};

// Proleptic Gregorian calendar with ISO year numbering (year 0 is 1 BC),
// after H. Hinnant's days_from_civil; QDate has no year 0.
qint64 daysFromCivil(qint64 y, int m, int d) {
  // January and February count as the end of the previous year, which puts the leap day last. For
  // 1970-01-01, y becomes 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 -
  // 719468 is 0.
  y -= m <= 2;
  const qint64 era = floorDiv(y, 400);
  const qint64 yoe = y - era * 400;
  const qint64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// Inverse of daysFromCivil. Day 0 gives era 4, doe 135080, yoe 369, doy 306 and mp 10, hence month
// 1, day 1 and year 1969 + 1.
void civilFromDays(qint64 z, qint64* year, int* month, int* day) {
  z += 719468;
  const qint64 era = floorDiv(z, 146097);
  const qint64 doe = z - era * 146097;
  const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const qint64 mp = (5 * doy + 2) / 153;
  *day = int(doy - (153 * mp + 2) / 5 + 1);
  *month = int(mp < 10 ? mp + 3 : mp - 9);
  *year = yoe + era * 400 + (*month <= 2);
}

bool isValidDate(int y, int m, int d) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m < 1 || m > 12 || d < 1) return false;
  // Works for year 0 and negative years too, because the remainder of an exact multiple is 0
  // whatever the sign.
  const bool leap = y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
  return d <= kDays[m - 1] + (m == 2 && leap ? 1 : 0);
}

// QDate counts 1 BC as -1.
int toQtYear(int isoYear) { return isoYear <= 0 ? isoYear - 1 : isoYear; }
int fromQtYear(int qtYear) { return qtYear < 0 ? qtYear + 1 : qtYear; }

// Expects a value that is not negative: -5 at width 3 would become "0-5".
QString pad(qint64 value, int width) { return QString::number(value).rightJustified(width, QLatin1Char('0')); }

}  // namespace

IsoDateTime IsoDateTime::now() {
  using namespace std::chrono;
  const auto us = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
  return fromMicrosecondsSinceEpoch(us, false);
}

IsoDateTime IsoDateTime::fromMicrosecondsSinceEpoch(qint64 microseconds, bool utc) {
  IsoDateTime t;
  t.microseconds_ = microseconds;
  t.utc_ = utc;
  return t;
}

IsoDateTime IsoDateTime::fromQDateTime(const QDateTime& dateTime) {
  // Any time that is not local, including one with a fixed offset, becomes a UTC value for the
  // same instant.
  return fromMicrosecondsSinceEpoch(dateTime.toMSecsSinceEpoch() * 1000, dateTime.timeSpec() != Qt::LocalTime);
}

QDateTime IsoDateTime::toQDateTime() const {
  // Rounds down, so one microsecond before the epoch becomes -1 ms and not 0.
  const qint64 ms = floorDiv(microseconds_, 1000);
  return utc_ ? QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()) : QDateTime::fromMSecsSinceEpoch(ms);
}

// Gives nullopt for anything it cannot read to the end. A date alone is midnight local time.
std::optional<IsoDateTime> IsoDateTime::parse(QStringView text) {
  Scanner s(text);
  int year = 0, month = 0, day = 0;
  // A signed year must have exactly six digits, an unsigned one exactly four.
  if (s.peek() == QLatin1Char('+') || s.peek() == QLatin1Char('-')) {
    const bool negative = s.peek() == QLatin1Char('-');
    s.accept(s.peek());
    if (!s.digits(6, &year)) return std::nullopt;
    if (negative) year = -year;
  } else if (!s.digits(4, &year)) {
    return std::nullopt;
  }
  // The first dash decides the form: "2024-01-15" and "20240115" are read, "2024-0115" is refused.
  const bool extendedDate = s.accept(QLatin1Char('-'));
  if (!s.digits(2, &month)) return std::nullopt;
  if (extendedDate && !s.accept(QLatin1Char('-'))) return std::nullopt;
  if (!s.digits(2, &day)) return std::nullopt;
  if (std::abs(year) > kMaxAbsYear || !isValidDate(year, month, day)) return std::nullopt;

  int hour = 0, minute = 0, second = 0;
  qint64 fraction = 0;  // microseconds
  bool hasZone = false;
  int offsetMinutes = 0;
  if (!s.atEnd()) {
    if (!s.accept(QLatin1Char('T')) && !s.accept(QLatin1Char('t')) && !s.accept(QLatin1Char(' ')))
      return std::nullopt;
    if (!s.digits(2, &hour)) return std::nullopt;
    s.accept(QLatin1Char(':'));
    // Minutes and seconds may be left out and stay 0: "T10" is 10:00:00.
    if (s.isDigitNext()) {
      if (!s.digits(2, &minute)) return std::nullopt;
      s.accept(QLatin1Char(':'));
      if (s.isDigitNext()) {
        if (!s.digits(2, &second)) return std::nullopt;
        if (s.accept(QLatin1Char('.')) || s.accept(QLatin1Char(','))) {
          if (!s.isDigitNext()) return std::nullopt;
          // Weight of the first fraction digit in microseconds: ".5" gives 500000. After six
          // digits the scale is 0, so ".1234567" is cut to 123456 without overflow.
          qint64 scale = 100000;
          int digit = 0;
          while (s.isDigitNext()) {
            s.digits(1, &digit);
            fraction += digit * scale;
            scale /= 10;
          }
        }
      }
    }
    // Refuses both 24:00 and a leap second written as 60.
    if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
    s.accept(QLatin1Char(' '));
    if (s.accept(QLatin1Char('Z')) || s.accept(QLatin1Char('z'))) {
      hasZone = true;
    } else if (s.peek() == QLatin1Char('+') || s.peek() == QLatin1Char('-')) {
      const int sign = s.peek() == QLatin1Char('-') ? -1 : 1;
      s.accept(s.peek());
      int offsetHours = 0, offsetMins = 0;
      if (!s.digits(2, &offsetHours)) return std::nullopt;
      s.accept(QLatin1Char(':'));
      if (s.isDigitNext() && !s.digits(2, &offsetMins)) return std::nullopt;
      if (offsetHours > 23 || offsetMins > 59) return std::nullopt;
      hasZone = true;
      // The sign covers hours and minutes together: "-03:30" is -210.
      offsetMinutes = sign * (offsetHours * 60 + offsetMins);
    }
    if (!s.atEnd()) return std::nullopt;
  }

  if (hasZone) {
    const qint64 days = daysFromCivil(year, month, day);
    // Subtracting the offset gives UTC: 1970-01-01T02:00+02:00 is 120 - 120 minutes, so 0 seconds.
    const qint64 seconds = ((days * 24 + hour) * 60 + minute - offsetMinutes) * 60 + second;
    return fromMicrosecondsSinceEpoch(seconds * kMicrosPerSecond + fraction, true);
  }
  const QDateTime local(QDate(toQtYear(year), month, day), QTime(hour, minute, second), Qt::LocalTime);
  // A wall-clock time that the local zone skips (a daylight-saving gap)
  // names no instant.
  if (!local.isValid()) return std::nullopt;
  // QTime was given whole seconds, so the fraction is added only here, at full precision.
  return fromMicrosecondsSinceEpoch(local.toMSecsSinceEpoch() * 1000 + fraction, false);
}

QString IsoDateTime::toIsoString() const {
  qint64 year = 0;
  int month = 0, day = 0;
  QTime time;
  if (utc_) {
    const qint64 days = floorDiv(microseconds_, kMicrosPerDay);
    civilFromDays(days, &year, &month, &day);
    // Flooring the days keeps the time of day from going negative. At -1 microsecond, days is -1
    // and the time 23:59:59.999, with the last 999 microseconds taken from micros below.
    time = QTime::fromMSecsSinceStartOfDay(int((microseconds_ - days * kMicrosPerDay) / 1000));
  } else {
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(floorDiv(microseconds_, 1000));
    year = fromQtYear(local.date().year());
    month = local.date().month();
    day = local.date().day();
    time = local.time();
  }
  const qint64 micros = microseconds_ - floorDiv(microseconds_, 1000) * 1000;
  QString out;
  out.reserve(32);
  // Years outside 0 to 9999 get a sign and six digits, the form parse requires for them.
  if (year >= 0 && year <= 9999)
    out += pad(year, 4);
  else
    out += (year < 0 ? QLatin1Char('-') : QLatin1Char('+')) + pad(std::abs(year), 6);
  out += QLatin1Char('-') + pad(month, 2) + QLatin1Char('-') + pad(day, 2) + QLatin1Char('T') +
         pad(time.hour(), 2) + QLatin1Char(':') + pad(time.minute(), 2) + QLatin1Char(':') + pad(time.second(), 2) +
         QLatin1Char('.') + pad(time.msec(), 3);
  // The fraction has three digits, or six when there are microseconds to keep.
  if (micros != 0) out += pad(micros, 3);
  // Local times carry no zone mark, which makes parse read them back as local.
  if (utc_) out += QLatin1Char('Z');
  return out;
}

}  // namespace app
