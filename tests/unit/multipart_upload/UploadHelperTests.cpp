// The upload helpers against the fake service: which path a file takes,
// the fallback to a single upload with its breadcrumbs, and the retry
// helper's multipart-first rule.
#include "RecordingTransport.h"
#include "UploadTestKit.h"

#include "features/recording/PendingItemUploadHelper.h"
#include "services/FileUploadHelper.h"
#include "services/SentryService.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace uploadtest;

namespace {

constexpr const char* kTeam = "team_4b81d0e2";

// `times` is left at the default of ScriptedFault. The cases below need such a fault to outlast
// the retries, as the three refused init requests show.
testsupport::ScriptedFault refused(const QString& method, const QString& prefix, int status) {
  testsupport::ScriptedFault fault;
  fault.method = method;
  fault.pathPrefix = prefix;
  fault.status = status;
  return fault;
}

// The single path is refused with 503 and the multipart steps with 500, so an error text that
// holds 503 can only have come from the single path.
const testsupport::ScriptedFault kInitRefused = refused("PUT", "/v2/files/upload/multipart/init/", 500);
const testsupport::ScriptedFault kPartUrlRefused = refused("PUT", "/v2/files/upload/multipart/url/", 500);
const testsupport::ScriptedFault kSingleUrlRefused = refused("POST", "/v2/files/upload/urls/", 503);

// Sentry is wired to a recording transport here, so a test can read the breadcrumbs a helper left
// as well as the requests the fake service saw. SetUp runs once per test, not once per table row,
// which is why the loops call startOver() for each case.
class UploadHelpers : public UploadServiceTest {
 protected:
  void SetUp() override {
    UploadServiceTest::SetUp();
    // A constant source takes chance out of whatever the Sentry service draws, so runs are
    // repeatable.
    app::SentryService::setRandomSource([] { return 0.0; });
    app::SentryService::initialize({}, std::make_unique<sessiontest::RecordingTransport>(&reports));
  }
  void TearDown() override {
    // The transport holds the address of `reports`, so Sentry is reset here, while that member
    // still exists.
    app::SentryService::resetForTesting();
    // The source was set through a static call and would otherwise carry over to later tests in
    // the same process.
    app::SentryService::setRandomSource(nullptr);
    UploadServiceTest::TearDown();
  }

  // A fresh service with these faults, and no breadcrumbs yet.
  void startOver(const std::vector<testsupport::ScriptedFault>& faults) {
    // The reset comes before the scripting: faults of the previous case must not reach this one,
    // and the new ones have to be added to the fresh service.
    service().reset();
    for (const auto& f : faults) service().scriptFault(f);
    reports.clear();
    // Clearing `reports` is not enough, because breadcrumbs gather inside the Sentry service until
    // a report carries them out. Without a new start, the next probe would also show the crumbs of
    // the case before.
    app::SentryService::resetForTesting();
    app::SentryService::initialize({}, std::make_unique<sessiontest::RecordingTransport>(&reports));
  }

  // The breadcrumbs so far, read from a probe report.
  QJsonArray breadcrumbs() {
    // Breadcrumbs travel only with a report, so a throwaway exception is captured and waited for,
    // and the newest report is read. With no report the result is an empty array, in which crumb()
    // finds nothing.
    QCoro::waitFor(app::SentryService::captureException(QStringLiteral("probe")));
    return reports.isEmpty() ? QJsonArray() : reports.last()["breadcrumbs"].toArray();
  }
  // Returns the first breadcrumb whose message matches exactly, or an empty object. The tests take
  // isEmpty() to mean that the breadcrumb was never left.
  static QJsonObject crumb(const QJsonArray& crumbs, const QString& message) {
    for (const QJsonValue& c : crumbs) {
      if (c["message"].toString() == message) return c.toObject();
    }
    return {};
  }
  // The recorded request keeps its body as a string, so the JSON is parsed again here. Retries may
  // leave several init requests; the first is read, and without one the result is an empty string.
  QString initSource() {
    const QJsonArray inits = requestsTo("PUT", "/v2/files/upload/multipart/init/");
    if (inits.isEmpty()) return {};
    return QJsonDocument::fromJson(inits[0]["body"].toString().toUtf8())["source"].toString();
  }

  // As a member it is constructed before SetUp runs, so the variable is already in place when
  // Sentry is initialized.
  sessiontest::ScopedEnv environment{"SENTRY_ENVIRONMENT", QStringLiteral("staging")};
  QList<QJsonObject> reports;
};

TEST_F(UploadHelpers, FileHelperTakesTheSinglePathUpTo10MiBAndFallsBackToItAbove) {
  struct Case {
    const char* name;
    qint64 size;
    std::vector<testsupport::ScriptedFault> faults;
    int multipartInits;  // requests, retries included
    int singleUploads;
    bool fellBack;
    QString error;  // in the fallback breadcrumb
  };
  const qint64 limit = 10'485'760;  // 10 MiB, the service's single-upload limit
  // With init refused, the three requests are one try and two retries, and no session ever opens.
  // With the part URL refused, init succeeds once, so there is a session to abort before the
  // single upload.
  const std::vector<Case> cases = {
      {"exactly 10 MiB", limit, {}, 0, 1, false, {}},
      {"one byte more, multipart works", limit + 1, {}, 1, 0, false, {}},
      {"one byte more, multipart init refused", limit + 1, {kInitRefused}, 3, 1, true, "Failed to initialize upload"},
      {"a part that cannot be sent", limit + 1, {kPartUrlRefused}, 1, 1, true, "Failed to get upload URL: HTTP 500"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    startOver(c.faults);
    const QString path = writeRandomFile(dir, "voice.m4a", c.size, 11);
    app::FileUploadHelper helper(*api);
    std::vector<double> fractions;
    const auto outcome = drive(helper.uploadFile("audio/x-m4a", "Voice memo.m4a", path, "recents", kTeam,
                                                 [&](double f) { fractions.push_back(f); }),
                               time.clock);
    // The value is read on the next line, so a failure has to stop here. ASSERT leaves the whole
    // test, and the remaining cases do not run.
    ASSERT_FALSE(outcome.failure) << failureText(outcome.failure).toStdString();
    EXPECT_EQ(outcome.value->file.name, "Voice memo.m4a");
    EXPECT_EQ(requestsTo("PUT", "/v2/files/upload/multipart/init/").size(), c.multipartInits);
    // Finalize is the step counted as a single upload; a file that went through by multipart sends
    // none.
    EXPECT_EQ(requestsTo("POST", "/v2/files/upload/finalize/").size(), c.singleUploads);
    if (c.multipartInits > 0) EXPECT_EQ(initSource(), "multipart-upload-audio-macos");
    // Progress is demanded only where multipart carried the file to the end. The range check below
    // covers the fallback cases too, and passes when nothing was reported.
    if (c.multipartInits == 1 && !c.fellBack) EXPECT_FALSE(fractions.empty()) << "the parts report progress";
    for (double f : fractions) EXPECT_TRUE(f >= 0.0 && f <= 1.0) << f;

    const QJsonArray crumbs = breadcrumbs();
    const QJsonObject fallback = crumb(crumbs, "Multipart upload failed, falling back to single PUT");
    EXPECT_EQ(!fallback.isEmpty(), c.fellBack);
    if (c.fellBack) {
      const QJsonObject data = fallback["data"].toObject();
      // Breadcrumb data holds text, so the size is compared as a string: 10,485,760 + 1 gives
      // "10485761", and a JSON number would not match.
      EXPECT_EQ(data["file_size_bytes"], QJsonValue("10485761"));
      EXPECT_EQ(data["source_type"], QJsonValue("audio"));
      EXPECT_EQ(data["file_name"], QJsonValue("Voice memo.m4a"));
      EXPECT_TRUE(data["error"].toString().contains(c.error)) << data["error"].toString().toStdString();
      EXPECT_EQ(fallback["level"].toString(), "warning");
      EXPECT_EQ(fallback["category"].toString(), "upload");
    }
    // Only a session that was opened is aborted, and then before the fallback.
    const bool opened = c.fellBack && c.multipartInits == 1;
    EXPECT_EQ(requestsTo("DELETE", "/v2/files/upload/multipart/abort/").size(), opened ? 1 : 0);
    const QJsonObject aborted = crumb(crumbs, "Multipart upload failed, aborting session");
    EXPECT_EQ(!aborted.isEmpty(), opened);
    // Three chunks fit parts of 5 MiB: two of 5,242,880 bytes cover 10,485,760, and the one byte
    // left over needs a third.
    if (opened) EXPECT_EQ(aborted["data"]["chunks_total"], QJsonValue("3"));
  }
}

TEST_F(UploadHelpers, FileHelperFailsBeforeAnyRequestWithoutTheFile) {
  app::FileUploadHelper helper(*api);
  // The path lies in the test's directory, but nothing was written there.
  const auto outcome = drive(helper.uploadFile("audio/x-m4a", "x.m4a", dir.filePath("gone.m4a"), "recents", kTeam),
                             time.clock);
  ASSERT_TRUE(outcome.failure);
  EXPECT_TRUE(requestsTo("PUT", "/v2/").isEmpty());
  EXPECT_TRUE(requestsTo("POST", "/v2/").isEmpty());
}

// Unlike the file helper, this one has no size below which it skips multipart: 2048 bytes still
// open a session. Each case therefore sees an init request, even those that end in a single
// upload.
TEST_F(UploadHelpers, RetryHelperOpensAMultipartSessionFirstAndFallsBackToASingleUpload) {
  struct Case {
    const char* name;
    std::vector<testsupport::ScriptedFault> faults;
    int singleUploads;
    QString failure;  // none: it succeeds
  };
  // In the last case init fails with 500, then the request for the single upload URL fails with
  // 503. Finalize is never reached, hence 0 single uploads, and the caller gets the later error.
  const std::vector<Case> cases = {
      {"a tiny backup still goes by multipart", {}, 0, {}},
      {"multipart refused: single upload", {kInitRefused}, 1, {}},
      {"a part refused: session aborted, single upload", {kPartUrlRefused}, 1, {}},
      {"both refused: the single path's error", {kInitRefused, kSingleUrlRefused}, 0, "503"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    startOver(c.faults);
    const QString path = writeRandomFile(dir, "recovered.mp4", 2048, 5);
    app::PendingItem item;
    // The id is expected back in the fallback breadcrumb and the folder in the path of the init
    // request.
    item.id = "file_d41c";
    item.teamId = kTeam;
    item.folderId = "fld_standups";
    app::PendingItemUploadHelper helper(*api);
    std::vector<double> fractions;
    const auto outcome = drive(
        helper.uploadFile("video/mp4", path, item, [&](double f) { fractions.push_back(f); }, kTeam, "Standup.mp4"),
        time.clock);

    EXPECT_EQ(initSource(), "multipart-retry-upload-macos");
    // Only presence is checked, since a refused init is sent more than once.
    EXPECT_EQ(requestsTo("PUT", QString("/v2/files/upload/multipart/init/%1/fld_standups").arg(kTeam)).size() > 0, true)
        << "into the item's folder";
    EXPECT_EQ(requestsTo("POST", "/v2/files/upload/finalize/").size(), c.singleUploads);
    const QJsonObject fallback = crumb(breadcrumbs(), "PendingItem multipart upload failed, falling back to single");
    // The breadcrumb is expected in each case with a fault, also when the single upload then
    // fails: it records the switch, not its result.
    EXPECT_EQ(fallback.isEmpty(), c.faults.empty());
    if (!fallback.isEmpty()) EXPECT_EQ(fallback["data"]["item_id"], QJsonValue("file_d41c"));
    if (c.failure.isEmpty()) {
      ASSERT_FALSE(outcome.failure) << failureText(outcome.failure).toStdString();
      EXPECT_EQ(outcome.value->file.name, "Standup.mp4");
      if (c.faults.empty()) EXPECT_FALSE(fractions.empty()) << "the part reports progress";
    } else {
      ASSERT_TRUE(outcome.failure);
      EXPECT_TRUE(failureText(outcome.failure).contains(c.failure)) << failureText(outcome.failure).toStdString();
    }
  }
}

// Case does not matter, and only the text after the last dot counts: "/x/y.take.mp4" gives "mp4".
// A name without a dot is looked up whole, so "mp4" is known while "recording" gets the
// octet-stream default, as "ogg" does.
TEST(FileUploadHelperTypes, ContentTypeOfTheTextAfterTheLastDot) {
  const std::vector<std::pair<QString, QString>> cases = {
      {"Meeting.M4A", "audio/x-m4a"}, {"a.mp3", "audio/mpeg"},      {"a.wav", "audio/wav"},
      {"a.aac", "audio/aac"},         {"/x/y.take.mp4", "video/mp4"}, {"a.MOV", "video/quicktime"},
      {"a.webm", "video/webm"},       {"a.ogg", "application/octet-stream"},
      {"mp4", "video/mp4"},  // no dot: the whole name is the extension
      {"recording", "application/octet-stream"},
  };
  for (const auto& [name, type] : cases) EXPECT_EQ(app::FileUploadHelper::getContentTypeFromExtension(name), type) << name.toStdString();
}

}  // namespace
