/*
 * Carries out the new-item menu's choices as coroutines on top of the library's providers. run
 * picks a handler and returns at the handler's first suspension; the handler then waits for a
 * recording, dialog or upload and ends by itself. The handlers that add to a folder read the
 * selected team and open folder from the providers at the start, so this class keeps no copy that
 * could go stale. They share no other state, and several can be under way at once.
 */
#include "features/library/desktop/SidebarNewItemActions.h"

#include "features/dictation/DictationProvider.h"
#include "features/library/LibraryProvider.h"
#include "features/library/desktop/DesktopRecordingActions.h"
#include "features/library/widgets/DesktopAddFolderDialog.h"
#include "features/library/widgets/DesktopUrlImportDialog.h"
#include "features/recording/MacRecordingProvider.h"
#include "features/recording/RecordingStarter.h"
#include "features/team/TeamProvider.h"
#include "features/upload/UploadProvider.h"
#include "utils/Logger.h"
#include "widgets/ShowToast.h"

#include <QFileDialog>

#include <exception>

namespace app {
namespace {

Logger& log() {
  static Logger logger(QStringLiteral("DesktopSidebar"));
  return logger;
}

QString what(const std::exception& e) { return QString::fromUtf8(e.what()); }

// Builds a single filter from the upload extensions: mp3 and wav would give "Media (*.mp3 *.wav)".
// The panel blocks until it is closed, and Qt returns an empty string on cancel, which becomes
// nullopt here.
std::optional<QString> systemOpenPanel(QWidget* context) {
  QStringList patterns;
  for (const QString& ext : DesktopRecordingActions::uploadExtensions()) patterns << QStringLiteral("*.") + ext;
  const QString filter = QStringLiteral("Media (%1)").arg(patterns.join(QLatin1Char(' ')));
  const QString path = QFileDialog::getOpenFileName(context, QString(), QString(), filter);
  if (path.isEmpty()) return std::nullopt;
  return path;
}

}  // namespace

SidebarNewItemActions::SidebarNewItemActions(const LibraryLayoutProviders& providers) : providers_(providers) {}

bool SidebarNewItemActions::isBusy(const MacRecordingProvider& provider) { return RecordingStarter::isBusy(provider); }

QString SidebarNewItemActions::currentTeamId() const { return providers_.teams.selectedTeamId(); }

QString SidebarNewItemActions::openFolderId() const { return providers_.library.currentFolderId(); }

// The returned tasks are dropped, which does not stop them: a QCoro coroutine starts at once and
// runs to its end without an owner. No caller is left to see an exception, which is why the
// handlers catch it themselves.
void SidebarNewItemActions::run(Action action, QWidget* context) {
  switch (action) {  // each runs on by itself
    case Action::audioRecording:
      handleAudioRecording(context);
      break;
    case Action::screenRecording:
      handleScreenRecording(context);
      break;
    case Action::importUrl:
      handleImportURL(context);
      break;
    case Action::dictation:
      handleDictation(context);
      break;
    case Action::uploadRecording:
      handleUploadRecording(context);
      break;
    case Action::newFolder:
      handleNewFolder(context);
      break;
  }
}

QCoro::Task<> SidebarNewItemActions::handleAudioRecording(QWidget* context) {
  Q_UNUSED(context);  // the holder asks over the root navigator
  try {
    // The first argument is the kind to start, the second the other kind that may block it;
    // handleScreenRecording passes them the other way round. A blocked start is no error and is
    // only noted at info level.
    auto starting = RecordingStarter::start(providers_.audioRecording, providers_.screenRecording);
    if (co_await starting == RecordingStarter::Outcome::otherKindBusy) {
      log().info(QStringLiteral("Cannot start audio recording - screen recording is active"));
    }
  } catch (const std::exception& e) {
    log().warning(QStringLiteral("Error starting audio recording: ") + what(e));
  }
}

QCoro::Task<> SidebarNewItemActions::handleScreenRecording(QWidget* context) {
  Q_UNUSED(context);  // the holder asks over the root navigator
  try {
    auto starting = RecordingStarter::start(providers_.screenRecording, providers_.audioRecording);
    if (co_await starting == RecordingStarter::Outcome::otherKindBusy) {
      log().info(QStringLiteral("Cannot start screen recording - audio recording is active"));
    }
  } catch (const std::exception& e) {
    log().warning(QStringLiteral("Error starting screen recording: ") + what(e));
  }
}

QCoro::Task<> SidebarNewItemActions::handleImportURL(QWidget* context) {
  try {
    UploadProvider* uploads = &providers_.uploads;
    // The lambda holds a pointer to the upload provider and not this object, so the provider has
    // to live as long as the dialog can submit a link.
    DesktopUrlImportDialog::ImportLink importLink = [uploads](QString folderId, QString teamId, QString link) {
      return uploads->importUrl(folderId, teamId, link);
    };
    // Read before the dialog opens, so the import goes to the folder and team that were current
    // then, even if the selection changes while the dialog is up.
    const QString folderId = openFolderId();
    const QString teamId = currentTeamId();
    auto dialog = DesktopUrlImportDialog::show(context, folderId, teamId, importLink);
    co_await dialog;
  } catch (const std::exception& e) {
    log().warning(QStringLiteral("Error importing URL: ") + what(e));
  }
}

QCoro::Task<> SidebarNewItemActions::handleDictation(QWidget* context) {
  Q_UNUSED(context);
  try {
    auto starting = providers_.dictation.activateDictationMode(true);
    // Awaited although nothing follows, because the await is what rethrows the provider's
    // exception into the catch below.
    co_await starting;
  } catch (const std::exception& e) {
    log().warning(QStringLiteral("Error starting dictation: ") + what(e));
  }
}

QCoro::Task<> SidebarNewItemActions::handleUploadRecording(QWidget* context) {
  try {
    // Taken before the picker is shown, so the upload keeps the place where the user started it.
    const QString teamId = currentTeamId();
    const QString folderId = openFolderId();
    // A pickMediaFile hook, when set, replaces the system panel. Nullopt and an empty path both
    // mean that nothing was chosen, and the action ends without a log line.
    const auto& pick = providers_.hooks.pickMediaFile;
    const std::optional<QString> path = pick ? pick(context) : systemOpenPanel(context);
    if (!path || path->isEmpty()) co_return;
    const QString filePath = *path;
    // Keeps what follows the last slash: in "/a/b/talk.mp3" that slash is at 4, so the name starts
    // at 5 and is "talk.mp3". Without a slash lastIndexOf gives -1 and the whole path is the name.
    const QString name = filePath.mid(filePath.lastIndexOf(QLatin1Char('/')) + 1);
    // The team comes before the folder here, while importUrl takes the folder first. All are
    // strings, so a swap would still compile.
    auto uploading = providers_.uploads.uploadFile(filePath, teamId, folderId, name);
    co_await uploading;
  } catch (const std::exception& e) {
    log().warning(QStringLiteral("Error uploading recording: ") + what(e));
  }
}

QCoro::Task<> SidebarNewItemActions::handleNewFolder(QWidget* context) {
  try {
    // The new folder joins the list but is not opened.
    auto dialog = DesktopAddFolderDialog::show(context, providers_.library, providers_.teams);
    co_await dialog;
  } catch (const std::exception& e) {
    log().warning(QStringLiteral("Error creating folder: ") + what(e));
  }
}

}  // namespace app
