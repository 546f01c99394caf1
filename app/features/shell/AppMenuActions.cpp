/*
 * Carries out the menu items that record, dictate, upload, check for updates and open web pages.
 * Both recording items share startRecording(), and both web items share openPage(). The context
 * hook is asked for a widget at the moment one is needed; recording, dictation and uploading end
 * at once without a toast when it gives none. A provider that is missing ends in a toast, while a
 * std::exception thrown in these actions or while opening a page is caught and logged, so it does
 * not reach the caller. The update check reports its outcome through a callback instead.
 */
#include "features/shell/AppMenuActions.h"

#include "features/desktop_integration/ManualUpdateCheck.h"
#include "features/dictation/DictationProvider.h"
#include "features/library/drop/DesktopDropHandler.h"
#include "features/recording/MacRecordingProvider.h"
#include "features/shell/AppMenuBar.h"
#include "services/UrlLauncher.h"
#include "utils/Logger.h"
#include "widgets/ShowToast.h"

#include <QFileDialog>
#include <QPointer>
#include <QWidget>

#include <exception>

namespace app {

namespace {

const char* const kWebsite = "https://vantrel.io";

// Built on the first call and kept for the rest of the process, so nothing is constructed during
// static initialisation.
const Logger& logger() {
  static const Logger log(QStringLiteral("Main"));
  return log;
}

QString describe(const std::exception& e) { return QString::fromUtf8(e.what()); }

std::optional<QString> systemOpenPanel(QWidget* context) {
  QStringList patterns;
  for (const QString& ext : AppMenuBar::uploadExtensions()) patterns.append(QStringLiteral("*.") + ext);
  const QString path = QFileDialog::getOpenFileName(context, QString(), QString(),
                                                    QStringLiteral("Media (%1)").arg(patterns.join(QLatin1Char(' '))));
  if (path.isEmpty()) return std::nullopt;
  return path;
}

}  // namespace

// The registry is copied, pointers and all: an entry that is null at this moment stays null for
// these actions, even if the original is filled in later.
AppMenuActions::AppMenuActions(const AppProviders& providers, Hooks hooks)
    : providers_(providers), hooks_(std::move(hooks)) {}

QUrl AppMenuActions::websiteUrl() { return QUrl(QString::fromLatin1(kWebsite)); }

QUrl AppMenuActions::helpUrl() { return QUrl(QString::fromLatin1(kWebsite) + QStringLiteral("/help")); }

// Does nothing when no context can be had, so callers may use it without checking first.
void AppMenuActions::toast(const QString& message) const {
  QWidget* context = hooks_.context ? hooks_.context() : nullptr;
  if (context) showToast(context, message, {.isError = true});
}

QCoro::Task<> AppMenuActions::audioRecording() {
  auto start = startRecording(providers_.audioRecording, providers_.screenRecording, false);
  co_await start;
}

QCoro::Task<> AppMenuActions::screenRecording() {
  auto start = startRecording(providers_.screenRecording, providers_.audioRecording, true);
  co_await start;
}

// Both kinds run through here: `target` is the recorder to start, `other` the one that must not be
// busy, and `screen` picks the wording. Swapping the two pointers would start the wrong kind under
// the right label.
QCoro::Task<> AppMenuActions::startRecording(MacRecordingProvider* target, MacRecordingProvider* other, bool screen) {
  const QString kind = screen ? QStringLiteral("screen") : QStringLiteral("audio");
  const QString failure = QStringLiteral("Error starting %1 recording from menu: ").arg(kind);
  QWidget* context = hooks_.context ? hooks_.context() : nullptr;
  if (!context) co_return;
  try {
    // Both recorders are needed even though one starts: they are passed on as references, and the
    // busy check concerns the other one.
    if (!target || !other) {
      toast(screen ? QStringLiteral("Screen recording cannot start: no recorder is set up in this window")
                   : QStringLiteral("Audio recording cannot start: no recorder is set up in this window"));
      co_return;
    }
    logger().info(QStringLiteral("Starting %1 recording from menu").arg(kind));
    auto starting = RecordingStarter::start(*target, *other);
    // This is the one outcome that is explained to the user here; the others end without a toast
    // from this method.
    if (co_await starting == RecordingStarter::Outcome::otherKindBusy) {
      toast(screen ? QStringLiteral("Stop the audio recording before starting a screen recording")
                   : QStringLiteral("Stop the screen recording before starting an audio recording"));
    }
  } catch (const std::exception& e) {
    logger().warning(failure + describe(e));
  }
}

QCoro::Task<> AppMenuActions::dictation() {
  QWidget* context = hooks_.context ? hooks_.context() : nullptr;
  if (!context) co_return;
  try {
    if (!providers_.dictation) {
      toast(QStringLiteral("Dictation cannot start: it is not set up in this window"));
      co_return;
    }
    logger().info(QStringLiteral("Starting dictation from menu"));
    auto starting = providers_.dictation->activateDictationMode(true);
    co_await starting;
  } catch (const std::exception& e) {
    logger().warning(QStringLiteral("Error starting dictation from menu: ") + describe(e));
  }
}

QCoro::Task<> AppMenuActions::uploadRecording() {
  QWidget* context = hooks_.context ? hooks_.context() : nullptr;
  if (!context) co_return;
  // The file dialog runs its own event loop, in which the window can be destroyed. The guarded
  // pointer turns null then, and the check after the dialog stops before a dead widget is used.
  QPointer<QWidget> view(context);
  try {
    if (!providers_.library || !providers_.teams || !providers_.uploads) {
      toast(QStringLiteral("Uploading cannot start: no library is set up in this window"));
      co_return;
    }
    logger().info(QStringLiteral("📂 Opening file picker from menu"));
    // A picker given in the hooks replaces the system dialog. Both may answer with nullopt, and a
    // hook may also give an empty string; either counts as a cancelled choice.
    const std::optional<QString> path = hooks_.pickMediaFile ? hooks_.pickMediaFile(context) : systemOpenPanel(context);
    if (!path || path->isEmpty()) {
      logger().info(QStringLiteral("ℹ️ No file selected from menu"));
      co_return;
    }
    // Logs the file name without its folders: in "/home/a/talk.mp4" the last slash is at 7, so the
    // text from 8 on is "talk.mp4". With no slash, lastIndexOf() gives -1 and the whole string is
    // kept.
    logger().info(QStringLiteral("📄 File selected from menu: ") + path->mid(path->lastIndexOf(QLatin1Char('/')) + 1));
    if (!view) co_return;
    // The same way as a file dropped on the library, with its checks and toasts.
    DesktopDropHandler drop(*providers_.library, *providers_.teams, *providers_.uploads);
    // The drop handler is a local of this coroutine and must live until the upload task is done,
    // which is why the task is awaited here and not let go.
    auto uploading = drop.handleDropWithPaths({*path}, view);
    co_await uploading;
  } catch (const std::exception& e) {
    logger().warning(QStringLiteral("❌ Error in file upload from menu: ") + describe(e));
  }
}

QCoro::Task<> AppMenuActions::checkForUpdates() {
  // Without an update window of the updater's own, the user hears the outcome here.
  const std::function<QWidget*()> contextOf = hooks_.context;
  // The callback holds its own copy of the context hook and calls it when a message arrives, so it
  // needs neither this object nor a widget looked up before the check began.
  auto checking = ManualUpdateCheck::run(
      [contextOf](const QString& message, bool isError) {
        QWidget* context = contextOf ? contextOf() : nullptr;
        if (context) showToast(context, message, {.isError = isError});
      },
      hooks_.checkForUpdates);
  co_await checking;
}

// A missing launcher and a launcher that reports failure are treated alike: the address goes to
// the log and the caller's text to the user.
void AppMenuActions::openPage(const QUrl& url, const QString& failureToast) {
  if (!hooks_.browser || !hooks_.browser->openUrl(url)) {
    logger().warning(QStringLiteral("⚠️ No browser could open ") + url.toString());
    toast(failureToast);
  }
}

void AppMenuActions::help() {
  try {
    openPage(helpUrl(), QStringLiteral("Could not open the help page: no browser is available"));
  } catch (const std::exception& e) {
    logger().warning(QStringLiteral("Error opening help: ") + describe(e));
  }
}

void AppMenuActions::visitWebsite() {
  try {
    openPage(websiteUrl(), QStringLiteral("Could not open the website: no browser is available"));
  } catch (const std::exception& e) {
    logger().warning(QStringLiteral("Error opening website: ") + describe(e));
  }
}

}  // namespace app
