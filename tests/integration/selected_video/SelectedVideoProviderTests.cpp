/*
 * Checks how SelectedVideoProvider holds one recording's details while fetches and renames
 * overlap, fail or bring malformed data. The tests shape the service's answers first, through its
 * control path, a scripted answer or a delay, and then run the provider's tasks to their end. The
 * fixture's connection to changed notes the status and loading flag at each signal, so a test can
 * check the sequence of states and not just the last one.
 */
#include "LibraryServiceTest.h"
#include "TestWait.h"

#include "features/selected_video/SelectedVideoProvider.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using app::RequestStatus;
using app::SelectedVideoProvider;
using namespace librarytest;

namespace {

// Seeded as "Weekly product sync".
constexpr const char* kA = "file_a1c4e8f0";
// Seeded as "Onboarding walkthrough", which tells it apart from a rename meant for kA.
constexpr const char* kB = "file_b27d913e";

class SelectedVideoProviderTest : public LibraryServiceTest {
 protected:
  // The members are built before this body runs, so the connection sees the first signal that a
  // test causes.
  SelectedVideoProviderTest() {
    QObject::connect(&provider, &SelectedVideoProvider::changed, [this] {
      ++notifications;
      seen.push_back({provider.status(), provider.isLoading()});
    });
  }

  // Sets parts of the details the service will answer with for this file; call it before getFile.
  void setDetails(const QString& fileId, const QJsonObject& parts) {
    const auto answer = service().request("PUT", "/__control/details/" + fileId, QJsonDocument(parts).toJson(),
                                          {{"Content-Type", "application/json"}});
    ASSERT_EQ(answer.status, 200) << answer.body.constData();
  }
  // Holds back one GET to this path; times = 1 lets the next one through at normal speed.
  void delay(const QString& path, int ms) {
    testsupport::ScriptedFault fault;
    fault.method = "GET";
    fault.path = path;
    fault.delayMs = ms;
    fault.times = 1;
    service().scriptFault(fault);
  }
  QStringList renamedPaths() {
    QStringList out;
    for (const QJsonValue& r : requestsTo("/v2/files/")) {
      if (r["method"] == "POST") out << r["path"].toString();
    }
    return out;
  }

  SelectedVideoProvider provider{&api()};
  int notifications = 0;
  std::vector<std::pair<RequestStatus, bool>> seen;
};

TEST_F(SelectedVideoProviderTest, GetFileExposesEveryPartOfTheDetails) {
  setDetails(kA, QJsonObject{
                     {"transcript", QJsonObject{{"compact_segments", QJsonArray{QJsonObject{{"id", 3}, {"start", 1.5}, {"end", 2}, {"text", "Hi"}}}},
                                                {"words", QJsonArray{QJsonObject{{"word", "Hi"}, {"start", 1.5}, {"end", 1.9}}}}}},
                     {"jobs", QJsonObject{{"transcribe", QJsonObject{{"status", "completed"}}}}},
                     {"postProcess", QJsonObject{{"systemPromptResponses", QJsonObject{{"CHAPTERS", QJsonObject()}}},
                                                 {"userPromptResponses", QJsonObject{{"template_t_1700000000000", QJsonObject{{"promptTitle", "Notes"}}}}}}},
                     {"chat", QJsonObject{{"sessionId", "chs_1"}, {"conversation", QJsonArray{QJsonObject{{"role", "user"}, {"content", "Q"}}}}}},
                 });
  run(provider.getFile(kA));
  ASSERT_TRUE(provider.file());
  EXPECT_EQ(provider.file()->name, "Weekly product sync");
  EXPECT_EQ(provider.status(), RequestStatus::succeeded);
  EXPECT_FALSE(provider.isLoading());
  ASSERT_EQ(provider.transcript().compactSegments.size(), 1);
  // Times arrive in seconds and are held in milliseconds: a segment start of 1.5 becomes 1500.
  EXPECT_EQ(provider.transcript().compactSegments[0].startTime, 1500);
  EXPECT_EQ(provider.transcript().words.size(), 1);
  EXPECT_EQ(provider.postProcess().userPromptResponses.keys(), (QStringList{"template_t_1700000000000"}));
  EXPECT_TRUE(provider.postProcess().systemPromptResponses.contains("CHAPTERS"));
  EXPECT_EQ(provider.chat().sessionId, "chs_1");
  EXPECT_EQ(provider.chat().status, RequestStatus::succeeded);
  EXPECT_EQ(provider.chat().conversation.size(), 1);
  // One notification when the fetch starts, one when it ends: pending first (no file held).
  EXPECT_EQ(seen, (std::vector<std::pair<RequestStatus, bool>>{{RequestStatus::pending, true}, {RequestStatus::succeeded, false}}));
}

TEST_F(SelectedVideoProviderTest, RefetchKeepsTheShownRecordingThroughLoadingAndFailure) {
  run(provider.getFile(kA));
  // A copy, since the refetch below works on the provider's own chat.
  const app::Chat firstChat = provider.chat();
  ASSERT_FALSE(firstChat.sessionId.isEmpty());

  // A socket-driven refetch: status stays succeeded while it loads.
  seen.clear();
  setDetails(kA, QJsonObject{{"chat", QJsonValue::Null}});
  run(provider.getFile(kA));
  EXPECT_EQ(seen, (std::vector<std::pair<RequestStatus, bool>>{{RequestStatus::succeeded, true}, {RequestStatus::succeeded, false}}));
  EXPECT_EQ(provider.chat(), firstChat) << "an answer without a chat keeps the chat";

  // A failed refetch sets the status to failed but keeps the file, so a view can go on showing the
  // recording.
  scriptAnswer("GET", QStringLiteral("/v2/files/") + kA, 500, QJsonObject{{"message", "down"}});
  run(provider.getFile(kA));
  EXPECT_EQ(provider.status(), RequestStatus::failed);
  ASSERT_TRUE(provider.file());
  EXPECT_EQ(provider.file()->id, kA);
  EXPECT_FALSE(provider.isLoading());
}

TEST_F(SelectedVideoProviderTest, MalformedDetailsFailTheFetch) {
  struct Case {
    const char* name;
    QJsonObject parts;
  };
  // One wrong type deep in the transcript fails the whole fetch: 1.5 is no whole number, "noon" is
  // no date, and words is an object where an array is expected.
  const std::vector<Case> cases{
      {"fractional segment id", {{"transcript", QJsonObject{{"compact_segments", QJsonArray{QJsonObject{{"id", 1.5}}}}}}}},
      {"createdAt not a date", {{"transcript", QJsonObject{{"edit_records", QJsonObject{{"1", QJsonObject{{"createdAt", "noon"}}}}}}}}},
      {"words as a map", {{"transcript", QJsonObject{{"words", QJsonObject{{"0", QJsonObject()}}}}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Takes the status back to idle, so the failed status of the last case can't satisfy this one.
    provider.cleanupAll();
    setDetails(kB, c.parts);
    run(provider.getFile(kB));
    EXPECT_EQ(provider.status(), RequestStatus::failed);
    EXPECT_FALSE(provider.file());
    EXPECT_TRUE(log.has("❌ Error fetching file details"));
  }
}

TEST_F(SelectedVideoProviderTest, OnlyTheLatestFetchAppliesAndARenameHitsTheShownRecording) {
  // A's answer is held for 600 ms so that B's fetch, started later, is done first.
  delay(QStringLiteral("/v2/files/") + kA, 600);
  auto slowA = provider.getFile(kA);
  provider.cleanupAll();
  run(provider.getFile(kB));
  ASSERT_TRUE(provider.file());
  EXPECT_EQ(provider.file()->id, kB);

  // A's late answer arrives after B's and must not replace it.
  run(std::move(slowA));
  ASSERT_TRUE(provider.file());
  EXPECT_EQ(provider.file()->id, kB);
  EXPECT_EQ(provider.status(), RequestStatus::succeeded);
  EXPECT_FALSE(provider.isLoading());

  QStringList renamed;
  // The rename goes to the file now held. The request log has B's path alone, so the earlier fetch
  // of A left no trace in where it is sent.
  EXPECT_TRUE(run(provider.updateTitle("B renamed", [&](const QString& id, const QString& title) { renamed << id << title; })));
  EXPECT_EQ(renamed, (QStringList{kB, "B renamed"}));
  EXPECT_EQ(provider.file()->name, "B renamed");
  EXPECT_EQ(renamedPaths(), (QStringList{QStringLiteral("/v2/files/") + kB}));
}

TEST_F(SelectedVideoProviderTest, ARenameAnsweredAfterAnotherRecordingOpenedLeavesTheNewOneAlone) {
  run(provider.getFile(kA));
  testsupport::ScriptedFault slow;
  slow.method = "POST";
  slow.path = QStringLiteral("/v2/files/") + kA;
  slow.delayMs = 400;
  slow.times = 1;
  service().scriptFault(slow);
  bool called = false;
  // Starts now and is awaited further down, after B has opened. The answer for A then finds
  // another recording held: the result is false, the callback isn't run and B keeps its name.
  auto rename = provider.updateTitle("A renamed", [&](const QString&, const QString&) { called = true; });
  provider.cleanupAll();
  run(provider.getFile(kB));
  EXPECT_FALSE(run(std::move(rename)));
  EXPECT_FALSE(called);
  EXPECT_EQ(provider.file()->name, "Onboarding walkthrough");

  // A refused rename changes nothing either.
  scriptAnswer("POST", QStringLiteral("/v2/files/") + kB, 500, QJsonObject{{"message", "no"}});
  EXPECT_FALSE(run(provider.updateTitle("B again", [&](const QString&, const QString&) { called = true; })));
  EXPECT_FALSE(called);
  EXPECT_EQ(provider.file()->name, "Onboarding walkthrough");
}

}  // namespace
