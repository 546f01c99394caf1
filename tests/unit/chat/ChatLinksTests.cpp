/*
 * Checks two pieces of chat logic through tables of named rows: the handling of time links in chat
 * text, and the choice of where a question is sent. An answer is first rewritten so that its times
 * become links; the target of such a link then goes to the link check and to the tap, which yields
 * a seek position or nothing. Question text takes another path, split into lines of typed parts. A
 * route is computed from plain inputs and, when it streams, carries the options that the request
 * body is built from.
 */
#include "features/chat/ChatRoute.h"
#include "features/chat/ChatTimestampLinks.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

namespace links = app::ChatTimestampLinks;
using Part = links::QuestionPart;
using Kind = Part::Kind;

// Passed to tapSeconds as the open recording. A target of this id with @90 seeks to 90, while
// kOther with @90 still counts as a timestamp link but gives no seek.
const QString kOpen = QStringLiteral("0a1b2c3d-0000-4000-8000-00000000abcd");
const QString kOther = QStringLiteral("ffffffff-1111-4111-8111-111111111111");

// One answer text through the rewrite, then its link target through the check and the tap.
TEST(ChatTimestampLinks, RewriteCheckAndTapAgreeForEveryForm) {
  struct Row {
    const char* name;
    QString answer;
    QString rewritten;
    QString target;  // of the link a user taps; empty: none
    bool isLink;
    std::optional<qint64> seconds;
  };
  // The rewrite drops the label the answer gave, so [intro](1:05) and [t](1:05) come out alike;
  // only the target in parentheses survives.
  const QString arrow = QStringLiteral("[ \u2197 ]");
  // Seconds are summed from the parts: 12:34 gives 12 * 60 + 34 = 754 and 1:02:03 gives 3600 + 120
  // + 3 = 3723. A removed screenshot marker takes one following line break with it but no spaces,
  // hence the double space in the second row. A bare time straight after [ or ( is left alone.
  const std::vector<Row> rows = {
      {"screenshot marker and its line break", "a[SCREENSHOT](42)\nb", "ab", "", false, std::nullopt},
      {"screenshot marker without line break", "a [SCREENSHOT](7) b", "a  b", "", false, std::nullopt},
      {"citation of the open recording", "see [x](" + kOpen + "@90)", "see " + arrow + "(" + kOpen + "@90)",
       kOpen + "@90", true, 90},
      {"citation of another recording", "[x](" + kOther + "@90)", arrow + "(" + kOther + "@90)", kOther + "@90",
       true, std::nullopt},
      {"arrow target", "[go](->1:05)", arrow + "(->1:05)", "->1:05", true, 65},
      {"seconds with s", "[t](45s)", arrow + "(45s)", "45s", true, 45},
      {"plain seconds", "[t](45)", arrow + "(45)", "45", true, 45},
      {"zero time seeks nowhere", "[t](0:00)", arrow + "(0:00)", "0:00", true, std::nullopt},
      {"labelled m:ss link", "[intro](1:05)", arrow + "(1:05)", "1:05", true, 65},
      {"bare minutes", "at 12:34 we", "at " + arrow + "(12:34) we", "12:34", true, 754},
      {"bare hours", "at 1:02:03.", "at " + arrow + "(1:02:03).", "1:02:03", true, 3723},
      {"time right after a bracket stays", "[12:34 and (1:02:03", "[12:34 and (1:02:03", "", false, std::nullopt},
      {"time before @ stays", "12:34@x", "12:34@x", "", false, std::nullopt},
      {"web link is no time", "[site](https://example.com)", "[site](https://example.com)", "https://example.com",
       false, std::nullopt},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(links::processTimestampLinks(r.answer), r.rewritten);
    // Rows without a target test the rewrite only.
    if (r.target.isEmpty()) continue;
    EXPECT_EQ(links::isTimestampLink(r.target), r.isLink);
    if (r.isLink) EXPECT_EQ(links::tapSeconds(r.target, kOpen), r.seconds);
  }
}

TEST(ChatTimestampLinks, TapReadsUnreadablePartsAsZero) {
  // The unreadable seconds count as 0, which leaves 1 * 60. The other inputs yield no position:
  // too many colon parts, no number, or a second @.
  EXPECT_EQ(links::tapSeconds("1:xx", kOpen), 60);
  EXPECT_EQ(links::tapSeconds("1:2:3:4", kOpen), std::nullopt);
  EXPECT_EQ(links::tapSeconds("abc", kOpen), std::nullopt);
  EXPECT_EQ(links::tapSeconds("a@b@c", kOpen), std::nullopt);
}

TEST(ChatTimestampLinks, QuestionLinesSplitTimesAndMarkers) {
  struct Row {
    const char* name;
    QString question;
    QList<QList<Part>> lines;
  };
  // The two numbers of a part are the space before and after it: 4 beside a timestamp, 2 beside a
  // marker, 0 for text and before a timestamp that opens its line. A bare time takes the blanks
  // around it into its own text, so "  1:05:09 ok" leaves "ok" without a space; in square brackets
  // it leaves them to the neighbouring text.
  const std::vector<Row> rows = {
      {"plain", "no times here  \n", {{{Kind::text, "no times here", 0, 0}}}},
      {"time in square brackets",
       "what at [12:34] then",
       {{{Kind::text, "what at ", 0, 0}, {Kind::timestamp, "[12:34]", 4, 4}, {Kind::text, " then", 0, 0}}}},
      {"time at the line start has no space before", "  1:05:09 ok",
       {{{Kind::timestamp, "  1:05:09 ", 0, 4}, {Kind::text, "ok", 0, 0}}}},
      {"marker shows its captured text and wins over its inner time", "see {{TIMESTAMP:12:34}}!",
       {{{Kind::text, "see ", 0, 0}, {Kind::marker, "12:34", 2, 2}, {Kind::text, "!", 0, 0}}}},
      {"lines apart", "a 0:30\n1:00",
       {{{Kind::text, "a", 0, 0}, {Kind::timestamp, " 0:30", 4, 4}}, {{Kind::timestamp, "1:00", 0, 4}}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(links::questionLines(r.question), r.lines);
  }
}

TEST(ChatRoute, ChoosesRouteTeamAndBody) {
  using app::ChatRoute;
  struct Row {
    const char* name;
    ChatRoute::Inputs in;
    ChatRoute::Kind kind;
    QString teamId;
    QByteArray body;  // streaming only
  };
  // Inputs is filled by position, so the arguments must keep the order of its members; swapping
  // the neighbouring flags would still compile.
  const auto in = [](bool shared, bool transcript, std::optional<QString> owner, QString selected, bool video,
                     QStringList added, std::optional<QString> session) {
    return ChatRoute::Inputs{"rec", shared, transcript, owner, selected, video, added, session};
  };
  // A transcript decides the shared view before any team is looked at. Without one, the owner's
  // team wins over the selected team, so "own" beats "sel". Outside the shared view only the
  // selected team counts.
  const std::vector<Row> rows = {
      {"shared view with transcript", in(true, true, "own", "", false, {}, std::nullopt), ChatRoute::Kind::shared, "", ""},
      {"shared view without transcript uses the owner's team", in(true, false, "own", "sel", false, {}, std::nullopt),
       ChatRoute::Kind::streaming, "own", R"({"question":"q","fileIds":["rec"],"sessionType":"single-file"})"},
      {"shared view without owner falls back to the selected team", in(true, false, std::nullopt, "sel", false, {}, "s1"),
       ChatRoute::Kind::streaming, "sel",
       R"({"question":"q","fileIds":["rec"],"sessionType":"single-file","sessionId":"s1"})"},
      {"no team", in(false, false, std::nullopt, "", false, {}, std::nullopt), ChatRoute::Kind::noTeam, "", ""},
      {"owner team ignored outside the shared view", in(false, false, "own", "", false, {}, std::nullopt),
       ChatRoute::Kind::noTeam, "", ""},
      {"video analyzer alone", in(false, false, std::nullopt, "sel", true, {}, std::nullopt), ChatRoute::Kind::video,
       "sel", ""},
      {"video analyzer with an added recording streams both", in(false, false, std::nullopt, "sel", true, {"b"}, ""),
       ChatRoute::Kind::streaming, "sel", ""},
      {"empty session left out", in(false, false, std::nullopt, "sel", false, {}, ""), ChatRoute::Kind::streaming, "sel",
       R"({"question":"q","fileIds":["rec"],"sessionType":"single-file"})"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const ChatRoute route = ChatRoute::choose(r.in);
    EXPECT_EQ(route.kind, r.kind);
    EXPECT_EQ(route.teamId, r.teamId);
    if (r.kind != ChatRoute::Kind::streaming) continue;
    // The lines below dereference the options, so a missing value has to end the test here.
    ASSERT_TRUE(route.options);
    EXPECT_EQ(route.options->teamId, r.teamId);
    // Compared byte for byte, so key order matters too. An empty body in a row means it is not
    // compared.
    if (!r.body.isEmpty()) EXPECT_EQ(route.options->toRequestBody("q"), r.body);
  }
  // The open recording comes first in fileIds, then the added ones in their given order, even with
  // the video flag set.
  const ChatRoute multi = ChatRoute::choose(in(false, false, std::nullopt, "sel", true, {"b", "c"}, "s"));
  ASSERT_TRUE(multi.options);
  EXPECT_EQ(multi.options->mode, app::StreamingChatMode::multi);
  EXPECT_EQ(multi.options->fileIds, (QStringList{"rec", "b", "c"}));
  EXPECT_EQ(multi.options->enabledTools, app::StreamingChatOptions::allTools());
  EXPECT_EQ(multi.options->sessionId, "s");
}

}  // namespace
