/*
 * Checks the binary message codec, the method-call envelopes built on it, and the typed argument
 * reader. Most message tests send a QVariant through encode and decode and compare the result,
 * while the refusal tests expect a CodecError from values or byte strings that don't fit the
 * format. Hand-built byte arrays cover messages that encode would not produce, and cut or altered
 * copies of real messages cover damaged input. The argument tests work on a QVariantMap directly,
 * without any bytes.
 */
#include "engine/ChannelArguments.h"
#include "engine/StandardMessageCodec.h"
#include "engine/StandardMethodCodec.h"

#include <QDateTime>
#include <QUrl>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using engine::CodecError;
using engine::StandardMessageCodec;

namespace {

// Shared by the round-trip and the corruption tests. The byte array states its length because its
// first byte is zero, which would otherwise end the literal at once and leave it empty.
QVariantMap nestedMap() {
  QVariantMap inner{{"list", QVariantList{1, QString("two"), QVariantList{3.5, true}}},
                    {"bytes", QByteArray("\x00\x01\x02", 3)}};
  return QVariantMap{{"inner", inner}, {"null", QVariant()}, {"emoji", QString::fromUtf8("é 🎙️")}};
}

struct RoundTrip {
  const char* name;
  QVariant value;
  int expectedType;  // QMetaType id after decoding; 0 = invalid (null)
};

TEST(StandardMessageCodec, RoundTripsEveryValueKind) {
  const std::vector<RoundTrip> cases = {
      {"null", QVariant(), 0},
      {"nullptr", QVariant::fromValue(nullptr), 0},
      {"true", true, QMetaType::Bool},
      {"false", false, QMetaType::Bool},
      {"int32 max", std::numeric_limits<qint32>::max(), QMetaType::Int},
      {"int32 min", std::numeric_limits<qint32>::min(), QMetaType::Int},
      {"2^31 needs 64 bits", qlonglong(1) << 31, QMetaType::LongLong},
      {"-2^63", std::numeric_limits<qlonglong>::min(), QMetaType::LongLong},
      {"small 64-bit value shrinks to 32", qlonglong(42), QMetaType::Int},
      {"double", 3.141592653589793, QMetaType::Double},
      {"negative zero double", -0.0, QMetaType::Double},
      {"ascii text", QString("hello"), QMetaType::QString},
      {"utf8 with emoji", QString::fromUtf8("Grüße 👋🏽 日本"), QMetaType::QString},
      {"empty text", QString(""), QMetaType::QString},
      {"empty bytes", QByteArray(), QMetaType::QByteArray},
      {"large bytes", QByteArray(300000, '\x7f'), QMetaType::QByteArray},
      {"text of 254 bytes (2-byte size)", QString(254, 'a'), QMetaType::QString},
      {"text of 65536 bytes (4-byte size)", QString(65536, 'b'), QMetaType::QString},
      {"empty list", QVariantList(), QMetaType::QVariantList},
      {"empty map", QVariantMap(), QMetaType::QVariantMap},
      {"nested list and map", nestedMap(), QMetaType::QVariantMap},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QVariant decoded = StandardMessageCodec::decode(StandardMessageCodec::encode(c.value));
    // A null decodes to an invalid QVariant, which has no type or value to compare, so the
    // remaining checks are skipped.
    if (c.expectedType == 0) {
      EXPECT_FALSE(decoded.isValid());
      continue;
    }
    // The type needs its own check because QVariant compares numbers by value: a 42 held in 64
    // bits equals a 42 held in 32, so the last comparison alone would miss a wrong width.
    ASSERT_EQ(decoded.metaType().id(), c.expectedType);
    // -0.0 and 0.0 compare equal, so a lost sign shows only in the sign bit.
    if (c.value.metaType().id() == QMetaType::Double) {
      EXPECT_EQ(std::signbit(decoded.toDouble()), std::signbit(c.value.toDouble()));
    }
    EXPECT_EQ(decoded, c.value);
  }
}

TEST(StandardMessageCodec, EncodesHashesAndStringListsAsMapsAndLists) {
  // A QVariantHash has no fixed order, so the result is compared as a QVariantMap, which sorts by
  // key and makes the check independent of the order written.
  QVariantHash hash{{"b", 2}, {"a", 1}};
  EXPECT_EQ(StandardMessageCodec::decode(StandardMessageCodec::encode(hash)),
            QVariant(QVariantMap{{"a", 1}, {"b", 2}}));
  EXPECT_EQ(StandardMessageCodec::decode(StandardMessageCodec::encode(QStringList{"x", "y"})),
            QVariant(QVariantList{"x", "y"}));
}

TEST(StandardMessageCodec, RefusesValuesOutsideTheKinds) {
  struct Case {
    const char* name;
    QVariant value;
    // Text the error must contain: the refused type, or the path to the refused value. For the
    // list {1, url} that is "$[1]", counted from zero.
    const char* mentions;
  };
  const std::vector<Case> cases = {
      {"date", QDateTime::currentDateTimeUtc(), "QDateTime"},
      {"date inside a map", QVariantMap{{"when", QDate(2026, 1, 2)}}, "$.when"},
      {"url inside a list", QVariantList{1, QUrl("http://x")}, "$[1]"},
      {"unsigned above int64", QVariant::fromValue(std::numeric_limits<qulonglong>::max()), "unsigned"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      StandardMessageCodec::encode(c.value);
      // Reached only when encode returns without throwing. The failure isn't fatal, so the
      // remaining cases still run.
      ADD_FAILURE() << "encoded";
    } catch (const CodecError& e) {
      EXPECT_NE(std::string(e.what()).find(c.mentions), std::string::npos) << e.what();
    }
  }
}

TEST(StandardMessageCodec, RefusesNonTextMapKeys) {
  // A map of one entry whose key is the integer 7.
  QByteArray bytes;
  // Built by hand because QVariantMap keys are QStrings, so encode can't produce an integer key.
  // The order is tag, entry count, then key and value.
  bytes.append(char(StandardMessageCodec::Map));
  bytes.append(char(1));
  StandardMessageCodec::writeValue(bytes, 7);
  StandardMessageCodec::writeValue(bytes, QString("v"));
  EXPECT_THROW(StandardMessageCodec::decode(bytes), CodecError);
}

TEST(StandardMessageCodec, RefusesMalformedMessages) {
  // The declared length of 2 is right, so only the text is at fault: 0xC3 opens a two-byte
  // sequence, and 0x28 is not a continuation byte.
  QByteArray badUtf8;
  badUtf8.append(char(StandardMessageCodec::String));
  badUtf8.append(char(2));
  badUtf8.append("\xc3\x28", 2);

  // The count takes the long form, 255 followed by four bytes. Read low byte first they give
  // 0x7fffffff, or 2147483647 entries, yet the message ends there.
  QByteArray hugeList;
  hugeList.append(char(StandardMessageCodec::List));
  hugeList.append(char(255));
  hugeList.append("\xff\xff\xff\x7f", 4);

  // A thousand one-element lists around a single null, 2001 bytes in all. Each count is met, so
  // depth is the only ground for refusing it.
  QByteArray deep;
  for (int i = 0; i < 1000; ++i) {
    deep.append(char(StandardMessageCodec::List));
    deep.append(char(1));
  }
  deep.append(char(StandardMessageCodec::Null));

  // The one- and two-byte messages pass their length explicitly, since a zero byte would otherwise
  // end the literal early.
  const std::vector<std::pair<const char*, QByteArray>> cases = {
      {"empty", QByteArray()},
      {"unknown tag", QByteArray("\x63", 1)},
      {"trailing bytes", QByteArray("\x00\x00", 2)},
      {"invalid utf8", badUtf8},
      {"list count beyond the message", hugeList},
      {"nesting beyond the limit", deep},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    EXPECT_THROW(StandardMessageCodec::decode(bytes), CodecError);
  }
}

// Every proper prefix of a valid message must be refused, never read past.
TEST(StandardMessageCodec, RefusesEveryTruncation) {
  // Mixes kinds so that cuts fall inside tags, sizes, numbers, text and bytes. The 300-byte
  // entries are long enough to need a size of more than one byte.
  const QVariantMap message{{"event", QString("uploadProgress")},
                            {"progress", 0.5},
                            {"partNumber", 3},
                            {"fileId", QString::fromUtf8("f-ü-1")},
                            {"big", qlonglong(1) << 40},
                            {"chunk", QByteArray(300, 'x')},
                            {"list", QVariantList{true, QVariant(), QString(300, 'y')}}};
  const QByteArray full = StandardMessageCodec::encode(message);
  // Runs from the empty prefix to one byte short of the whole.
  for (qsizetype n = 0; n < full.size(); ++n) {
    // A copy of exactly n bytes, so a read past the end would leave the buffer.
    const QByteArray prefix(full.constData(), n);
    EXPECT_THROW(StandardMessageCodec::decode(prefix), CodecError) << "prefix of " << n << " bytes";
  }
  // Shows that the refusals above came from the cuts and not from the message itself.
  EXPECT_EQ(StandardMessageCodec::decode(full), QVariant(message));
}

TEST(StandardMessageCodec, SurvivesCorruptedBytes) {
  const QByteArray full = StandardMessageCodec::encode(nestedMap());
  for (qsizetype i = 0; i < full.size(); ++i) {
    // In a size position 0xff announces a long count, as in hugeList above. Where the byte already
    // has the chosen value, the message stays intact and simply decodes.
    for (char flip : {'\xff', '\x00', '\xfe'}) {
      QByteArray corrupted = full;
      corrupted[i] = flip;
      // Either outcome passes, because a changed byte inside the byte array, for instance, still
      // leaves a valid message. An exception of another type would fail the test.
      try {
        StandardMessageCodec::decode(corrupted);
      } catch (const CodecError&) {
      }
    }
  }
  SUCCEED();
}

TEST(StandardMethodCodec, EnvelopesRoundTrip) {
  const engine::MethodCall call{"startMacRecording", QVariantMap{{"teamId", "t1"}}};
  const auto decodedCall =
      engine::StandardMethodCodec::decodeMethodCall(engine::StandardMethodCodec::encodeMethodCall(call));
  EXPECT_EQ(decodedCall.method, call.method);
  EXPECT_EQ(decodedCall.arguments, call.arguments);

  const auto ok = engine::StandardMethodCodec::decodeEnvelope(
      engine::StandardMethodCodec::encodeSuccessEnvelope(QVariantList{1, 2}));
  EXPECT_TRUE(ok.isSuccess());
  EXPECT_EQ(ok.value, QVariant(QVariantList{1, 2}));

  // The absent message must come back as absent, not as empty text, while code and details survive
  // beside it.
  const auto err = engine::StandardMethodCodec::decodeEnvelope(
      engine::StandardMethodCodec::encodeErrorEnvelope("INVALID_ARGS", std::nullopt, QVariantMap{{"k", 1}}));
  EXPECT_TRUE(err.isError());
  EXPECT_EQ(err.code, "INVALID_ARGS");
  EXPECT_FALSE(err.message.has_value());
  EXPECT_EQ(err.details, QVariant(QVariantMap{{"k", 1}}));

  // An empty reply is a proper answer meaning the method is not implemented, whereas an unknown
  // leading byte is an error.
  EXPECT_TRUE(engine::StandardMethodCodec::decodeEnvelope(QByteArray()).isNotImplemented());
  EXPECT_THROW(engine::StandardMethodCodec::decodeEnvelope(QByteArray("\x05", 1)), CodecError);
  // A lone 5 is a valid message but has no method name, so the failure comes from the method
  // layer.
  EXPECT_THROW(engine::StandardMethodCodec::decodeMethodCall(engine::StandardMessageCodec::encode(5)),
               CodecError);
}

TEST(ChannelArguments, AValueOfAnotherKindCountsAsMissing) {
  const engine::ChannelArguments args(QVariantMap{{"text", QString("a")},
                                                  {"flag", true},
                                                  {"small", 5},
                                                  {"large", qlonglong(1) << 40},
                                                  {"ratio", 0.5},
                                                  {"map", QVariantMap{}},
                                                  {"null", QVariant()}});
  struct Case {
    const char* name;
    // Whether the row's expectation held, worked out while the table is built. Rows that expect a
    // refusal therefore store the negated check.
    bool present;
  };
  // Comparing an empty optional with a number gives false, so the rows using == also fail when the
  // value is missing. Widening goes one way: 5 reads as the number 5.0, but 0.5 does not read as
  // an integer.
  const std::vector<Case> cases = {
      {"text as text", args.string("text").has_value()},
      {"number as text", !args.string("small").has_value()},
      {"null as text", !args.string("null").has_value()},
      {"absent as text", !args.string("nope").has_value()},
      {"bool as bool", args.boolean("flag").has_value()},
      {"integer as bool", !args.boolean("small").has_value()},
      {"text as bool", !args.boolean("text").has_value()},
      {"32-bit integer", args.integer("small") == 5},
      {"64-bit integer", args.integer("large") == (qlonglong(1) << 40)},
      {"double as integer", !args.integer("ratio").has_value()},
      {"integer as number", args.number("small") == 5.0},
      {"text as number", !args.number("text").has_value()},
      {"map as map", args.map("map").has_value()},
      {"text as map", !args.map("text").has_value()},
  };
  for (const auto& c : cases) EXPECT_TRUE(c.present) << c.name;
  EXPECT_FALSE(engine::ChannelArguments(QVariant(QString("not a map"))).isMap());
}

}  // namespace
