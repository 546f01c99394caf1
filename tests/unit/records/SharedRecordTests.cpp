/*
 * Checks the records behind shared files, the defaults of a file list page and the splitting of
 * Markdown into a title and content. Bookmarks are read from JSON, alone or inside a whole answer,
 * and toFile() then turns them into the File record used for ordinary files. Failed reads are
 * compared by error path, as text with an "error:" prefix. The Markdown cases are a table of
 * input, title and remaining content.
 */
#include "RecordTestSupport.h"

#include "services/models/FileListResult.h"
#include "services/models/SharedWithMeResponse.h"
#include "services/models/TitleAndContent.h"

#include <gtest/gtest.h>

using namespace app;
using records_test::fixtureData;
using records_test::obj;

namespace {

TEST(SharedWithMe, ReadsBookmarksAndTheirResources) {
  // The resource gives its id as "id" here and as "_id" in the conversion test below; both
  // spellings are read.
  const auto b = SharedWithMeBookmark::fromJson(obj(R"({"_id": "bm", "userId": "u", "shareId": "s",
      "createdAt": "2024-03-02T18:21:09.004Z",
      "resource": {"id": "f1", "type": "File", "teamId": "t", "name": "Webinar", "thumbUrl": "https://x.test/t.jpg"}})"));
  EXPECT_EQ(b.resource.id, "f1");
  EXPECT_EQ(b.resource.thumbUrl, QString("https://x.test/t.jpg"));
  EXPECT_EQ(b.resource.provider, std::nullopt);
  EXPECT_EQ(b.createdAt.toIsoString(), "2024-03-02T18:21:09.004Z");

  // No key is required: an empty object gives a default resource and a date that is not marked as
  // UTC.
  const auto bare = SharedWithMeBookmark::fromJson(obj("{}"));
  EXPECT_EQ(bare.resource, SharedResource{});
  EXPECT_FALSE(bare.createdAt.isUtc());

  // Null is accepted wherever a key may be absent, so this read must end without an error.
  EXPECT_EQ(records_test::readOutcome([] {
              SharedWithMeBookmark::fromJson(obj(R"({"_id": null, "resource": null, "createdAt": null})"));
            }),
            "");
}

TEST(SharedWithMe, ErrorsNameTheKeys) {
  // The error names the key that was present, "_id" or "id", not one common name for both.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {R"({"_id": 1})", "_id"},
      {R"({"id": 1})", "id"},
      {R"({"userId": 1})", "userId"},
      {R"({"resource": {"type": 1}})", "resource.type"},
      {R"({"resource": {"thumbUrl": []}})", "resource.thumbUrl"},
      {R"({"createdAt": "x"})", "createdAt"},
  };
  for (const auto& [json, path] : cases) {
    SCOPED_TRACE(json);
    // The init capture makes a real variable of json, since some compilers refuse to capture a
    // structured binding directly.
    EXPECT_EQ(records_test::readOutcome([&, json = json] { SharedWithMeBookmark::fromJson(obj(json)); }),
              std::string("error:") + path);
  }
  // The empty bookmark at index 0 reads well, so the error must point at index 1.
  EXPECT_EQ(records_test::readOutcome([&] { SharedWithMeResponse::fromJson(obj(R"({"publicShares": [{}, 3]})")); }),
            "error:publicShares[1]");
  EXPECT_EQ(records_test::readOutcome(
                [&] { SharedWithMeResponse::fromJson(obj(R"({"teamShares": [{"size": "1"}]})")); }),
            "error:teamShares[0].size");
}

TEST(SharedWithMe, BookmarkBecomesAPlainS3File) {
  const auto b = SharedWithMeBookmark::fromJson(obj(R"({"createdAt": "2024-03-09T07:45:00+01:00",
      "resource": {"_id": "f2", "teamId": "t2", "name": "Notes", "provider": "S3:request", "thumbProviderKey": "k"}})"));
  const File f = b.toFile();
  EXPECT_EQ(f.id, "f2");
  EXPECT_EQ(f.name, "Notes");
  EXPECT_EQ(f.teamId, QString("t2"));
  EXPECT_EQ(f.createdAt, b.createdAt);
  // The provider is the part before the colon, while providerKey keeps the full text "S3:request".
  EXPECT_EQ(f.provider(), "S3");
  EXPECT_EQ(f.providerKey, "S3:request");
  EXPECT_EQ(f.thumbProviderKey, QString("k"));
  // A bookmark has no size or owner, so these become 0 and an empty text; the optional fields
  // below stay unset.
  EXPECT_EQ(f.size, 0.0);
  EXPECT_EQ(f.ownerId, QString(""));
  EXPECT_FALSE(f.duration || f.streams || f.textData || f.share || f.updatedAt || f.parentId || f.tags);
  EXPECT_FALSE(f.isImporting());

  const File nullProvider = SharedWithMeBookmark::fromJson(obj(R"({"resource": {"provider": null}})")).toFile();
  EXPECT_EQ(nullProvider.providerKey, "");
  // Even with an empty key, provider() answers "S3".
  EXPECT_EQ(nullProvider.provider(), "S3");
}

TEST(SharedWithMe, ReadsTheFixtureAnswer) {
  const auto response = SharedWithMeResponse::fromJson(fixtureData("shared_with_me.json"));
  ASSERT_EQ(response.teamShares.size(), 1);
  EXPECT_EQ(response.teamShares[0].owner.name, "Priya Raman");
  ASSERT_EQ(response.publicShares.size(), 2);
  EXPECT_EQ(response.publicShares[1].toFile().id, "file_0b4e6d18");
  EXPECT_EQ(response.publicShares[1].createdAt.toIsoString(), "2024-03-09T06:45:00.000Z");

  // A null list and an absent one both read as empty.
  const auto empty = SharedWithMeResponse::fromJson(obj(R"({"teamShares": null})"));
  EXPECT_TRUE(empty.teamShares.isEmpty() && empty.publicShares.isEmpty());
}

TEST(FileListResult, DefaultsToAnEmptyFirstPage) {
  const FileListResult page;
  EXPECT_TRUE(page.files.isEmpty());
  EXPECT_EQ(page.totalCount, 0);
  // Pages count from 1, so a default result is already a valid first page.
  EXPECT_EQ(page.currentPage, 1);
  EXPECT_FALSE(page.hasNextPage);
}

// A heading wins over plain lines, and level 1 wins even over an earlier level 2. Without headings
// the title is the first line under 60 characters that is not blank, a list item, a quote or a
// fence. If none is left, the title is "AI Response" and the text comes back unchanged, outer
// blank lines included.
TEST(TitleAndContent, ExtractFromMarkdown) {
  // The two lengths sit on either side of the limit: 60 is skipped, 59 becomes the title.
  const QString sixty(60, QLatin1Char('x'));
  const QString fiftyNine(59, QLatin1Char('y'));
  struct Case {
    const char* name;
    QString text;
    QString title;
    QString content;
  };
  // Removing a heading leaves its line break, so "Intro line\n## Decisions\n- a" keeps a blank
  // line, whereas a plain title line goes together with its break. The remaining content is then
  // trimmed at both ends, which is why "  indented" loses its indent when it comes first.
  const std::vector<Case> cases = {
      {"empty", "", "AI Response", ""},
      {"level 1 heading", "# Weekly sync\n\nWe shipped.", "Weekly sync", "We shipped."},
      {"level 1 wins over an earlier level 2", "## Overview\nText\n# Real title\nMore", "Real title",
       "## Overview\nText\n\nMore"},
      {"level 2 when no level 1", "Intro line\n## Decisions\n- a", "Decisions", "Intro line\n\n- a"},
      {"level 3 last", "### Notes\nbody", "Notes", "body"},
      {"indented heading", "   #   Spaced title  \nbody", "Spaced title", "body"},
      {"marker glued to the word is no heading", "#hashtag\nrest", "#hashtag", "rest"},
      {"line of 60 characters skipped", sixty + "\n" + fiftyNine + "\nend", fiftyNine, sixty + "\nend"},
      {"list items only", "- one\n* two\n- three", "AI Response", "- one\n* two\n- three"},
      {"fences are never titles", "```\ncode\n```", "code", "```\n```"},
      {"quote skipped", "> quoted\nTitle here\nbody", "Title here", "> quoted\nbody"},
      {"blank lines skipped", "\n   \nFirst words\n\nbody", "First words", "body"},
      {"only blank lines", "\n  \n", "AI Response", "\n  \n"},
      {"other lines untouched", "Title\n  indented\n- item  ", "Title", "indented\n- item"},
      {"heading removed where it first occurs", "# A\nx # A", "A", "x # A"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = TitleAndContent::extractFromMarkdown(c.text);
    // Compared as std::string so that a failure prints readable text.
    EXPECT_EQ(result.title.toStdString(), c.title.toStdString());
    EXPECT_EQ(result.content.toStdString(), c.content.toStdString());
  }
}

}  // namespace
