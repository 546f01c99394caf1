/*
 * Runs FileSystemService against the fake library service and checks both ends of a call: the
 * value it returns and the request it sent. A test uses the service's seeded state or scripts an
 * answer for a route, runs the call to its end with run(), then reads the result, the request list
 * or the log. Failures come back as an empty optional or false, while the thumbnail call throws.
 * Changes last for the length of a test, so steps such as create, rename and delete depend on
 * their order.
 */
#include "LibraryServiceTest.h"

#include "services/ApiException.h"
#include "services/FileSystemService.h"

#include "TestPaths.h"

#include <QFile>
#include <QJsonDocument>
#include <QTimer>

#include <gtest/gtest.h>

using app::FileSystemService;
using namespace librarytest;

namespace {

// The client comes from the base fixture and carries its token, so calls made through this member
// are signed in.
class FileSystemServiceTest : public LibraryServiceTest {
 protected:
  FileSystemService files{&api()};
};

// Parses the recorded body text. A body that is missing or is no JSON object gives an empty
// object, so comparing with {} cannot tell these cases apart.
QJsonObject bodyOf(const QJsonValue& request) {
  return QJsonDocument::fromJson(request["body"].toString().toUtf8()).object();
}

}  // namespace

// The rules apply in order. A hasNextPage flag decides first, so false wins even with totalPages
// 9. Next the current page is compared with totalPages: 2 of 3 gives true, 3 of 3 false. Without
// either, a full page of 25 files means there is more, and 24 means the end.
TEST_F(FileSystemServiceTest, PageAnswersGiveHasNextPageByTheDocumentedRules) {
  struct Case {
    const char* name;
    QJsonObject answer;
    int requestedPage;
    std::optional<bool> hasNextPage;  // none: the call fails
    // These two are left at zero in the rows that fail, where they are not compared.
    qint64 currentPage = 0;
    qint64 totalCount = 0;
  };
  // Used for a key that is present but null. A null pagination acts like a missing one, while null
  // data makes the call fail.
  const QJsonValue null(QJsonValue::Null);
  const std::vector<Case> cases{
      {"the service's flag wins over the page count", filesPage(25, QJsonObject{{"hasNextPage", false}, {"totalPages", 9}}), 1, false, 1, 25},
      {"the service's flag wins over a short page", filesPage(3, QJsonObject{{"hasNextPage", true}}), 1, true, 1, 3},
      {"last of totalPages", filesPage(25, QJsonObject{{"currentPage", 3}, {"totalPages", 3}, {"totalCount", 70}}), 3, false, 3, 70},
      {"before the last of totalPages", filesPage(2, QJsonObject{{"currentPage", 2}, {"totalPages", 3}}), 2, true, 2, 2},
      {"no currentPage: the requested page", filesPage(1, QJsonObject{{"totalPages", 3}}), 2, true, 2, 1},
      {"no pagination, 25 files", filesPage(25), 1, true, 1, 25},
      {"no pagination, 24 files", filesPage(24), 1, false, 1, 24},
      {"pagination null, 25 files", filesPage(25, null), 4, true, 4, 25},
      {"no fileSystem list", QJsonObject{{"data", QJsonObject{{"pagination", QJsonObject()}}}}, 1, std::nullopt},
      {"data null", QJsonObject{{"data", null}}, 1, std::nullopt},
      {"hasNextPage as text", filesPage(1, QJsonObject{{"hasNextPage", "yes"}}), 1, std::nullopt},
      {"totalPages with a fraction", filesPage(1, QJsonObject{{"totalPages", 2.5}}), 1, std::nullopt},
      {"a file record that does not read", QJsonObject{{"data", QJsonObject{{"fileSystem", QJsonArray{QJsonObject{{"name", 7}}}}}}}, 1, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Scripted anew in each round, so the call below meets this row's answer and not the seeded
    // files.
    scriptAnswer("GET", "/v2/files", 200, c.answer);
    const auto result = run(files.fetchFiles(kTeam, "recents", c.requestedPage));
    ASSERT_EQ(result.has_value(), c.hasNextPage.has_value());
    // The assertion above has shown that failure was expected here, and there is no page to
    // compare.
    if (!result) continue;
    EXPECT_EQ(result->hasNextPage, *c.hasNextPage);
    EXPECT_EQ(result->currentPage, c.currentPage);
    // Without a totalCount the number of files on the page stands in: the row with 3 files expects
    // 3, the one with totalCount 70 expects 70.
    EXPECT_EQ(result->totalCount, c.totalCount);
  }
  EXPECT_TRUE(log.has("❌ Error fetching files"));
}

TEST_F(FileSystemServiceTest, RecentsPagesComeFromTheLibraryWithTheDocumentedQuery) {
  // Thirty files at 25 a page give one full page, file_00 to file_24, and a second with the last
  // five.
  seedFiles(30);
  const auto first = run(files.fetchFiles(kTeam, "recents", 1));
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->files.size(), 25);
  EXPECT_EQ(first->files.first().id, "file_00");
  EXPECT_TRUE(first->hasNextPage);
  EXPECT_EQ(first->totalCount, 30);
  const auto second = run(files.fetchFiles(kTeam, "recents", 2));
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(idsOf(second->files), (QStringList{"file_25", "file_26", "file_27", "file_28", "file_29"}));
  EXPECT_FALSE(second->hasNextPage);

  const QJsonArray sent = requestsTo("/v2/files");
  ASSERT_EQ(sent.size(), 2);
  // Query values travel as text, numbers and booleans included. searchQuery is sent even when
  // empty, so the key is expected here.
  EXPECT_EQ(sent[0]["query"].toObject(), (QJsonObject{{"teamId", kTeam}, {"folderId", "recents"}, {"page", "1"},
                                                      {"limit", "25"}, {"searchQuery", ""}, {"isForFolder", "false"}}));
  EXPECT_EQ(sent[0]["headers"]["Authorization"].toString(), "Bearer demo-token");
}

// The four built-in folder ids are names within the app, so a search in them sends no folder. Only
// a real folder id such as fld_2d9e6a10 goes into the body.
TEST_F(FileSystemServiceTest, AssistantSearchNamesOnlyATeamFolder) {
  struct Case {
    const char* folderId;
    bool sendsFolder;
  };
  for (const Case& c : std::vector<Case>{{"recents", false}, {"private", false}, {"shared", false},
                                         {"favorites", false}, {"fld_2d9e6a10", true}}) {
    SCOPED_TRACE(c.folderId);
    // Without this, at(0) below would return the first round's request each time.
    service().clearRequests();
    const auto result = run(files.assistantSearch(kTeam, c.folderId, "northwind"));
    ASSERT_TRUE(result.has_value());
    // Search results come as one page: hasNextPage stays false and the page is 1.
    EXPECT_FALSE(result->hasNextPage);
    EXPECT_EQ(result->currentPage, 1);
    const QJsonObject body = bodyOf(requestsTo("/v2/files/assistant-search/team_4b81d0e2").at(0));
    EXPECT_EQ(body.value("query"), QJsonValue("northwind"));
    EXPECT_EQ(body.value("limit"), QJsonValue(25));
    EXPECT_EQ(body.value("includeThumbnails"), QJsonValue(false));
    // Checks for the key itself, because a null or empty folderId would still count as sent.
    EXPECT_EQ(body.contains("folderId"), c.sendsFolder);
    EXPECT_EQ(idsOf(result->files), QStringList{"file_c93f0b57"});  // the one Northwind call, in that folder too
    EXPECT_EQ(result->totalCount, 1);
  }
  // An answer without a result list is an empty result here, unlike in fetchFiles, where a missing
  // list makes the call fail.
  scriptAnswer("POST", "/v2/files/assistant-search/team_4b81d0e2", 200, QJsonObject{{"data", QJsonObject()}});
  const auto empty = run(files.assistantSearch(kTeam, "recents", "x"));
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->files.isEmpty());
}

TEST_F(FileSystemServiceTest, SharedWithMeReadsBothListsAndNullDataAsEmpty) {
  const auto shared = run(files.fetchSharedWithMe());
  ASSERT_TRUE(shared.has_value());
  EXPECT_EQ(idsOf(shared->teamShares), QStringList{"file_e5b0c8d2"});
  EXPECT_EQ(shared->publicShares.size(), 2);

  // Null data is a valid answer meaning that nothing is shared: the optional is set and both lists
  // are empty.
  scriptAnswer("GET", "/v2/shared-with-me", 200, QJsonObject{{"data", QJsonValue::Null}});
  const auto empty = run(files.fetchSharedWithMe());
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->teamShares.isEmpty());
  EXPECT_TRUE(empty->publicShares.isEmpty());

  scriptAnswer("GET", "/v2/shared-with-me", 201, QJsonObject{{"data", QJsonObject()}});
  EXPECT_FALSE(run(files.fetchSharedWithMe()).has_value());  // 200 only
  EXPECT_TRUE(log.has("⚠️ Failed to fetch shared-with-me: 201"));
}

// One folder goes through its whole life. The id from the create answer is used by each later
// step, so the steps cannot be reordered.
TEST_F(FileSystemServiceTest, FolderRoutesCreateRenameAndDelete) {
  const auto created = run(files.createFolder(kTeam, "Interviews"));
  ASSERT_TRUE(created.has_value());
  const QString id = created->value("_id").toString();
  // An empty id would make the paths below point at other routes, so the test stops here.
  ASSERT_FALSE(id.isEmpty());
  ASSERT_TRUE(run(files.renameFolder(id, "User interviews")).has_value());
  EXPECT_EQ(bodyOf(requestsTo("/v2/folders/" + id + "/rename").at(0)),
            (QJsonObject{{"data", QJsonObject{{"newName", "User interviews"}}}}));
  auto folders = run(files.fetchFoldersByTeam(kTeam));
  ASSERT_TRUE(folders.has_value());
  // The folder already in the library comes first and the new one second, which is why at(1)
  // carries the new name.
  ASSERT_EQ(folders->size(), 2);
  EXPECT_EQ(folders->at(1).name, "User interviews");

  EXPECT_TRUE(run(files.deleteFolder(id)));
  // Deleting sends a body too, with an empty data object.
  EXPECT_EQ(bodyOf(requestsTo("/v2/folders/" + id + "/delete").at(0)), (QJsonObject{{"data", QJsonObject()}}));
  EXPECT_EQ(run(files.fetchFoldersByTeam(kTeam))->size(), 1);
  EXPECT_FALSE(run(files.deleteFolder(id)));  // 404 now
  EXPECT_FALSE(run(files.renameFolder("fld_missing", "x")).has_value());

  // The folder list is text instead of an array. That is a failed read and gives no value, so it
  // cannot be mistaken for a team without folders.
  scriptAnswer("GET", "/v2/folders/team_4b81d0e2", 200, QJsonObject{{"data", QJsonObject{{"folders", "none"}}}});
  EXPECT_FALSE(run(files.fetchFoldersByTeam(kTeam)).has_value());
}

TEST_F(FileSystemServiceTest, FileActionsReachTheirRoutes) {
  const QString id = "file_a1c4e8f0";
  const auto details = run(files.getFile(id));
  ASSERT_TRUE(details.has_value());
  EXPECT_EQ(details->file.name, "Weekly product sync");
  EXPECT_TRUE(details->jobs.has_value());

  // updateFile returns the new name, while updateVideoTitle only reports success. The record is
  // therefore fetched again after the second call, which shows that the title change also renames
  // the file.
  EXPECT_EQ(run(files.updateFile(id, "Product sync")), QString("Product sync"));
  EXPECT_TRUE(run(files.updateVideoTitle(id, "Product sync 2")));
  EXPECT_EQ(run(files.getFile(id))->file.name, "Product sync 2");

  const auto moved = run(files.moveFile(id, "fld_2d9e6a10", kTeam));
  ASSERT_TRUE(moved.has_value());
  EXPECT_EQ(bodyOf(requestsTo("/v2/files/actions/" + id + "/move").at(0)),
            (QJsonObject{{"toFolderId", "fld_2d9e6a10"}, {"toTeamId", kTeam}}));
  // The service refuses an unknown target folder, and the call gives no value.
  EXPECT_FALSE(run(files.moveFile(id, "fld_missing", kTeam)).has_value());

  EXPECT_TRUE(run(files.updateSpeaker(id, "S2", "Priya")));
  const auto ask = run(files.askAiMultimodal(id, QJsonObject{{"video", QJsonObject{{"segments", QJsonArray()}}}}, "Summary?"));
  ASSERT_TRUE(ask.has_value());
  const QString session = ask->value("sessionId").toString();
  // The session id comes from the answer above. The first delete removes the session, so the same
  // call right after it must report false.
  EXPECT_TRUE(run(files.deleteAskAiSession(id, session)));
  EXPECT_FALSE(run(files.deleteAskAiSession(id, session)));

  EXPECT_TRUE(run(files.saveTemplateOutput(id, "template_t1_1710000000000", QJsonObject{{"title", "Notes"}})));
  // Read back through getFile to prove the output was stored under the exact key given, not merely
  // accepted.
  EXPECT_EQ(run(files.getFile(id))->postProcess->userPromptResponses.contains("template_t1_1710000000000"), true);

  // Has to come last, since the steps above need the file to exist.
  EXPECT_TRUE(run(files.deleteFile(id)));
  EXPECT_FALSE(run(files.getFile(id)).has_value());
  EXPECT_TRUE(log.has("⚠️ Failed to fetch file details: 404"));
}

// The details of a long recording (1,500 segments, 20,000 words) are read
// off the caller's thread: its event loop turns between the answer and the
// record. A read that fails there is still a logged none.
TEST_F(FileSystemServiceTest, DetailsAreReadWhileTheCallersLoopRuns) {
  QFile fixture(testsupport::fixturesDir() + QStringLiteral("/records/file_details.json"));
  ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
  QJsonObject data = QJsonDocument::fromJson(fixture.readAll()).object().value("data").toObject();
  QJsonObject transcript = data.value("transcript").toObject();
  // One segment and one word from the fixture are repeated, so each entry is a record that reads
  // and only the amount of work grows.
  const QJsonValue segment = transcript.value("compact_segments").toArray().first();
  const QJsonValue word = transcript.value("words").toArray().first();
  QJsonArray segments, words;
  for (int i = 0; i < 1500; ++i) segments.append(segment);
  for (int i = 0; i < 20000; ++i) words.append(word);
  transcript["compact_segments"] = segments;
  transcript["words"] = words;
  data["transcript"] = transcript;
  // Fails at its last part, after the transcript was read: the whole read
  // still happens away from the caller. (A record failing at its first field
  // was read in an instant, and the turns counted raced the pool.)
  QJsonObject broken = data;
  broken["postProcess"] = QJsonObject{{"systemPromptResponses", QJsonArray{}}};

  struct Case {
    const char* name;
    QJsonObject data;
    bool read;
  };
  const std::vector<Case> cases{{"a long recording", data, true}, {"a record whose last part does not read", broken, false}};
  // The callbacks set in the loop refer to variables of a single round, so the client's own
  // callback is kept here and put back after the loop.
  const auto before = api().onApiSuccess;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scriptAnswer("GET", "/v2/files/file_long", 200, QJsonObject{{"success", true}, {"data", c.data}});
    bool answered = false;
    int turnsAfterAnswer = 0;
    // Marks the moment the client has the answer. Turns before it are waiting for the network and
    // say nothing about where the record is read.
    api().onApiSuccess = [&] { answered = true; };
    QTimer turn;
    QObject::connect(&turn, &QTimer::timeout, [&] { turnsAfterAnswer += answered ? 1 : 0; });
    // A timer with interval zero fires once per turn of the event loop, so it counts how often the
    // caller's loop ran while the record was being read.
    turn.start(0);
    const auto details = run(files.getFile("file_long"));
    turn.stop();
    EXPECT_TRUE(answered);
    // Read on the caller's thread, only the turn after the end comes (one); read away, hundreds.
    EXPECT_GT(turnsAfterAnswer, 10) << "the read held the caller's thread";
    // The broken record must also pass the turn count above, and only then give no value.
    ASSERT_EQ(details.has_value(), c.read);
    if (details) EXPECT_EQ(details->transcript->words.size(), 20000);
  }
  api().onApiSuccess = before;
  EXPECT_TRUE(log.has("❌ Error fetching file details"));
}

TEST_F(FileSystemServiceTest, RenameAnswersWithoutAFileGiveNoName) {
  // The request itself succeeds with 200, but the data holds no file to take the name from. The
  // caller gets no value and not the name it asked for.
  scriptAnswer("POST", "/v2/files/file_a1c4e8f0", 200, QJsonObject{{"data", QJsonObject{{"other", 1}}}});
  EXPECT_FALSE(run(files.updateFile("file_a1c4e8f0", "New")).has_value());
  scriptAnswer("POST", "/v2/files/file_a1c4e8f0", 200, QJsonObject{{"data", QJsonValue::Null}});
  EXPECT_FALSE(run(files.updateFile("file_a1c4e8f0", "New")).has_value());
}

// A 200 is not enough on its own. A success flag that is present must be the boolean true: false
// and the text "true" both count as not deleted. A missing flag leaves the decision to the status.
TEST_F(FileSystemServiceTest, DeletingATemplateOutputHonoursTheSuccessFlag) {
  const QString path = "/v2/files/actions/file_a1c4e8f0/template-outputs/template_x_1";
  struct Case {
    const char* name;
    int status;
    QJsonValue body;
    bool deleted;
  };
  const std::vector<Case> cases{
      {"200 with success false", 200, QJsonObject{{"success", false}}, false},
      {"200 with success as text", 200, QJsonObject{{"success", "true"}}, false},
      {"200 without success", 200, QJsonObject{{"data", QJsonObject()}}, true},
      {"200 with success true", 200, QJsonObject{{"success", true}}, true},
      {"404", 404, QJsonObject{{"message", "gone"}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scriptAnswer("DELETE", path, c.status, c.body);
    EXPECT_EQ(run(files.deleteTemplateOutput("file_a1c4e8f0", "template_x_1")), c.deleted);
  }
  EXPECT_TRUE(log.has("⚠️ Backend reported deletion failure despite 200 status"));
  // The route itself: what was saved goes once.
  ASSERT_TRUE(run(files.saveTemplateOutput("file_a1c4e8f0", "template_x_1", QJsonObject{{"a", 1}})));
  // The first delete removes what was saved just above. The second finds nothing and reports
  // false.
  EXPECT_TRUE(run(files.deleteTemplateOutput("file_a1c4e8f0", "template_x_1")));
  EXPECT_FALSE(run(files.deleteTemplateOutput("file_a1c4e8f0", "template_x_1")));
}

TEST_F(FileSystemServiceTest, SharingGivesAWebLinkAndTheSharedContentNeedsNoToken) {
  const auto link = run(files.shareFile("file_b27d913e"));
  ASSERT_TRUE(link.has_value());
  ASSERT_TRUE(link->startsWith(QStringLiteral("%1/app/v/shr_").arg(kWebUrl))) << qPrintable(*link);
  // Takes the text after the last slash, so a link ending in /app/v/shr_x gives shr_x.
  const QString shareId = link->section('/', -1);

  const auto content = run(files.getSharedContent(shareId));
  ASSERT_TRUE(content.has_value());
  EXPECT_EQ(content->value("success"), QJsonValue(true));  // the whole body, not its "data"
  EXPECT_EQ((*content)["data"]["file"]["_id"].toString(), "file_b27d913e");
  const QJsonObject request = requestsTo("/v2/files/shared/").at(0).toObject();
  // The fixture's client has a token, so the header is absent because this call leaves it out and
  // not because there was nothing to send.
  EXPECT_FALSE(request["headers"].toObject().contains("Authorization"));
  EXPECT_EQ(request["headers"]["Content-Type"].toString(), "application/json");

  // Made before the log is searched, so that the lines written on failure are checked as well as
  // those of the successful call.
  EXPECT_FALSE(run(files.getSharedContent("shr_unknown")).has_value());
  // The share id opens the recording to anyone: it is never logged.
  for (const QString& line : log.lines()) {
    EXPECT_FALSE(line.contains(shareId) || line.contains("shr_unknown")) << qPrintable(line);
  }
}

TEST_F(FileSystemServiceTest, ThumbnailFailuresRaiseWithTheDocumentedMessage) {
  // Returns plain text and not an optional, which is why failures have to be thrown.
  EXPECT_EQ(run(files.getThumbnailByTimestamp("file_a1c4e8f0", 95)),
            service().rootUrl().toString() + "/__thumbs/file_a1c4e8f0/95.jpg");
  // The timestamp is sent twice, in the path and as a number in the body.
  EXPECT_EQ(bodyOf(requestsTo("/v2/files/file_a1c4e8f0/thumb/95").at(0)), (QJsonObject{{"timestamp", 95}}));

  struct Case {
    const char* name;
    int status;
    QJsonValue body;
    const char* message;
  };
  // The messages are compared as beginnings only. The second one ends after "data.url: ", so the
  // detail that follows is left open.
  const std::vector<Case> cases{
      {"a status other than 200", 404, QJsonObject{{"message", "nope"}}, "Error fetching thumbnail: Failed to fetch thumbnail"},
      {"no url text", 200, QJsonObject{{"data", QJsonObject{{"url", 3}}}}, "Error fetching thumbnail: data.url: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scriptAnswer("POST", "/v2/files/file_a1c4e8f0/thumb/95", c.status, c.body);
    try {
      run(files.getThumbnailByTimestamp("file_a1c4e8f0", 95));
      // Reached only when the call returns normally. Without it, a call that stopped throwing
      // would pass unnoticed.
      ADD_FAILURE() << "no error raised";
    } catch (const app::ApiException& error) {
      EXPECT_TRUE(error.message().startsWith(QLatin1String(c.message))) << qPrintable(error.message());
    }
  }
}

TEST_F(FileSystemServiceTest, WithoutATokenTheServiceRefusesAndTheCallGivesNull) {
  // A fresh client that was given no token, unlike the fixture's. The refusal is logged with its
  // status and gives no value, without an exception.
  app::ApiClient signedOut;
  FileSystemService anonymous(&signedOut);
  EXPECT_FALSE(run(anonymous.fetchFiles(kTeam, "recents", 1)).has_value());
  EXPECT_TRUE(log.has("⚠️ Failed to fetch files: 401"));
}

TEST_F(FileSystemServiceTest, PathPiecesFromOutsideTravelAsOneEncodedSegment) {
  // Each id would change the URL if it were put in unencoded: a slash adds a segment, ? starts a
  // query and # a fragment. The two ids that already hold a percent sign need that sign encoded
  // again. Otherwise "50%25 off" would reach the service as "50% off".
  const QStringList ids{"a/b", "../../admin", "x?y=1", "x#frag", "50%25 off", "..%2F..", "名前 x"};
  QJsonArray seeded;
  for (const QString& id : ids) seeded.append(seedFile(id, "2024-03-01T10:00:00Z"));
  // The files must exist under these exact ids, so a path that decodes to anything else finds no
  // record.
  putState(QJsonObject{{"files", seeded}});

  for (const QString& id : ids) {
    SCOPED_TRACE(qPrintable(id));
    service().clearRequests();
    const auto details = run(files.getFile(id));
    ASSERT_TRUE(details.has_value());
    EXPECT_EQ(details->file.id, id);
    EXPECT_EQ(run(files.updateFile(id, "Renamed")), QString("Renamed"));
    // The id serves as file id and as output key, so two encoded segments stand in one path.
    EXPECT_TRUE(run(files.saveTemplateOutput(id, id, QJsonObject{{"k", 1}})));
    EXPECT_TRUE(run(files.deleteTemplateOutput(id, id)));  // the same key found again
    const QJsonArray sent = service().requests();
    // One request for each of the four calls above, so sent[0] is the getFile request.
    ASSERT_EQ(sent.size(), 4);
    EXPECT_EQ(sent[0]["path"].toString(), "/v2/files/" + id);  // decoded by the service: one segment
    // Left unencoded, "x?y=1" would arrive as file x with a query y=1.
    EXPECT_TRUE(sent[0]["query"].toObject().isEmpty());
  }
  // "", "." and ".." cannot be one segment: refused before any request.
  service().clearRequests();
  // Encoding cannot help here: URL handling folds dot segments away, so ".." would lead to a
  // parent route, and an empty id would leave the segment out.
  for (const QString& id : {QString(), QStringLiteral("."), QStringLiteral("..")}) {
    EXPECT_FALSE(run(files.getFile(id)).has_value());
    EXPECT_FALSE(run(files.deleteFile(id)));
  }
  // With no request recorded, the failures above must come from the client side and not from an
  // answer of the service.
  EXPECT_EQ(service().requests().size(), 0);
  EXPECT_TRUE(log.has("❌ Error fetching file details"));
}
