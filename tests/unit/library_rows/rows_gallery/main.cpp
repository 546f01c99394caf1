// The library rows' gallery: file, pending, upload and import rows in each of
// their states, and the drop overlay, in one window. With --screenshot it
// renders offscreen and saves a PNG.

#include "config.h"
#include "features/library/LibraryProvider.h"
#include "features/library/drop/DropZoneOverlay.h"
#include "features/library/drop/UnsupportedFormatDialog.h"
#include "features/library/rows/DesktopFileListItem.h"
#include "features/library/rows/DesktopImportingFileRow.h"
#include "features/library/rows/DesktopPendingItemWidget.h"
#include "features/library/rows/DesktopUploadingFileRow.h"
#include "features/team/TeamProvider.h"
#include "services/ApiClient.h"
#include "services/AuthCallbackRelay.h"
#include "services/AuthService.h"
#include "services/Preferences.h"
#include "services/UrlLauncher.h"
#include "services/models/TeamFromAPI.h"
#include "theme.h"
#include "utils/Clock.h"
#include "widgets/ThemeController.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QPainter>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <chrono>

using namespace app;
using namespace std::chrono_literals;

namespace {

// Fills the launcher that AuthService is constructed with; every address is refused, so the
// gallery opens no browser.
class NoBrowser : public UrlLauncher {
 public:
  bool openUrl(const QUrl&) override { return false; }
};

// The label has no parent until a layout takes it. Its colour is read once, here, so the theme
// must be set before any caption is made.
QLabel* caption(const QString& text) {
  auto* label = new QLabel(text);
  label->setFont(Theme::font(11, QFont::DemiBold));
  QPalette p = label->palette();
  p.setColor(QPalette::WindowText, Theme::faded(ThemeController::current().colors.text, 0.45));
  label->setPalette(p);
  label->setContentsMargins(16, 10, 0, 2);
  return label;
}

// The sidebar's background, so the rows sit on what they sit on in the app.
class Panel : public QWidget {
 public:
  Panel() { setAttribute(Qt::WA_StyledBackground, false); }

 protected:
  // Reads the colour at each paint, unlike the captions, which keep the colour they were built
  // with.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), ThemeController::current().colors.windowBackground);
  }
};

// The age is turned into seconds before now: 30 hours become 108000 seconds. A duration of nullopt
// leaves the length unknown.
File file(const QString& id, const QString& name, qint64 hoursAgo, std::optional<double> duration) {
  File f;
  f.id = id;
  f.name = name;
  f.createdAt = IsoDateTime::fromQDateTime(Clock::current().now().addSecs(-hoursAgo * 3600));
  f.duration = duration;
  return f;
}

// The id is derived from the name, so two items need different names to have different ids.
PendingItem pending(const QString& name, PendingItemType type, PendingItemState state) {
  PendingItem p;
  p.id = "pending_" + name;
  p.displayName = name;
  p.type = type;
  p.state = state;
  return p;
}

// Keeps handling events while it waits, so animations and repaints go on; a plain sleep would
// freeze them.
void waitFor(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

}  // namespace

// The order of the setup matters: paths and addresses come before the configuration is read, the
// shared preferences before the providers that use them, and the theme before the widgets that
// take their colours from it. Rows are then built state by state, and at the end the window either
// stays open or is saved as a picture.
int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("rows_gallery"));
  QCommandLineParser parser;
  parser.addHelpOption();
  parser.addOption({QStringLiteral("theme"), QStringLiteral("light or dark"), QStringLiteral("theme"),
                    QStringLiteral("light")});
  parser.addOption({QStringLiteral("screenshot"), QStringLiteral("Save a PNG and quit"), QStringLiteral("path")});
  parser.addOption({QStringLiteral("dialog"), QStringLiteral("Open the unsupported-format dialog over the rows")});
  parser.process(application);
  // Redirects Qt's standard locations to test directories, so nothing is written among the user's
  // own application data.
  QStandardPaths::setTestModeEnabled(true);
  // Nothing here talks to a service: every address is a closed loopback port.
  qputenv(qPrintable(Config::variableName(ConfigKey::authBaseUrlV2)), "http://127.0.0.1:9/v2");
  // Both variables have to be set before Config::initialize runs below, so that it finds them.
  qputenv(qPrintable(Config::variableName(ConfigKey::remoteConfigUrl)), "http://127.0.0.1:9/remote.json");
  QCoro::waitFor(Config::initialize());
  auto preferences = Preferences::inMemory();
  // Only the bare pointer is handed over; `preferences` stays the owner and, being declared before
  // the providers, is destroyed after them.
  Preferences::setShared(preferences.get());
  ThemeController::instance().setBrightness(
      parser.value(QStringLiteral("theme")) == QLatin1String("dark") ? Theme::Brightness::dark
                                                                      : Theme::Brightness::light,
      false);

  // Each of these is passed to later ones, so they must be declared in this order. The window
  // comes after them all and therefore goes first, taking its rows with it while the library and
  // teams they refer to still exist.
  ApiClient api;
  NoBrowser browser;
  AuthCallbackRelay relay;
  AuthService auth(api, browser, relay);
  TeamProvider teams(auth, Preferences::shared());
  // The one team is written in by hand, since no service is there to supply it.
  teams.setTeams({TeamFromAPI::fromJson(QJsonObject{{"_id", "t"}, {"teamId", "team_1"}, {"name", "Team"}})});
  LibraryProvider library(app::Preferences::shared(), &api);

  Panel window;
  window.resize(1240, 900);
  auto* columns = new QHBoxLayout(&window);
  columns->setContentsMargins(0, 0, 0, 0);
  columns->setSpacing(24);
  auto* left = new QVBoxLayout;
  left->setSpacing(0);
  auto* right = new QVBoxLayout;
  right->setSpacing(0);
  columns->addLayout(left, 1);
  columns->addLayout(right, 1);

  // Rows are made without a parent; adding them to the column hands them to the window. The three
  // flags are selected, checked and compact, in that order.
  const auto fileRow = [&](File f, bool selected, bool checked, bool compact) {
    return new DesktopFileListItem({std::move(f), selected, checked, compact, {}, {}}, library, teams);
  };
  left->addWidget(caption("FILES: plain, selected, checked, hovered, audio-only, untitled, importing"));
  left->addWidget(fileRow(file("f1", "Weekly product sync", 2, 3725), false, false, false));
  left->addWidget(fileRow(file("f2", "Onboarding walkthrough with the new design team", 30, 125), true, false, false));
  left->addWidget(fileRow(file("f3", "Call with Northwind", 80, 42.9), false, true, false));
  // Kept in a variable because the hover state is produced only later, by an event sent once the
  // window is shown.
  auto* hovered = fileRow(file("f4", "Bug repro: export stalls", 24 * 9, 59.9), false, false, false);
  left->addWidget(hovered);
  File audio = file("f5", "Voice memo", 24 * 3, 60);
  // A streams list without video marks the file as audio only.
  audio.streams = QList<AVMediaType>{AVMediaType::audio};
  left->addWidget(fileRow(audio, false, false, false));
  // An empty name and no duration show how a row fills in for both.
  left->addWidget(fileRow(file("f6", "", 5, std::nullopt), false, false, false));
  File importing = file("f7", "Keynote from the conference", 1, std::nullopt);
  // The same file is used again for the compact row below; `fileRow` takes it by value, so the
  // first use leaves it intact.
  importing.providerKey = "importing-f7";
  left->addWidget(fileRow(importing, false, false, false));
  left->addWidget(caption("FILES, COMPACT"));
  left->addWidget(fileRow(file("f8", "Weekly product sync", 2, 3725), true, false, true));
  left->addWidget(fileRow(importing, false, false, true));

  left->addWidget(caption("PENDING: preparing, recording, uploading 37 %, uploading, processing, failed ±backup"));
  const auto pendingRow = [&](PendingItem item, bool last = false) {
    return new DesktopPendingItemWidget({std::move(item), last, {}, {}, {}});
  };
  left->addWidget(pendingRow(pending("Preparing screen", PendingItemType::recording, PendingItemState::preparing)));
  PendingItem recording = pending("Design review", PendingItemType::recording, PendingItemState::active);
  // 754 seconds are 12 minutes 34 seconds; the 3725 seconds of the upload below are 1 hour, 2
  // minutes and 5 seconds, so both lengths of duration text are on view.
  recording.recordingDuration = 754s;
  left->addWidget(pendingRow(recording));
  PendingItem uploading = pending("Sprint demo", PendingItemType::recording, PendingItemState::uploading);
  uploading.progress = 0.37;
  uploading.recordingDuration = 3725s;
  left->addWidget(pendingRow(uploading));
  left->addWidget(pendingRow(pending("interview.mov", PendingItemType::fileUpload, PendingItemState::uploading)));
  left->addWidget(pendingRow(pending("Team sync", PendingItemType::recording, PendingItemState::processing)));
  PendingItem retry = pending("Customer call", PendingItemType::recording, PendingItemState::failed);
  // The backup path is what separates this failed row from the next one, which has none and also
  // shows the last-row form.
  retry.localBackupPath = "/tmp/customer_call.mp4";
  left->addWidget(pendingRow(retry));
  left->addWidget(pendingRow(pending("https://vimeo.com/123", PendingItemType::linkUpload, PendingItemState::failed), true));
  left->addStretch(1);

  // Taken once, so that the ages of all uploads and imports are measured from the same moment.
  const QDateTime now = Clock::current().now();
  right->addWidget(caption("UPLOADS: 0.1 %, 3 %, 37 %, 99.9 %, audio, other, compact"));
  const auto upload = [&](const QString& name, double progress, const QString& mime, bool compact = false) {
    return new DesktopUploadingFileRow({"u" + name, name, "recents", progress, {}, mime, now.addSecs(-12)}, compact);
  };
  // The values cover both ends of the scale: 0.001 is below one percent, and 0.999 is not quite
  // done and should not look finished.
  right->addWidget(upload("interview.mov", 0.001, "video/quicktime"));
  right->addWidget(upload("townhall.mp4", 0.03, "video/mp4"));
  right->addWidget(upload("podcast-episode-42-final-master.mp4", 0.37, "video/mp4"));
  right->addWidget(upload("standup.mkv", 0.999, "video/x-matroska"));
  right->addWidget(upload("voice-note.m4a", 0.62, "audio/mp4"));
  right->addWidget(upload("notes.bin", 0.2, "application/octet-stream"));
  right->addWidget(upload("compact.mp4", 0.5, "video/mp4", true));

  right->addWidget(caption("IMPORTS: initiating, downloading, processing, failed, compact"));
  const auto import = [&](const QString& name, ImportStatus status, qint64 secondsAgo, bool compact = false) {
    return new DesktopImportingFileRow(
        {"temp_" + name, "recents", status, name, "https://vimeo.com/76979871", now.addSecs(-secondsAgo)}, compact);
  };
  right->addWidget(import("vimeo.com/76979871", ImportStatus::initiating, 3));
  // 59 seconds here and 61 in the next row lie on either side of a full minute; the failed import,
  // at 65 * 60 = 3900 seconds, is past an hour.
  right->addWidget(import("Product launch keynote", ImportStatus::downloading, 59));
  right->addWidget(import("Conference talk", ImportStatus::processing, 61));
  right->addWidget(import("Broken link", ImportStatus::failed, 65 * 60));
  right->addWidget(import("Compact import", ImportStatus::pending, 5, true));

  right->addWidget(caption("DROP OVERLAY"));
  auto* content = new Panel;
  content->setFixedHeight(220);
  auto* behind = new QLabel(QStringLiteral("The content panel"), content);
  // The panel has no layout, so the label is placed by hand; the overlay created below is a child
  // of the same panel and covers it.
  behind->move(24, 24);
  right->addWidget(content);
  auto* overlay = new DropZoneOverlay(content);
  right->addStretch(1);

  window.show();
  // No pointer is over the row in an unattended run, so the enter event is made up and delivered
  // directly to it.
  QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
  QApplication::sendEvent(hovered, &enter);
  overlay->setDragging(true);
  if (parser.isSet(QStringLiteral("dialog"))) {
    UnsupportedFormatDialog::show(&window, {"doc", "pdf", "png", "jpg", "zip", "txt", "rtf"});
  }
  if (!parser.isSet(QStringLiteral("screenshot"))) return application.exec();
  // Without this wait the grab would catch the overlay partly faded in.
  waitFor(400);  // the overlay's fade
  // The exit code is 0 if the picture was written and 1 if saving failed, so a calling script can
  // tell.
  return window.grab().save(parser.value(QStringLiteral("screenshot"))) ? 0 : 1;
}
