// The real program, started twice in one home folder: the second start
// shows the library at once from the start-up cache, even while the
// service cannot give the initial data.
#include "AppShellProcess.h"
#include "FakeService.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

const QString kFirstLibraryFrame = QStringLiteral("🖼️ First library frame");

class AppShellProcessTest : public testsupport::FakeServiceTest {};

TEST_F(AppShellProcessTest, ARestartShowsTheLibraryAtOnceFromTheCache) {
  AppShellProcess app(service().rootUrl().toString());

  ASSERT_TRUE(app.startAndWaitFor(kFirstLibraryFrame, 30000)) << app.output().toStdString();
  // The log shows the start-up steps in order.
  const QStringList steps = {"Config.initialize", "SecureStorageService.initialize", "UploadService.initialize",
                             "Providers.create", "SystemTrayService.setCallbacks", "AnalyticsService.initialize",
                             "RootView.run"};
  qsizetype at = 0;
  for (const QString& step : steps) {
    const qsizetype found = app.output().indexOf("▶️ Start-up step: " + step, at);
    ASSERT_GE(found, 0) << "missing or out of order: " << step.toStdString();
    at = found;
  }
  EXPECT_TRUE(app.output().contains("📱 Showing InitialLoadingScreen"));
  EXPECT_TRUE(app.stop());

  // The service now fails every initial-data request.
  service().scriptFault({.method = "GET", .path = "/v2/init", .status = 503});
  ASSERT_TRUE(app.startAndWaitFor(kFirstLibraryFrame, 30000)) << app.output().toStdString();
  EXPECT_TRUE(app.output().contains("📱 Showing ResponsiveLibraryLayout with teamId: "));
  EXPECT_FALSE(app.output().contains("📱 Showing AuthScreen")) << app.output().toStdString();
  EXPECT_TRUE(app.stop());
}

// Qt Multimedia and the sound server's libraries come with the first sound
// or player, not before the first frame.
TEST_F(AppShellProcessTest, TheFirstLibraryFrameMapsNoMediaLibraries) {
  AppShellProcess app(service().rootUrl().toString());
  ASSERT_TRUE(app.startAndWaitFor(kFirstLibraryFrame, 30000)) << app.output().toStdString();
  QFile maps(QStringLiteral("/proc/%1/maps").arg(app.processId()));
  ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
  const QByteArray mapped = maps.readAll();
  for (const char* library : {"libQt6Multimedia", "libpulse", "libVantrelMultimedia"}) {
    EXPECT_FALSE(mapped.contains(library)) << library << " is mapped at the first frame";
  }
  EXPECT_TRUE(app.stop());
}

}  // namespace
