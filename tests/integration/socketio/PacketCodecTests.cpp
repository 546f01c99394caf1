/*
 * Tests the text formats of the connection layer by layer, without a socket. EnginePacket splits
 * off the outer type digit, EngineHandshake reads the JSON of the open packet, and SocketPacket
 * reads what an Engine.IO message carries. Tables pair accepted texts with the expected value and
 * list texts that must be refused; accepted packets are also encoded again to check both
 * directions.
 */
#include "protocols/socketio/EngineHandshake.h"
#include "protocols/socketio/EnginePacket.h"
#include "protocols/socketio/SocketPacket.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <vector>

using socketio::EngineHandshake;
using socketio::EnginePacket;
using socketio::SocketPacket;

namespace {

// QJsonDocument holds only an object or an array at the top, so the text is wrapped in an array
// and taken out again, which lets a bare string through. Invalid text gives Undefined, the same
// value as `none` below, so a typo in a table can look like absent data.
QJsonValue json(const char* text) {
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray("[") + text + "]");
  return doc.array().first();
}

TEST(EnginePacket, DecodesEveryTypeAndRefusesTheRest) {
  struct Case {
    const char* name;
    QString text;
    std::optional<EnginePacket> expected;
  };
  using T = EnginePacket::Type;
  // Only the first character is the type here. In `42["x"]` the 4 means message, and the 2 stays
  // in the data for SocketPacket to read.
  const std::vector<Case> cases = {
      {"open", R"(0{"sid":"a"})", EnginePacket{T::Open, R"({"sid":"a"})"}},
      {"close", "1", EnginePacket{T::Close, ""}},
      {"ping", "2", EnginePacket{T::Ping, ""}},
      {"probe ping keeps its data", "2probe", EnginePacket{T::Ping, "probe"}},
      {"message", "42[\"x\"]", EnginePacket{T::Message, "2[\"x\"]"}},
      {"noop", "6", EnginePacket{T::Noop, ""}},
      {"empty", "", std::nullopt},
      {"type 7", "7", std::nullopt},
      {"letter", "x2", std::nullopt},
      {"binary marker of the polling transport", "b4AAE=", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EnginePacket::decode(c.text), c.expected);
    if (c.expected) {
      EXPECT_EQ(c.expected->encode(), c.text);
    }
  }
}

TEST(EngineHandshake, ReadsSidAndPingTimesAndRefusesBrokenOpenPackets) {
  // The input is the open packet's data without its leading 0. Keys that are not checked here,
  // such as `upgrades`, must not get in the way.
  const auto good = EngineHandshake::parse(
      uR"({"sid":"lv_VI97HAXpY6yYWAAAC","upgrades":[],"pingInterval":25000,"pingTimeout":20000,"maxPayload":1000000})");
  ASSERT_TRUE(good);
  EXPECT_EQ(good->sid, "lv_VI97HAXpY6yYWAAAC");
  EXPECT_EQ(good->pingInterval.count(), 25000);
  EXPECT_EQ(good->pingTimeout.count(), 20000);

  struct Case {
    const char* name;
    QString json;
  };
  // From "no sid" on, a row spoils one field and leaves the others valid, so a refusal can be put
  // down to that field. 1e300 is a whole number as a double but fits no integer type, so the range
  // has to be checked before converting.
  const std::vector<Case> refused = {
      {"not JSON", "{sid:"},
      {"array", R"([{"sid":"a"}])"},
      {"no sid", R"({"pingInterval":1,"pingTimeout":1})"},
      {"empty sid", R"({"sid":"","pingInterval":1,"pingTimeout":1})"},
      {"numeric sid", R"({"sid":5,"pingInterval":1,"pingTimeout":1})"},
      {"no ping interval", R"({"sid":"a","pingTimeout":1})"},
      {"zero ping interval", R"({"sid":"a","pingInterval":0,"pingTimeout":1})"},
      {"negative ping timeout", R"({"sid":"a","pingInterval":1,"pingTimeout":-5})"},
      {"fractional ping time", R"({"sid":"a","pingInterval":1.5,"pingTimeout":1})"},
      {"ping time as text", R"({"sid":"a","pingInterval":"25000","pingTimeout":1})"},
      {"ping time past 2^31 ms", R"({"sid":"a","pingInterval":1e300,"pingTimeout":1})"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(EngineHandshake::parse(c.json));
  }
}

TEST(SocketPacket, DecodesWellFormedPacketsAndEncodesThemBack) {
  struct Case {
    const char* name;
    QString text;
    SocketPacket expected;
  };
  using T = SocketPacket::Type;
  // Undefined stands for a packet with no data at all, which differs from a JSON null.
  const QJsonValue none(QJsonValue::Undefined);
  // Fields are type, namespace, ack id, data and attachment count. `212["update"]` is type 2 with
  // ack id 12, while `62-/admin,9[...]` is type 6 with two attachments, namespace /admin and ack
  // id 9. That last row holds a single placeholder, so the count is taken as written and not
  // compared with the data.
  const std::vector<Case> cases = {
      {"connect without auth", "0", {T::Connect, "/", {}, none}},
      {"connect with auth", R"(0{"token":"demo-token"})", {T::Connect, "/", {}, json(R"({"token":"demo-token"})")}},
      {"connect to a namespace", R"(0/admin,{"token":"t"})", {T::Connect, "/admin", {}, json(R"({"token":"t"})")}},
      {"connect ack", R"(0{"sid":"abc"})", {T::Connect, "/", {}, json(R"({"sid":"abc"})")}},
      {"disconnect", "1", {T::Disconnect, "/", {}, none}},
      {"disconnect of a namespace", "1/admin,", {T::Disconnect, "/admin", {}, none}},
      {"event", R"(2["update",{"type":"file"}])", {T::Event, "/", {}, json(R"(["update",{"type":"file"}])")}},
      {"event with several arguments", R"(2["x",1,null,"y"])", {T::Event, "/", {}, json(R"(["x",1,null,"y"])")}},
      {"event asking for an ack", R"(212["update"])", {T::Event, "/", 12, json(R"(["update"])")}},
      {"event in a namespace with ack", R"(2/admin,7["x"])", {T::Event, "/admin", 7, json(R"(["x"])")}},
      {"event with non-ASCII text", QString::fromUtf8("2[\"update\",{\"name\":\"Réunion 🎙\"}]"),
       {T::Event, "/", {}, json("[\"update\",{\"name\":\"R\\u00e9union \\ud83c\\udf99\"}]")}},
      {"ack", R"(35["ok"])", {T::Ack, "/", 5, json(R"(["ok"])")}},
      {"empty ack", "35[]", {T::Ack, "/", 5, json("[]")}},
      {"connect error", R"(4{"message":"unauthorized"})", {T::ConnectError, "/", {}, json(R"({"message":"unauthorized"})")}},
      {"connect error as text (v4 servers)", R"(4"unauthorized")", {T::ConnectError, "/", {}, json(R"("unauthorized")")}},
      {"binary event header", R"(51-["x",{"_placeholder":true,"num":0}])",
       {T::BinaryEvent, "/", {}, json(R"(["x",{"_placeholder":true,"num":0}])"), 1}},
      {"binary ack header", R"(62-/admin,9[{"_placeholder":true,"num":0}])",
       {T::BinaryAck, "/admin", 9, json(R"([{"_placeholder":true,"num":0}])"), 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QString why;
    const auto decoded = SocketPacket::decode(c.text, &why);
    ASSERT_TRUE(decoded) << qPrintable(why);
    EXPECT_EQ(*decoded, c.expected);
    // The round trip compares packets, not text, because the same JSON can be spelled in several
    // ways, for example with escaped or plain non-ASCII characters.
    EXPECT_EQ(SocketPacket::decode(c.expected.encode()), c.expected);
  }
}

TEST(SocketPacket, EncodesWhatTheClientSendsExactly) {
  using T = SocketPacket::Type;
  // The root namespace is left out of the text, whereas any other is written and closed with a
  // comma, as in the /admin line below.
  EXPECT_EQ((SocketPacket{T::Connect, "/", {}, QJsonObject{{"token", "demo-token"}}}.encode()),
            R"(0{"token":"demo-token"})");
  EXPECT_EQ((SocketPacket{T::Connect, "/admin", {}, QJsonObject{{"token", "t"}}}.encode()), R"(0/admin,{"token":"t"})");
  // Relies on the member defaults: with the root namespace, no ack id and no data, only the type
  // digit is left.
  EXPECT_EQ((SocketPacket{T::Connect}.encode()), "0");
  EXPECT_EQ((SocketPacket{T::Disconnect}.encode()), "1");
}

TEST(SocketPacket, RefusesMalformedPacketsWithAReason) {
  struct Case {
    const char* name;
    QString text;
  };
  // The 20-digit id, 12345678901234567890, is above the signed 64-bit maximum of about 9.22e18, so
  // it must be refused and not wrap. U+0663 is a decimal digit to Unicode and to QChar::isDigit(),
  // so ids have to be matched against ASCII 0 to 9. Without its comma, a namespace has no visible
  // end before the data.
  const std::vector<Case> cases = {
      {"empty", ""},
      {"type 7", R"(7["x"])"},
      {"letter type", R"(e["x"])"},
      {"connect with an array", R"(0["token"])"},
      {"connect with text", R"(0"token")"},
      {"disconnect with data", R"(1{"reason":"x"})"},
      {"event without data", "2"},
      {"event with an object", R"(2{"name":"update"})"},
      {"event with no name", "2[]"},
      {"event with a numeric name", "2[1,2]"},
      {"event in a namespace without comma", R"(2/admin["x"])"},
      {"truncated JSON", R"(2["update",{"type":)"},
      {"trailing garbage", R"(2["x"]junk)"},
      {"two JSON values", R"(2["x"],["y"])"},
      {"ack without id", R"(3["ok"])"},
      {"ack with an object", R"(35{"ok":true})"},
      {"connect error without data", "4"},
      {"connect error with an array", "4[1]"},
      {"binary event without attachment count", R"(5["x"])"},
      {"binary event without dash", R"(51["x"])"},
      {"binary count that is not a number", R"(5a-["x"])"},
      {"ack id of 20 digits", R"(212345678901234567890["x"])"},
      {"non-ASCII digit as ack id", QString::fromUtf8("2\u0663[\"x\"]")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QString why;
    EXPECT_FALSE(SocketPacket::decode(c.text, &why));
    // Only the presence of a reason is required, so its wording can change without touching this
    // test.
    EXPECT_FALSE(why.isEmpty());
  }
}

}  // namespace
