/*
 * Fixture for the Storage screen: it connects the auth service and the team, library and upload
 * providers to the fake service of UploadServiceTest, and puts a StorageScreen on top of them.
 * Tests set up their state with selectTeam() and backup(), call open(), and then use upload() to
 * run one upload to its end, or the screen's own uploadAgain to leave it running. Error reports go
 * to the same fake service, where errorReports() reads them back.
 */
#pragma once

#include "PlayerFakes.h"
#include "TestWait.h"
#include "UploadTestKit.h"

#include "features/library/LibraryProvider.h"
#include "features/storage/StorageBackupRow.h"
#include "features/storage/StorageScreen.h"
#include "features/team/TeamProvider.h"
#include "features/upload/UploadProvider.h"
#include "services/AuthCallbackRelay.h"
#include "services/AuthService.h"
#include "services/HttpErrorReportTransport.h"
#include "services/LocalRecordingsService.h"
#include "services/Preferences.h"
#include "services/SentryService.h"
#include "services/UrlLauncher.h"
#include "services/models/TeamFromAPI.h"
#include "widgets/ToastOverlay.h"

#include <QAbstractButton>
#include <QFile>
#include <QJsonDocument>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace storagetest {

using namespace uploadtest;
using app::LocalRecording;
using app::StorageScreen;

// Reports success without opening anything, so the tests start no real browser.
class NoBrowser : public app::UrlLauncher {
 public:
  bool openUrl(const QUrl&) override { return true; }
};

class Storage : public UploadServiceTest {
 protected:
  void SetUp() override {
    UploadServiceTest::SetUp();
    // A fixed value in place of chance, so a decision that draws on it comes out the same in each
    // run.
    app::SentryService::setRandomSource([] { return 0.0; });
    // The address names the fake service's own port and project 7, which is why errorReports()
    // looks under /api/7/.
    app::SentryService::initialize(
        {}, app::HttpErrorReportTransport::fromDsn(QStringLiteral("http://reportkey@127.0.0.1:%1/7").arg(service().port())));
    auth = std::make_unique<app::AuthService>(*api, browser, relay);
    teams = std::make_unique<app::TeamProvider>(*auth, *preferences);
    library = std::make_unique<app::LibraryProvider>(*preferences, api.get());
    uploads = std::make_unique<app::UploadProvider>(library.get(), api.get());
    window.resize(900, 600);
  }
  void TearDown() override {
    window.close();
    // The screen was given references to the providers, so it goes before them. Left to its parent
    // window, it would be destroyed only with the fixture's members, after the providers. Deleting
    // null is fine when a test opened no screen.
    delete screen;
    uploads.reset();
    library.reset();
    teams.reset();
    auth.reset();
    // These settings are static and would otherwise carry over into the next test.
    app::SentryService::resetForTesting();
    app::SentryService::setRandomSource(nullptr);
    UploadServiceTest::TearDown();
  }

  void selectTeam() {
    teams->setTeams({app::TeamFromAPI::fromJson(QJsonObject{
        {"_id", "id_team"}, {"teamId", "team_4b81d0e2"}, {"name", "Demo Team"}, {"createdAt", "2024-01-08T09:12:44Z"}})});
  }
  // A backup copy, made the way a finished recording makes one.
  LocalRecording backup(const QString& file, const QString& name) {
    const QString source = writeRandomFile(dir, file, 4096, 3);
    EXPECT_TRUE(QCoro::waitFor(localCopies.saveRecording(source, name, 12.0)));
    // Moves the clock on so that two backups do not share a time.
    time.clock.advance(std::chrono::seconds(1));
    // The newest backup comes first in the list, so this is the one just saved.
    return QCoro::waitFor(localCopies.getLocalRecordings()).first();
  }
  StorageScreen* open() {
    // The window becomes the parent. A second open() only replaces the pointer, so a test that
    // reopens deletes the old screen first.
    screen = new StorageScreen({*teams, *library, *uploads, localCopies, *api}, true, {}, &window);
    screen->setGeometry(window.rect());
    window.show();
    screen->show();
    EXPECT_TRUE(testsupport::waitUntil([&] { return !screen->isLoading(); }));
    testsupport::drainEvents();
    return screen;
  }
  bool toastShown(const QString& text) { return window.findChild<app::ToastOverlay*>("toast-" + text) != nullptr; }
  QJsonArray errorReports() { return requestsTo("POST", "/api/7/events"); }
  void upload(const LocalRecording& recording) {
    // uploadAgain has no result, so it is wrapped in a task that returns a bool for drive().
    auto finished = [](StorageScreen* s, LocalRecording r) -> QCoro::Task<bool> {
      co_await s->uploadAgain(std::move(r));
      co_return true;
    }(screen, recording);
    const auto outcome = drive(std::move(finished), time.clock);
    ASSERT_FALSE(outcome.failure) << failureText(outcome.failure).toStdString();
  }

  sessiontest::ScopedEnv environment{"SENTRY_ENVIRONMENT", QStringLiteral("staging")};  // reports are sent
  std::unique_ptr<app::Preferences> preferences = app::Preferences::inMemory();
  // Declared after `preferences`, which its initializer dereferences: members are built in the
  // order of declaration.
  app::LocalRecordingsService localCopies{*preferences, dir.filePath("Documents")};
  NoBrowser browser;
  app::AuthCallbackRelay relay;
  std::unique_ptr<app::AuthService> auth;
  std::unique_ptr<app::TeamProvider> teams;
  std::unique_ptr<app::LibraryProvider> library;
  std::unique_ptr<app::UploadProvider> uploads;
  playertest::FakeFactory players;
  QWidget window;
  StorageScreen* screen = nullptr;
};

}  // namespace storagetest
