// Uploads kept before sign-in: reading the preference list, one run that
// uploads, counts and keeps what failed, the "Folder not found" fallback,
// and overlapping runs.
#include "UploadTestKit.h"

#include "features/library/LibraryProvider.h"
#include "features/upload/CacheUploadProvider.h"
#include "features/upload/CacheUploadService.h"
#include "services/AnalyticsClient.h"
#include "services/AnalyticsService.h"
#include "services/Preferences.h"
#include "services/UploadService.h"
#include "widgets/ToastOverlay.h"

#include <QFile>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace uploadtest;

namespace {

// Keeps each captured event with its properties, in order, so that a test can look for reported
// errors; the other calls are ignored.
class Events : public app::AnalyticsClient {
 public:
  void capture(const QString& event, const QJsonObject& properties) override { captured.append({event, properties}); }
  void screen(const QString&) override {}
  void identify(const QString&, const QJsonObject&, const QJsonObject&) override {}
  void reset() override {}
  QList<std::pair<QString, QJsonObject>> captured;
};

// Runs the kept-upload provider with real cache, upload and library services against the fake
// service. A test writes entries with keep(), reads them in with load(), runs process(), then
// compares the stored list, the toasts and the requests.
class CacheUploads : public UploadServiceTest {
 protected:
  void SetUp() override {
    UploadServiceTest::SetUp();
    preferences = app::Preferences::inMemory();
    auto client = std::make_unique<Events>();
    // The pointer is taken before the move, since the analytics service owns the client from then
    // on.
    events = client.get();
    analytics.initialize(std::move(client));
    kept = std::make_unique<app::CacheUploadService>(analytics, *preferences);
    uploads = std::make_unique<app::UploadService>(*api);
    // The library works on the shared preferences, while the kept uploads live in this fixture's
    // in-memory ones.
    library = std::make_unique<app::LibraryProvider>(app::Preferences::shared(), api.get());
    provider = std::make_unique<app::CacheUploadProvider>(*kept, *uploads, *library);
    window.resize(900, 600);
    window.show();
  }
  void TearDown() override {
    // The provider holds references to the three services, so it goes before them.
    provider.reset();
    library.reset();
    uploads.reset();
    kept.reset();
    UploadServiceTest::TearDown();
  }

  // Appends an entry directly to the stored list, in the JSON form the cache service reads. A
  // negative size writes no file, which gives an entry whose path does not exist; size 0 writes an
  // empty file. The seed follows the size, so files of different sizes are made from different
  // seeds.
  QString keep(const QString& name, qint64 size, const QString& dateAdded = QStringLiteral("2026-12-01T10:00:00.000")) {
    const QString path = size >= 0 ? writeRandomFile(dir, name, size, quint32(size + 1)) : dir.filePath(name);
    QStringList list = preferences->getStringList("cached_uploads").value_or(QStringList());
    list << QString::fromUtf8(QJsonDocument(QJsonObject{{"filePath", path}, {"fileName", name}, {"dateAdded", dateAdded},
                                                        {"sourceType", QJsonValue()}})
                                  .toJson(QJsonDocument::Compact));
    preferences->setStringList("cached_uploads", list);
    return path;
  }
  // drive() wants a value: the void steps answer true at their end.
  static QCoro::Task<bool> done(QCoro::Task<> step) {
    co_await step;
    co_return true;
  }
  // Entries kept after this call are not in the provider's list until it is loaded again.
  void load() { ASSERT_FALSE(drive(done(provider->initialize()), time.clock).failure); }
  // Awaits one whole run. A failed assertion here leaves only this helper, and the calling test
  // goes on to its own checks.
  void process(const QString& folderId = QStringLiteral("recents")) {
    const auto outcome = drive(done(provider->processUploadsAfterLogin(&window, folderId, "team_4b81d0e2")), time.clock);
    ASSERT_FALSE(outcome.failure) << failureText(outcome.failure).toStdString();
  }
  bool toastShown(const QString& text) const {
    return window.findChild<app::ToastOverlay*>(QStringLiteral("toast-") + text) != nullptr;
  }
  // Reads the stored list itself, not the provider's copy, so it shows what a later load would
  // start from.
  QStringList keptNames() const {
    QStringList names;
    for (const QString& text : preferences->getStringList("cached_uploads").value_or(QStringList())) {
      names << QJsonDocument::fromJson(text.toUtf8()).object().value("fileName").toString();
    }
    return names;
  }

  std::unique_ptr<app::Preferences> preferences;
  Events* events = nullptr;
  app::AnalyticsService analytics;
  std::unique_ptr<app::CacheUploadService> kept;
  std::unique_ptr<app::UploadService> uploads;
  std::unique_ptr<app::LibraryProvider> library;
  std::unique_ptr<app::CacheUploadProvider> provider;
  QWidget window;
};

}  // namespace

TEST_F(CacheUploads, TheListHoldsOnlyFilesThatExistAndOneBadEntryEmptiesIt) {
  keep("standup.m4a", 2048);
  keep("gone.mp4", -1);  // never written
  load();
  ASSERT_EQ(provider->uploads().size(), 1);
  EXPECT_EQ(provider->uploads().first().fileName, "standup.m4a");
  EXPECT_EQ(keptNames(), (QStringList{"standup.m4a", "gone.mp4"})) << "reading removes nothing";

  // The file exists and only its date is unreadable. Even so the whole read answers an empty list,
  // the good entry included, and reports one error event instead of failing.
  keep("bad-date.mp3", 10, "yesterday");
  auto read = drive(kept->getCachedUploads(), time.clock);
  ASSERT_TRUE(read.value);
  EXPECT_TRUE(read.value->isEmpty());
  QList<QJsonObject> errors;
  for (const auto& [event, properties] : events->captured) {
    if (event == "cache-error") errors << properties;
  }
  ASSERT_EQ(errors.size(), 1);
  EXPECT_EQ(errors.first().value("action").toString(), "get_uploads");
}

TEST_F(CacheUploads, ARunUploadsCountsAndKeepsTheFailedEntryForNextTime) {
  const QString good = keep("standup.m4a", 4096);
  // An empty file passes the existence check at loading, so it reaches the run and fails there.
  keep("empty.wav", 0);
  load();
  ASSERT_TRUE(provider->hasUploads());
  process();

  EXPECT_FALSE(QFile::exists(good)) << "the local copy goes once it is uploaded";
  // Only the failed entry stays stored, which is what lets a later run try it again.
  EXPECT_EQ(keptNames(), QStringList{"empty.wav"});
  EXPECT_TRUE(toastShown("1 file uploaded successfully, 1 failed"));
  EXPECT_EQ(window.findChild<QWidget*>("cacheUploadProgressToast"), nullptr) << "the progress toast is gone";
  // One finalize for two entries: the empty file never got that far.
  EXPECT_EQ(requestsTo("POST", "/files/upload/finalize/").size(), 1);
  EXPECT_FALSE(provider->isProcessing());
}

TEST_F(CacheUploads, AFileGoneSinceLoadingIsDroppedWithoutARequestAndTheRunSaysItFailed) {
  const QString path = keep("meeting.mp4", 1024);
  load();
  // Removed after loading, so the provider still lists an entry whose file is gone.
  QFile::remove(path);
  service().clearRequests();
  process();
  // Unlike a failed upload, an entry without its file is not kept, because a later run could not
  // send it either.
  EXPECT_TRUE(keptNames().isEmpty());
  EXPECT_TRUE(requestsTo("POST", "/files/upload").isEmpty());
  EXPECT_TRUE(toastShown("Failed to upload files, will retry later"));
}

TEST_F(CacheUploads, AnUnknownFolderSendsTheEntryToRecentsOnce) {
  keep("voice.m4a", 512);
  load();
  // The fault has no limit on its uses, so the folder "default" goes on answering 404 and the
  // upload can succeed only through "recents". The message in the body is the one the fallback is
  // about.
  testsupport::ScriptedFault unknown;
  unknown.method = "POST";
  unknown.pathPrefix = "/v2/files/upload/urls/team_4b81d0e2/default";
  unknown.status = 404;
  unknown.body = QJsonObject{{"success", false}, {"message", "Folder not found"}};
  service().scriptFault(unknown);
  process(QStringLiteral("default"));
  EXPECT_TRUE(keptNames().isEmpty());
  EXPECT_EQ(requestsTo("POST", "/files/upload/urls/team_4b81d0e2/recents").size(), 1);
  EXPECT_TRUE(toastShown("1 file uploaded successfully"));
}

TEST_F(CacheUploads, ASecondRunWhileOneIsGoingUploadsNothingTwice) {
  keep("a.mp3", 300);
  keep("b.mp3", 400);
  load();
  bool firstDone = false;
  // The provider, window and flag are passed as arguments, not captured: the lambda object is gone
  // after this statement, while the coroutine still runs and would read its captures from it. The
  // references stay valid because their targets outlive the wait below.
  auto first = [](app::CacheUploadProvider& p, QWidget* w, bool& done) -> QCoro::Task<> {
    co_await p.processUploadsAfterLogin(w, "recents", "team_4b81d0e2");
    done = true;
  }(*provider, &window, firstDone);
  process();  // arrives while the first is running
  ASSERT_TRUE(runUntil([&] { return firstDone; }, time.clock, 60000));
  // One URL request for each of the two files, whichever run asked; a repeated upload would raise
  // the count.
  EXPECT_EQ(requestsTo("POST", "/files/upload/urls/").size(), 2);
  EXPECT_TRUE(keptNames().isEmpty());
}

// Only the last extension counts, so "a.tar.mp4" is a video, and "M4A" matches in capitals. An
// unknown extension and a missing one both give the general binary type.
TEST(CacheUploadContentTypes, ByTheLowerCasedExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"a.M4A", "audio/x-m4a"}, {"a.mp3", "audio/mpeg"},        {"a.wav", "audio/wav"},      {"a.aac", "audio/aac"},
      {"a.ogg", "audio/ogg"},   {"a.tar.mp4", "video/mp4"},     {"a.mov", "video/quicktime"}, {"a.avi", "video/x-msvideo"},
      {"a.mkv", "video/x-matroska"}, {"a.webm", "video/webm"}, {"notes.txt", "application/octet-stream"},
      {"noextension", "application/octet-stream"}};
  for (const auto& [name, type] : cases) EXPECT_EQ(app::CacheUploadService::contentTypeFor(name), type) << name;
}
