/*
 * Builds the world the picker tests run in: a fake HTTP service filled with thirty recordings, a
 * library that has fetched the first 25 of them, a virtual clock and a shown window. A test calls
 * open() for a picker parented to that window, moves time with advance() and reads the outcome
 * from the picker, from listRequests() and from the reported selections. SetUp empties the request
 * log last, so the log a test reads starts with the picker's own traffic.
 */
#pragma once

#include "FakeService.h"
#include "LibraryTestKit.h"
#include "TestWait.h"

#include "features/ask_ai/widgets/AddFilesPicker.h"
#include "features/library/LibraryProvider.h"
#include "services/Preferences.h"
#include "services/ApiClient.h"
#include "widgets/ThemeController.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QStandardPaths>
#include <QWidget>

#include <memory>
#include <vector>

namespace addfilespickertest {

using app::AddFilesPicker;
using namespace std::chrono_literals;

inline constexpr const char* kTeam = "team_4b81d0e2";
// The tests lean on this number: 30 leaves five rows for a second page, and every third name makes
// ten Planning recordings. Above 30 the day in createdAt, 31 - i, would reach 00.
inline constexpr int kFileCount = 30;

// Both numbers are zero-padded hex, so uuidOf(28) is 0000001c-0000-4000-8000-00000000001c.
inline QString uuidOf(int i) { return QStringLiteral("%1-0000-4000-8000-%2").arg(i, 8, 16, QLatin1Char('0')).arg(i, 12, 16, QLatin1Char('0')); }

// Thirty recordings with UUID ids, newest first by their number: pages of 25 and 5.
inline QJsonArray manyFiles() {
  QJsonArray files;
  for (int i = 1; i <= kFileCount; ++i) {
    files.append(QJsonObject{
        {"id", uuidOf(i)},
        {"name", i % 3 == 0 ? QStringLiteral("Planning %1").arg(i) : QStringLiteral("Sync %1").arg(i)},
        {"teamId", kTeam},
        {"folderId", QJsonValue()},
        {"ownerId", "usr_7f3a2c91"},
        {"createdAt", QStringLiteral("2024-03-%1T10:00:00Z").arg(31 - i, 2, 10, QLatin1Char('0'))},
        {"duration", i * 61.5},
        {"mimeType", "video/mp4"},
        // The fake's local CDN answers fixture pictures on loopback.
        {"thumbnailUrl", i <= 3 ? QJsonValue(QStringLiteral("https://cdn.vantrel.test/thumbs/%1.png").arg(uuidOf(i)))
                                : QJsonValue()},
    });
  }
  return files;
}

class AddFilesPickerTest : public testsupport::FakeServiceTest {
 protected:
  void SetUp() override {
    FakeServiceTest::SetUp();
    QStandardPaths::setTestModeEnabled(true);
    sessiontest::initializeConfig(service().apiBaseUrl());
    api = std::make_unique<app::ApiClient>(keychain.service());
    QCoro::waitFor(api->saveToken(QStringLiteral("demo-token")));
    const auto put = service().request("PUT", QStringLiteral("/__control/state"),
                                       QJsonDocument(QJsonObject{{"files", manyFiles()}}).toJson(),
                                       {{"content-type", "application/json"}});
    ASSERT_EQ(put.status, 200) << put.body.constData();
    library = std::make_unique<app::LibraryProvider>(*prefs.store, api.get());
    librarytest::run(library->fetchFiles(kTeam, QStringLiteral("recents")));
    ASSERT_EQ(library->files().data.size(), 25);
    clock = std::make_unique<librarytest::VirtualTime>();
    app::ThemeController::instance().setBrightness(app::Theme::Brightness::light, false);
    window = new QWidget;
    window->resize(900, 640);
    window->show();
    service().clearRequests();
  }
  // The window goes first and takes its pickers with it, since they hold raw pointers to the
  // library and the client. The library follows, before the client it was built on.
  void TearDown() override {
    delete window.data();
    testsupport::drainEvents();
    clock.reset();
    library.reset();
    api.reset();
  }

  // Each selection the picker reports is appended to reported, so a test can count the calls as
  // well as read the last one. The window owns the picker, but a test may delete it earlier.
  AddFilesPicker* open(QStringList selected = {}, QStringList locked = {}) {
    AddFilesPicker::Args args{std::move(selected), [this](const QStringList& ids) { reported.push_back(ids); },
                              std::move(locked)};
    auto* picker = new AddFilesPicker(std::move(args), {library.get(), kTeam, api.get()}, false, window);
    picker->resize(480, 560);
    picker->show();
    testsupport::drainEvents();
    return picker;
  }
  void advance(std::chrono::milliseconds step) {
    clock->clock.advance(step);
    testsupport::drainEvents();
  }
  // The logged requests to the listing and the search routes.
  QJsonArray listRequests() {
    QJsonArray out;
    for (const QJsonValue& r : service().requests()) {
      const QString path = r[QStringLiteral("path")].toString();
      // A GET below /v2/files/ counts too, which takes in the fetch of one recording by its id; a
      // search counts whatever its method.
      if (path == QLatin1String("/v2/files") || path.startsWith(QLatin1String("/v2/files/assistant-search/")) ||
          (path.startsWith(QLatin1String("/v2/files/")) && r[QStringLiteral("method")].toString() == "GET")) {
        out << r;
      }
    }
    return out;
  }
  static QStringList ids(const QList<app::File>& files) { return librarytest::idsOf(files); }

  librarytest::OwnPreferences prefs;
  sessiontest::MemorySecureStore keychain;
  std::unique_ptr<app::ApiClient> api;
  std::unique_ptr<app::LibraryProvider> library;
  std::unique_ptr<librarytest::VirtualTime> clock;
  QPointer<QWidget> window;
  std::vector<QStringList> reported;
};

}  // namespace addfilespickertest
