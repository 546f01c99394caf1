/*
 * Pins down the exact JSON and text forms of the Ask AI value types, with no service or event loop
 * involved. Literal JSON or values from the factory functions go in, and the result is compared
 * whole or a JsonReadError is expected. Tool data follows one path: JSON is read into a
 * ToolCallEvent, the event becomes a ToolCallStep, and the step is copied as completed. Several
 * tests loop over a table of rows and print the row's name or input when it fails.
 */
#include "features/ask_ai/StreamingChatMessage.h"
#include "features/ask_ai/StreamingChatOptions.h"
#include "features/ask_ai/ToolCallEvent.h"
#include "features/ask_ai/ToolCallStep.h"
#include "services/models/JsonReadError.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

using namespace app;

// Text that isn't a JSON object gives an empty object without an error, so a typo in a row shows
// up as default values.
QJsonObject object(const char* json) { return QJsonDocument::fromJson(json).object(); }

TEST(StreamingChatOptionsTest, RequestBodyKeepsTheServiceKeyOrderAndLeavesOutEmptyParts) {
  struct Row {
    const char* name;
    StreamingChatOptions options;
    // Null stands for a body that includes the long tools list; its text is then taken from
    // multiBodies.
    const char* body;
  };
  StreamingChatOptions singleWithoutFile = StreamingChatOptions::singleFile("f1", std::nullopt, "t");
  // The factory sets the single file, so it is removed by hand to reach the case where the list is
  // sent instead.
  singleWithoutFile.fileId.reset();
  singleWithoutFile.fileIds = {"a", "b"};
  StreamingChatOptions singleWithOtherList = StreamingChatOptions::singleFile("f1", "s1", "t");
  singleWithOtherList.fileIds = {"x", "y"};
  StreamingChatOptions noTools = StreamingChatOptions::multiFile({"a"}, "", "t");
  // An empty list is not the same as an unset option, yet it too must leave the key out of the
  // body.
  noTools.enabledTools = QStringList{};
  const QByteArray tools =
      R"(["search_content","list_recent_files","get_file_summary","get_file_transcript","get_user_memory",)"
      R"("rename_file","list_folders","list_folder_contents","get_folder_info"])";
  const std::vector<Row> rows = {
      {"single with fileId sends [fileId], whatever fileIds holds", singleWithOtherList,
       R"({"question":"Q \"1\"","fileIds":["f1"],"sessionType":"single-file","sessionId":"s1"})"},
      {"single without fileId sends its list", singleWithoutFile,
       R"({"question":"Q \"1\"","fileIds":["a","b"],"sessionType":"single-file"})"},
      {"multi with recordings: no searchLimit",
       StreamingChatOptions::multiFile({"a", "b"}, "s2", "t"), nullptr},
      {"multi with an empty list: searchLimit 5", StreamingChatOptions::autoSearch(std::nullopt, "t"), nullptr},
      {"empty session id and empty tools are left out", noTools, R"({"question":"Q \"1\"","fileIds":["a"]})"},
  };
  // Used up in row order: the first row with a null body takes the first entry, the next one the
  // second. A new row with a null body needs its entry at the matching place, or the index runs
  // past the end.
  const std::vector<QByteArray> multiBodies = {
      R"({"question":"Q \"1\"","fileIds":["a","b"],"sessionId":"s2","enabledTools":)" + tools + "}",
      R"({"question":"Q \"1\"","fileIds":[],"searchLimit":5,"enabledTools":)" + tools + "}",
  };
  int multi = 0;
  for (const Row& row : rows) {
    const QByteArray expected = row.body ? QByteArray(row.body) : multiBodies[multi++];
    // Compared as bytes, because parsing both sides into QJsonObject would lose the key order this
    // test is about. The quotes in the question also show that it is escaped.
    EXPECT_EQ(row.options.toRequestBody(QStringLiteral("Q \"1\"")).toStdString(), expected.toStdString()) << row.name;
  }
  EXPECT_FALSE(StreamingChatOptions::multiFile({"a"}, "s", "t").sessionType.has_value());
  EXPECT_EQ(StreamingChatOptions::autoSearch("s", "t").toString(),
            "StreamingChatOptions(mode: StreamingChatMode.multi, teamId: t, fileId: null, fileIds: [], sessionId: s)");
}

TEST(ToolCallEventTest, ReadsDefaultsAndOnlyExactCompletedAsCompleted) {
  struct Row {
    const char* json;
    ToolCallStatus status;
  };
  // The match is case sensitive, and any other value, even a number, reads as started instead of
  // throwing. The status is more lenient here than the fields at the end of this test.
  const std::vector<Row> rows = {
      {R"({"status":"completed"})", ToolCallStatus::completed},
      {R"({"status":"Completed"})", ToolCallStatus::started},
      {R"({"status":"done"})", ToolCallStatus::started},
      {R"({"status":7})", ToolCallStatus::started},
      {R"({})", ToolCallStatus::started},
  };
  for (const Row& row : rows) EXPECT_EQ(ToolCallEvent::fromJson(object(row.json)).status, row.status) << row.json;

  const ToolCallEvent bare = ToolCallEvent::fromJson({});
  EXPECT_EQ(bare.type, "tool_call");
  EXPECT_EQ(bare.toolName, "unknown");
  // An event without an id is given one that isn't empty; its value isn't fixed, so only that is
  // checked.
  EXPECT_FALSE(bare.toolId.isEmpty());
  EXPECT_TRUE(bare.args.isEmpty());
  EXPECT_FALSE(bare.result.has_value());
  EXPECT_FALSE(bare.toJson().contains("result"));

  const ToolCallEvent full =
      ToolCallEvent::fromJson(object(R"({"toolName":"x","toolId":"7","args":{"a":1},"status":"completed","result":[1]})"));
  // The input has no type, and the output carries the default. QJsonObject equality ignores key
  // order, so this compares content only.
  EXPECT_EQ(full.toJson(), object(R"({"type":"tool_call","toolName":"x","toolId":"7","args":{"a":1},"status":"completed","result":[1]})"));
  EXPECT_EQ(full.toString(), "ToolCallEvent(toolName: x, toolId: 7, status: ToolCallStatus.completed)");

  // A missing field gets its default, but one present with the wrong type throws.
  for (const char* bad : {R"({"toolName":3})", R"({"toolId":5})", R"({"args":[1]})", R"({"type":true})"}) {
    EXPECT_THROW(ToolCallEvent::fromJson(object(bad)), JsonReadError) << bad;
  }
}

TEST(ToolCallStepTest, DescribesEachToolAndCompletesWithOrWithoutAResult) {
  struct Row {
    const char* toolName;
    const char* args;
    const char* description;
  };
  // Missing arguments fall back to a general wording. A name without its own text has each
  // underscore turned into a space and its words capitalised, so the double underscore in
  // "fetch__page" leaves two spaces.
  const std::vector<Row> rows = {
      {"search_content", R"({"query":"budget 2024"})", "Searching: \"budget 2024\""},
      {"search_content", R"({})", "Searching: \"content\""},
      {"list_recent_files", R"({"limit":5})", "Listing recent recordings (5)"},
      {"list_recent_files", R"({})", "Listing recent recordings"},
      {"get_file_summary", "{}", "Getting file summary"},
      {"get_file_transcript", "{}", "Getting transcript"},
      {"get_user_memory", "{}", "Accessing your preferences"},
      {"rename_file", "{}", "Renaming file"},
      {"list_folders", "{}", "Listing folders"},
      {"list_folder_contents", "{}", "Listing folder contents"},
      {"get_folder_info", "{}", "Getting folder information"},
      {"fetch_web_page", "{}", "Fetch Web Page"},
      {"fetch__page", "{}", "Fetch  Page"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(ToolCallStep::describe(row.toolName, object(row.args)), row.description) << row.toolName << row.args;
  }
  // Only a missing query falls back to "content"; one of the wrong type throws.
  EXPECT_THROW(ToolCallStep::describe("search_content", object(R"({"query":3})")), JsonReadError);

  // No status is given, so the event reads as started and the step as running, though it already
  // carries a result.
  ToolCallEvent started = ToolCallEvent::fromJson(object(R"({"toolName":"rename_file","toolId":"9","result":{"old":1}})"));
  const ToolCallStep step = ToolCallStep::fromEvent(started);
  EXPECT_EQ(step.status, ToolStepStatus::running);
  // Completing without an argument keeps the step's own result; an argument replaces it.
  EXPECT_EQ(step.copyWithCompleted().result, QJsonValue(object(R"({"old":1})")));
  EXPECT_EQ(step.copyWithCompleted(QJsonValue(2)).result, QJsonValue(2));
  EXPECT_EQ(step.copyWithCompleted().toString(), "ToolCallStep(id: 9, toolName: rename_file, status: ToolStepStatus.completed)");
}

TEST(StreamingChatMessageTest, ReadsBackWhatItWritesAndRefusesAMessageWithoutContent) {
  const StreamingChatMessage user = StreamingChatMessage::user("hello");
  ASSERT_TRUE(user.timestamp.has_value());
  EXPECT_FALSE(user.timestamp->endsWith('Z'));  // local time, no zone
  EXPECT_EQ(StreamingChatMessage::fromJson(user.toJson()), user);
  // New text keeps the time of the original message.
  EXPECT_EQ(user.copyWith("bye").timestamp, user.timestamp);

  const StreamingChatMessage noStamp = StreamingChatMessage::fromJson(object(R"({"role":"assistant","content":"x"})"));
  // A message stored without a time stays without one; reading it doesn't fill in the current
  // time.
  EXPECT_FALSE(noStamp.timestamp.has_value());
  EXPECT_FALSE(noStamp.toJson().contains("timestamp"));
  EXPECT_THROW(StreamingChatMessage::fromJson(object(R"({"role":"user"})")), JsonReadError);
  EXPECT_THROW(StreamingChatMessage::fromJson(object(R"({"role":"user","content":5})")), JsonReadError);

  EXPECT_EQ(StreamingChatMessage::assistant(QString(51, 'a')).toString(),
            "StreamingChatMessage(role: assistant, content: " + QString(50, 'a') + "...)");
}

}  // namespace
