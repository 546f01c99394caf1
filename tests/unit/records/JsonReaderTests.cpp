/*
 * Pins down how ISO-8601 text becomes an IsoDateTime and how JsonReader turns JSON values into
 * typed ones or a JsonReadError. The date tests run text through parse, compare the normalised
 * text from toIsoString, then parse that again to show that nothing is lost. The reader tests call
 * typed getters on one prepared object and compare whole error messages, so the wording and the
 * key path are part of what is fixed here. The time zone test changes the process-wide TZ variable
 * and must put it back before anything can end the test early.
 */
#include "RecordTestSupport.h"

#include "services/models/IsoDateTime.h"
#include "services/models/JsonReader.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using app::IsoDateTime;
using app::JsonReadError;
using app::JsonReader;
using records_test::obj;

namespace {

struct DateCase {
  const char* name;
  const char* text;
  const char* written;  // toIsoString of the parsed value; nullptr: unparsable
};

TEST(IsoDateTime, ParsesTheFormsTheServiceSendsExactly) {
  // Input with an offset is normalised to UTC: 10:20:30.5-05:30 becomes 15:50:30.500Z, because the
  // offset is subtracted. The fraction is written with three digits, or with six when there are
  // microseconds below the millisecond. Extra digits are cut, not rounded: .1234567 gives .123456,
  // where rounding would give .123457.
  const std::vector<DateCase> cases = {
      {"microseconds in UTC", "2024-05-01T10:20:30.123456Z", "2024-05-01T10:20:30.123456Z"},
      {"milliseconds in UTC", "2024-05-01T10:20:30.123Z", "2024-05-01T10:20:30.123Z"},
      {"no fraction", "2024-05-01T10:20:30Z", "2024-05-01T10:20:30.000Z"},
      {"lower-case z", "2024-05-01t10:20:30z", "2024-05-01T10:20:30.000Z"},
      {"positive offset", "2024-05-01T10:20:30+02:00", "2024-05-01T08:20:30.000Z"},
      {"negative offset with minutes", "2024-05-01T10:20:30.5-05:30", "2024-05-01T15:50:30.500Z"},
      {"offset without colon", "2024-05-01T10:20:30+0530", "2024-05-01T04:50:30.000Z"},
      {"offset of hours only", "2024-05-01T01:20:30+02", "2024-04-30T23:20:30.000Z"},
      {"fraction and offset", "2024-05-01T10:20:30.000001+01:00", "2024-05-01T09:20:30.000001Z"},
      {"digits beyond microseconds dropped", "2024-05-01T10:20:30.1234567Z", "2024-05-01T10:20:30.123456Z"},
      {"one fraction digit", "2024-05-01T10:20:30.7Z", "2024-05-01T10:20:30.700Z"},
      {"comma fraction and blank separator", "2024-05-01 10:20:30,25Z", "2024-05-01T10:20:30.250Z"},
      {"minutes only", "2024-05-01T10:20Z", "2024-05-01T10:20:00.000Z"},
      {"basic format", "20240501T102030Z", "2024-05-01T10:20:30.000Z"},
      {"leap day", "2024-02-29T00:00:00Z", "2024-02-29T00:00:00.000Z"},
      {"leap day of a 400th year", "2000-02-29T12:00:00Z", "2000-02-29T12:00:00.000Z"},
      {"before the epoch", "1969-12-31T23:59:59.999999Z", "1969-12-31T23:59:59.999999Z"},
      {"six-digit year", "+012024-05-01T00:00:00Z", "+012024-05-01T00:00:00.000Z"},
      {"local time keeps no zone", "2024-05-01T10:20:30", "2024-05-01T10:20:30.000"},
      {"local time with microseconds", "2024-05-01T10:20:30.000250", "2024-05-01T10:20:30.000250"},
      {"date alone is local midnight", "2024-05-01", "2024-05-01T00:00:00.000"},
      {"empty", "", nullptr},
      {"words", "yesterday", nullptr},
      {"slashes", "2024/05/01", nullptr},
      {"month 13", "2024-13-01T00:00:00Z", nullptr},
      {"February 30", "2024-02-30T00:00:00Z", nullptr},
      {"no leap day in 2023", "2023-02-29T00:00:00Z", nullptr},
      {"no leap day in 1900", "1900-02-29T00:00:00Z", nullptr},
      {"hour 25", "2024-05-01T25:00:00Z", nullptr},
      {"minute 60", "2024-05-01T10:60:00Z", nullptr},
      {"second 60", "2024-05-01T10:20:60Z", nullptr},
      {"separator without time", "2024-05-01T", nullptr},
      {"dot without fraction", "2024-05-01T10:20:30.Z", nullptr},
      {"one-digit offset", "2024-05-01T10:20:30+2", nullptr},
      {"offset hour 24", "2024-05-01T10:20:30+24:00", nullptr},
      {"trailing text", "2024-05-01T10:20:30Zjunk", nullptr},
      {"leading blank", " 2024-05-01T10:20:30Z", nullptr},
      {"full-width digits", "\xef\xbc\x92\xef\xbc\x90\xef\xbc\x92\xef\xbc\x94-05-01", nullptr},
      {"year past the supported range", "+300000-01-01T00:00:00Z", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto parsed = IsoDateTime::parse(QString::fromUtf8(c.text));
    // Must come before the comparisons below, which read both the parsed value and the expected
    // text.
    if (!c.written) {
      EXPECT_FALSE(parsed.has_value());
      continue;
    }
    // A fatal check, since the next lines dereference the optional. It ends the whole test, so
    // later rows do not run after such a failure.
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->toIsoString().toStdString(), c.written);
    // Input with a numeric offset counts as UTC too, because its expected text ends in Z. Only
    // text without any zone stays local.
    EXPECT_EQ(parsed->isUtc(), QString::fromUtf8(c.written).endsWith(QLatin1Char('Z')));
    // What is written reads back as the same value.
    EXPECT_EQ(IsoDateTime::parse(parsed->toIsoString()), parsed);
  }
}

TEST(IsoDateTime, KeepsTheInstantAcrossZonesAndQDateTime) {
  const auto utc = *IsoDateTime::parse(u"2024-05-01T10:20:30.123456Z");
  EXPECT_EQ(utc.microsecondsSinceEpoch(), 1714558830123456);
  // Equality compares the normalised value, so 12:20 at +02:00 equals 10:20 in UTC.
  EXPECT_EQ(*IsoDateTime::parse(u"2024-05-01T12:20:30.123456+02:00"), utc);
  EXPECT_FALSE(utc.toLocal().isUtc());
  EXPECT_EQ(utc.toLocal().microsecondsSinceEpoch(), utc.microsecondsSinceEpoch());
  EXPECT_NE(utc.toLocal(), utc);  // same instant, other zone: another value
  EXPECT_EQ(utc.toQDateTime().toMSecsSinceEpoch(), 1714558830123);
  // QDateTime holds milliseconds, so the trip through it drops the last 456 microseconds:
  // ...830123456 comes back as ...830123000.
  EXPECT_EQ(IsoDateTime::fromQDateTime(utc.toQDateTime()).microsecondsSinceEpoch(), 1714558830123000);
  const auto local = *IsoDateTime::parse(u"2024-05-01T10:20:30");
  EXPECT_EQ(local.toQDateTime(), QDateTime(QDate(2024, 5, 1), QTime(10, 20, 30)));
}

TEST(IsoDateTime, LocalTimesFollowTheLocalZone) {
  // qgetenv gives a null array when the variable is unset and an empty one when it is set to
  // nothing. The restore below needs that difference.
  const QByteArray savedTz = qgetenv("TZ");
  qputenv("TZ", "America/New_York");
  const auto winter = IsoDateTime::parse(u"2024-01-15T12:00:00");
  // 02:30 does not exist on this day in New York, so parse must return no value instead of
  // shifting the time.
  const auto gap = IsoDateTime::parse(u"2024-03-10T02:30:00");  // clocks jump from 2:00 to 3:00
  const auto summer = IsoDateTime::parse(u"2024-07-15T12:00:00.000001");
  // Restored before the first fatal check, which could otherwise leave New York set for later
  // tests. The toUtc calls below therefore run in the restored zone, and their results hold only
  // if the instant was fixed while parsing.
  savedTz.isNull() ? qunsetenv("TZ") : qputenv("TZ", savedTz);
  ASSERT_TRUE(winter && summer);
  // Noon in January is five hours behind UTC, giving 17:00. In July daylight saving makes it four,
  // giving 16:00.
  EXPECT_EQ(winter->toUtc().toIsoString(), "2024-01-15T17:00:00.000Z");
  EXPECT_EQ(summer->toUtc().toIsoString(), "2024-07-15T16:00:00.000001Z");
  EXPECT_FALSE(gap.has_value());
}

TEST(JsonReader, NamesTheKeyAndWhatWasWrong) {
  struct Case {
    const char* name;
    // The generic lambdas in the table receive the one shared const reader, so no row can affect
    // the next.
    std::function<void(const JsonReader&)> read;
    const char* message;  // nullptr: reads
  };
  // The value of "max" is the largest qint64, which a double cannot hold exactly, so reading it
  // correctly shows that integers do not pass through double. The value of "big" is a whole number
  // but lies beyond that range.
  const JsonReader r(obj(R"({"t": "x", "n": 12, "f": 1.5, "b": true, "o": {}, "a": [], "z": null,
                             "big": 1e20, "max": 9223372036854775807, "d": "2024-05-01T10:20:30Z", "bad": "soon"})"));
  // An absent or null key takes the default, while a value of the wrong type fails even through
  // the optional getters. Integers are accepted where a number is wanted, but 1.5 is refused where
  // an integer is wanted.
  const std::vector<Case> cases = {
      {"text given a number", [](auto& r) { r.text("n"); }, "n: expected text, got the integer 12"},
      {"number given text", [](auto& r) { r.number("t"); }, "t: expected a number, got text"},
      {"integer given a fraction", [](auto& r) { r.integer("f"); }, "f: expected an integer, got the number 1.5"},
      {"integer too large", [](auto& r) { r.integer("big"); }, "big: integer 1e+20 is out of range"},
      {"largest integer", [](auto& r) { EXPECT_EQ(r.integer("max"), std::numeric_limits<qint64>::max()); }, nullptr},
      {"integer given a boolean", [](auto& r) { r.optionalInteger("b"); }, "b: expected an integer, got a boolean"},
      {"boolean given text", [](auto& r) { r.boolean("t"); }, "t: expected a boolean, got text"},
      {"object given a list", [](auto& r) { r.object("a"); }, "a: expected an object, got a list"},
      {"list given an object", [](auto& r) { r.array("o"); }, "o: expected a list, got an object"},
      {"required text null", [](auto& r) { r.requiredText("z"); }, "z: required text is missing"},
      {"required object absent", [](auto& r) { r.requiredObject("nope"); }, "nope: required object is missing"},
      {"unparsable date", [](auto& r) { r.dateTime("bad"); }, "bad: \"soon\" is not an ISO-8601 date-time"},
      {"date given a number", [](auto& r) { r.optionalDateTime("n"); }, "n: expected text, got the integer 12"},
      {"null takes the default", [](auto& r) { EXPECT_EQ(r.text("z", "dflt"), "dflt"); }, nullptr},
      {"absent takes the default", [](auto& r) { EXPECT_EQ(r.integer("nope", 7), 7); }, nullptr},
      {"integer number as fractional", [](auto& r) { EXPECT_EQ(r.number("n"), 12.0); }, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.read(r);
      // Reached only when nothing was thrown, so a row that expects a message fails here.
      EXPECT_EQ(c.message, nullptr) << "read did not fail";
    } catch (const JsonReadError& e) {
      // Stops before the comparisons below would use a null message, and prints the unexpected
      // error.
      ASSERT_NE(c.message, nullptr) << e.message().toStdString();
      EXPECT_EQ(e.message().toStdString(), c.message);
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST(JsonReader, NestedErrorsCarryTheWholePath) {
  const JsonReadError leaf("createdAt", "bad");
  // Each call to under puts one segment in front, from the innermost outwards: createdAt,
  // [2].createdAt, children[2].createdAt and so on. A dot is placed before a name but not before
  // an index.
  EXPECT_EQ(leaf.under("[2]").under("children").under("[0]").under("folders").path(),
            "folders[0].children[2].createdAt");
  // An empty path adds no separator, so the result is teams[3] with no trailing dot.
  EXPECT_EQ(JsonReadError("", "expected an object").under("[3]").under("teams").message(),
            "teams[3]: expected an object");
}

TEST(JsonReader, TextFormsOfValues) {
  const JsonReader r(obj(R"({"v": ["a", 1, 2.5, true, null, [1, "x"], {"k": 2}, -0.1, 1e21]})"));
  const QStringList forms = r.optionalTextFormList("v").value();
  // Nested lists and objects become compact JSON and null becomes the word null, so no element is
  // dropped. The extra parentheses keep the commas of the braced list from splitting the macro's
  // arguments.
  EXPECT_EQ(forms, (QStringList{"a", "1", "2.5", "true", "null", R"([1,"x"])", R"({"k":2})", "-0.1", "1e+21"}));
}

}  // namespace
