/*
 * Checks how a file's details are read from JSON, from the whole answer down to chat,
 * post-processing and job states. A fixture shows the parts together; small literals then cover
 * absent, null and mistyped values. Accepted input is compared with expected records, while
 * rejected input is compared by the path of the error it raises. Null and absent count as missing
 * here, but a wrong type is an error in some places and a fallback in others, and the cases fix
 * which is which.
 */
#include "RecordTestSupport.h"

#include "services/models/GetFileResponse.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using namespace app;
using records_test::expectReadOutcomes;
using records_test::fixtureData;
using records_test::obj;

namespace {

TEST(GetFileResponse, ReadsTheFixtureAnswer) {
  const auto details = GetFileResponse::fromJson(fixtureData("file_details.json"));
  EXPECT_EQ(details.file.id, "file_a1c4e8f0");
  // ASSERT rather than EXPECT, because the lines below dereference these four optionals; the list
  // sizes are asserted before indexing for the same reason.
  ASSERT_TRUE(details.jobs && details.transcript && details.postProcess && details.chat);
  // The values are positional, so reordering the fields of Jobs would change what this compares.
  EXPECT_EQ(*details.jobs, (Jobs{"completed", "completed", "idle", "completed", "processing"}));
  ASSERT_EQ(details.transcript->compactSegments.size(), 12);
  EXPECT_EQ(details.transcript->compactSegments[1],
            (CompactSegment{1, "Sounds good. I can start with the upload pipeline numbers.", 6511, 12233, "S2", false}));
  EXPECT_EQ(details.transcript->selectedSpeakerIds, (QStringList{"S1", "S2"}));
  EXPECT_EQ(details.transcript->editRecords.keys(), (QStringList{"2", "7"}));
  EXPECT_EQ(details.transcript->editRecords.value("2").userName, "Demo User");
  EXPECT_EQ(details.transcript->editRecords.value("7").segmentId, "7");
  ASSERT_FALSE(details.transcript->words.isEmpty());
  EXPECT_EQ(details.transcript->words[0].word, "Morning");
  EXPECT_DOUBLE_EQ(details.transcript->words[0].end, 0.32);
  EXPECT_TRUE(details.postProcess->systemPromptResponses.contains("CHAPTERS"));
  EXPECT_EQ(details.postProcess->userPromptResponses.size(), 1);
  EXPECT_EQ(details.chat->sessionId, "chs_4d0b77aa");
  EXPECT_EQ(details.chat->suggestions.size(), 2);
  ASSERT_EQ(details.chat->conversation.size(), 2);
  EXPECT_EQ(details.chat->conversation[0], (ChatMessage{"user", "Who owns the import ticket?"}));
}

TEST(GetFileResponse, OptionalPartsAndTheTranscriptFallBack) {
  // The file is a plain member and falls back to a default record, while the other parts are
  // optionals that stay unset when their key is absent or null.
  const auto onlyFile = GetFileResponse::fromJson(obj(R"({"file": {"_id": "f1", "name": "Call"}})"));
  EXPECT_EQ(onlyFile.file.name, "Call");
  EXPECT_FALSE(onlyFile.jobs || onlyFile.transcript || onlyFile.postProcess || onlyFile.chat);

  const auto noFile = GetFileResponse::fromJson(obj(R"({"file": null, "jobs": null, "chat": null})"));
  EXPECT_EQ(noFile.file.id, "");
  EXPECT_FALSE(noFile.jobs || noFile.chat);

  // A transcript of the wrong type is no error: the optional is set and holds the empty
  // transcript, so the file's other details stay readable.
  for (const char* json : {R"({"transcript": "pending"})", R"({"transcript": 3})", R"({"transcript": []})"}) {
    SCOPED_TRACE(json);
    const auto d = GetFileResponse::fromJson(obj(json));
    ASSERT_TRUE(d.transcript);
    EXPECT_EQ(*d.transcript, Transcript::empty());
  }
  EXPECT_EQ(*GetFileResponse::fromJson(obj(R"({"transcript": {}})")).transcript, Transcript::empty());
  // Null differs from {}: it leaves the transcript unset instead of giving an empty one.
  EXPECT_FALSE(GetFileResponse::fromJson(obj(R"({"transcript": null})")).transcript);

  // Paths join object keys with dots and put list positions in brackets, so the second level of a
  // conversation reads chat.conversation[0].role. Edit records are keyed by text, hence
  // edit_records.3 and not [3]. The transcript's tolerance ends at its outer value: the text
  // "pending" is accepted in its place, but a text inside its words list raises an error.
  expectReadOutcomes(
      {
          {"file as text", R"({"file": "f1"})", "file"},
          {"bad file size", R"({"file": {"size": "1"}})", "file.size"},
          {"jobs as list", R"({"jobs": []})", "jobs"},
          {"job as text", R"({"jobs": {"transcribe": "done"}})", "jobs.transcribe"},
          {"job status as number", R"({"jobs": {"chat": {"status": 1}}})", "jobs.chat.status"},
          {"postProcess as text", R"({"postProcess": "x"})", "postProcess"},
          {"system responses as list", R"({"postProcess": {"systemPromptResponses": []}})",
           "postProcess.systemPromptResponses"},
          {"chat as list", R"({"chat": []})", "chat"},
          {"chat status as number", R"({"chat": {"status": 2}})", "chat.status"},
          {"conversation as object", R"({"chat": {"conversation": {}}})", "chat.conversation"},
          {"message as text", R"({"chat": {"conversation": ["hi"]}})", "chat.conversation[0]"},
          {"message role as number", R"({"chat": {"conversation": [{"role": 1}]}})", "chat.conversation[0].role"},
          {"message timestamp no date", R"({"chat": {"conversation": [{"timestamp": "noon"}]}})",
           "chat.conversation[0].timestamp"},
          {"segments as object", R"({"transcript": {"compact_segments": {}}})", "transcript.compact_segments"},
          {"segment as number", R"({"transcript": {"compact_segments": [1]}})", "transcript.compact_segments[0]"},
          {"words entry as text", R"({"transcript": {"words": ["w"]}})", "transcript.words[0]"},
          {"edit record as text", R"({"transcript": {"edit_records": {"3": "x"}}})", "transcript.edit_records.3"},
          {"history entry as number", R"({"transcript": {"history": [1]}})", "transcript.history[0]"},
          {"notes flag as text", R"({"transcript": {"showNotesOnly": "no"}})", "transcript.showNotesOnly"},
      },
      [](const QJsonObject& json) { GetFileResponse::fromJson(json); });
}

TEST(ChatData, SuggestionsConversationAndSession) {
  // Four entries give two suggestions: 3 and null are dropped, and the number 7 becomes the title
  // "7" with no prompt. A null conversation reads as an empty list.
  const auto chat = ChatData::fromJson(obj(R"({"suggestions": [{"title": "T", "prompt": "P"}, 3, null, {"title": 7}],
                                               "conversation": null})"));
  ASSERT_EQ(chat.suggestions.size(), 2);
  EXPECT_EQ(chat.suggestions[0], (Suggestion{"T", "P"}));
  EXPECT_EQ(chat.suggestions[1], (Suggestion{"7", std::nullopt}));
  EXPECT_TRUE(chat.conversation.isEmpty());
  EXPECT_EQ(chat.sessionId, "");

  // Suggestions that are no list are read as none, unlike a conversation of the wrong type, which
  // raises an error.
  EXPECT_TRUE(ChatData::fromJson(obj(R"({"suggestions": {"title": "T"}})")).suggestions.isEmpty());
  EXPECT_TRUE(ChatData::fromJson(obj(R"({"suggestions": "T"})")).suggestions.isEmpty());
  const auto messages = ChatData::fromJson(obj(R"({"conversation": [{"role": "assistant"}, {"content": "hi",
                                                   "timestamp": "2024-03-04T11:02:00.000Z"}]})"));
  // Missing role and content become empty texts. The second message equals one built without a
  // timestamp, so the date in the JSON makes no difference to equality, though a malformed one is
  // refused.
  EXPECT_EQ(messages.conversation, (QList<ChatMessage>{{"assistant", ""}, {"", "hi"}}));
  // Equal messages must hash alike, or lookups in a QHash or QSet would miss them.
  EXPECT_EQ(qHash(ChatMessage{"a", "b"}), qHash(ChatMessage{"a", "b"}));
}

TEST(PostProcess, MapsDefaultToEmpty) {
  // An absent map and a null one both leave the default record.
  EXPECT_EQ(PostProcess::fromJson(obj("{}")), PostProcess{});
  EXPECT_EQ(PostProcess::fromJson(obj(R"({"systemPromptResponses": null})")), PostProcess{});
  const auto p = PostProcess::fromJson(obj(R"({"userPromptResponses": {"template_1": {"promptTitle": "A"}}})"));
  EXPECT_EQ(p.userPromptResponses.value("template_1")["promptTitle"], "A");
}

TEST(PostProcess, UserOutputsComeInTheServicesStoredOrder) {
  // Stored results (key ending in epoch ms) oldest first, then the rest by key;
  // a value that is no map is left out.
  const auto p = PostProcess::fromJson(obj(R"({"userPromptResponses": {
      "template_b_1700000000300": {}, "template_a_1700000000200": {}, "template_z_streaming": {},
      "template_c": {}, "template_d_1700000000100": {}, "template_e_x1": {}, "odd": 3}})"));
  // The endings 100, 200 and 300 put d before a before b, although a sorts first by key. The
  // endings streaming and x1 are no times, so those keys join template_c in the second group,
  // where c, e, z is plain key order. The entry odd is gone because its value is 3.
  EXPECT_EQ(p.userPromptResponses.keys(),
            (QStringList{"template_d_1700000000100", "template_a_1700000000200", "template_b_1700000000300",
                         "template_c", "template_e_x1", "template_z_streaming"}));
}

TEST(Jobs, ReadsEachStatus) {
  // The chat job is an object without a status, which leaves its field as if the job were absent;
  // only transcribe differs from the default.
  EXPECT_EQ(Jobs::fromJson(obj(R"({"transcribe": {"status": "done"}, "chat": {}})")), (Jobs{.transcribe = "done"}));
  // A null job and a null status are likewise treated as missing.
  EXPECT_EQ(Jobs::fromJson(obj(R"({"summary": null, "chapters": {"status": null}})")), Jobs{});
}

}  // namespace
