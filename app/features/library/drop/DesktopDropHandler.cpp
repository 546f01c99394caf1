/*
 * Takes files dropped on a widget and uploads the usable ones to the selected team and the folder
 * now open. dropEvent pulls local paths out of the event and starts handleDropWithPaths, a
 * coroutine that checks the team, sorts the paths by extension, reports the unsupported ones, then
 * runs the uploads side by side and counts the failures. The drag events share one flag that tells
 * listeners whether a drag is over the widget. The widget can disappear while uploads run, so the
 * coroutine holds it through a QPointer.
 */
#include "features/library/drop/DesktopDropHandler.h"

#include "features/library/LibraryProvider.h"
#include "features/library/drop/UnsupportedFormatDialog.h"
#include "features/team/TeamProvider.h"
#include "features/upload/UploadProvider.h"
#include "utils/Logger.h"
#include "widgets/ShowToast.h"

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <vector>

namespace app {
namespace {

Logger& log() {
  static Logger logger(QStringLiteral("DesktopDropHandler"));
  return logger;
}

// A destroyed widget leaves the pointer null, so this covers both gone and hidden.
bool onScreen(const QPointer<QWidget>& view) { return view && view->isVisible(); }

}  // namespace

DesktopDropHandler::DesktopDropHandler(LibraryProvider& library, const TeamProvider& teams, UploadProvider& uploads,
                                       QObject* parent)
    : QObject(parent), library_(library), teams_(teams), uploads_(uploads) {}

void DesktopDropHandler::dragEnterEvent(QDragEnterEvent* event) {
  setDragging(true);
  event->setDropAction(Qt::CopyAction);
  // Accepted whatever is being dragged: what can be uploaded is sorted out after the drop.
  event->accept();
}

void DesktopDropHandler::dragMoveEvent(QDragMoveEvent* event) {
  setDragging(true);
  event->setDropAction(Qt::CopyAction);
  event->accept();
}

void DesktopDropHandler::dragLeaveEvent(QDragLeaveEvent* event) {
  setDragging(false);
  // A null event is allowed, which lets a caller end the drag state without one.
  if (event) event->accept();
}

void DesktopDropHandler::dropEvent(QDropEvent* event, QWidget* view) {
  setDragging(false);
  // Copied out first, since the mime data is only good while the event is being handled and the
  // uploads go on after that.
  const QStringList paths = extractFilePaths(event->mimeData());
  event->setDropAction(Qt::CopyAction);
  event->accept();
  if (paths.isEmpty() || !view || !view->isVisible()) return;
  handleDropWithPaths(paths, view);  // not awaited: the drag source must not wait for the uploads
}

void DesktopDropHandler::setDragging(bool dragging) {
  // Move events arrive in a stream; this check keeps them from emitting draggingChanged each time.
  if (dragging == dragging_) return;
  dragging_ = dragging;
  emit draggingChanged(dragging);
}

QStringList DesktopDropHandler::extractFilePaths(const QMimeData* mime) {
  QStringList paths;
  if (!mime || !mime->hasUrls()) return paths;
  for (const QUrl& url : mime->urls()) {
    // A web link has a URL but no local path and is left out. Folders do pass here and are dropped
    // later by the isFile test.
    if (url.isLocalFile()) paths << url.toLocalFile();
  }
  return paths;
}

QString DesktopDropHandler::buildFileDescription(const QList<DroppedFile>& files) {
  if (files.size() == 1) return files.first().isVideo ? QStringLiteral("1 video") : QStringLiteral("1 audio file");
  // Two videos and one audio file give "2 videos, 1 audio file"; a kind with no files is left out.
  const auto videos = std::count_if(files.begin(), files.end(), [](const DroppedFile& f) { return f.isVideo; });
  const auto audios = files.size() - videos;
  QStringList parts;
  if (videos > 0) parts << QStringLiteral("%1 video%2").arg(videos).arg(videos >= 2 ? "s" : "");
  if (audios > 0) parts << QStringLiteral("%1 audio file%2").arg(audios).arg(audios >= 2 ? "s" : "");
  return parts.join(QStringLiteral(", "));
}

// The paths are taken by value because the coroutine goes on after dropEvent has returned, when a
// reference to its list would dangle. The result is the number of files whose upload was started,
// or 0 when it stopped earlier.
QCoro::Task<int> DesktopDropHandler::handleDropWithPaths(QStringList paths, QWidget* context) {
  // The providers live as long as the app; this handler may not.
  LibraryProvider& library = library_;
  const TeamProvider& teams = teams_;
  UploadProvider& uploads = uploads_;
  QPointer<QWidget> view(context);
  log().info(QStringLiteral("📥 Handling %1 dropped files").arg(paths.size()));
  if (paths.isEmpty() || !onScreen(view)) co_return 0;

  const QString teamId = teams.selectedTeamId();
  if (teamId.isEmpty()) {
    log().warning(QStringLiteral("⚠️ No team selected, cannot upload"));
    showToast(view, QStringLiteral("Please select a team before uploading"), {.isError = true});
    co_return 0;
  }

  QList<DroppedFile> files;
  QStringList rejected;
  for (const QString& path : paths) {
    const QString name = DroppedFile::nameOf(path);
    const QString extension = DroppedFile::extensionOf(name);
    log().info(QStringLiteral("📄 Processing file: %1 (extension: %2)").arg(name, extension));
    const std::optional<bool> isVideo = DroppedFile::isVideoExtension(extension);
    // No value means an unsupported extension, while false means audio, so the optional itself is
    // tested here and not the flag inside it.
    if (!isVideo) {
      log().warning(QStringLiteral("⚠️ Unsupported file extension: ") + extension);
      // Each extension is listed once: three files ending in txt give one entry, so the log below
      // counts extensions and not files.
      if (!rejected.contains(extension)) rejected << extension;
      continue;
    }
    // Catches folders, even one named like a video, and files gone since the drag began. They are
    // skipped with a log entry and do not appear in the dialog.
    if (!QFileInfo(path).isFile()) {
      log().warning(QStringLiteral("⚠️ File does not exist: ") + path);
      continue;
    }
    files << DroppedFile{path, name, *isVideo};
  }
  log().info(QStringLiteral("📊 File processing complete: %1 valid, %2 invalid extensions")
                 .arg(files.size())
                 .arg(rejected.size()));

  if (!rejected.isEmpty() && onScreen(view)) {
    log().warning(QStringLiteral("⚠️ Showing unsupported format warning for: ") + rejected.join(QStringLiteral(", ")));
    UnsupportedFormatDialog::show(view, rejected);  // open beside the uploads
  }
  if (files.isEmpty()) {
    log().info(QStringLiteral("ℹ️ No valid files to upload"));
    co_return 0;
  }
  if (!onScreen(view)) co_return 0;

  // Read once before the uploads start, so all files of a drop go to the same folder even if
  // another one is opened meanwhile.
  const QString folderId = library.currentFolderId();
  showToast(view, QStringLiteral("Importing ") + buildFileDescription(files) + QStringLiteral("..."),
            {.icon = Glyph::upload});
  log().info(QStringLiteral("📤 Starting concurrent upload for %1 files").arg(files.size()));

  // Every upload starts before the first is awaited, so they overlap.
  std::vector<QCoro::Task<bool>> running;
  running.reserve(std::size_t(files.size()));
  for (const DroppedFile& file : files) running.push_back(uploads.uploadFile(file.path, teamId, folderId, file.name));
  int failures = 0;
  for (auto& upload : running) {
    // Waiting in starting order costs nothing extra, as the others run on meanwhile. This handler
    // may be destroyed during the wait, so the code after it must keep to locals and leave the
    // members alone.
    const bool uploaded = co_await upload;
    if (!uploaded) ++failures;
  }
  if (failures > 0) {
    log().severe(QStringLiteral("❌ %1 of %2 uploads failed").arg(failures).arg(files.size()));
    showToast(view, QStringLiteral("%1 file(s) failed to upload").arg(failures), {.isError = true});
  }
  // Failures are included: five files of which two failed still give 5.
  co_return int(files.size());
}

}  // namespace app
