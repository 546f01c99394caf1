/*
 * Drives file drops and URL imports against a fake upload service and checks what the user sees.
 * Paths enter through handleDropWithPaths or through synthetic drag events, the handler sorts them
 * by extension, and accepted files reach FakeUploads while rejected types end up in a dialog.
 * Tests then compare the recorded calls with the toasts and the dialog texts, which are looked up
 * under the fixture's window. Smaller tests cover the path and text helpers on their own.
 * FakeUploads declares a signal inside this source file, so the generated moc code has to be
 * included at the end.
 */
#include "../library_dialogs/LibraryDialogsTest.h"

#include "features/library/drop/DesktopDropHandler.h"
#include "features/library/drop/DropZoneOverlay.h"
#include "features/library/drop/DroppedFile.h"
#include "features/library/drop/UnsupportedFormatDialog.h"
#include "features/library/widgets/DesktopUrlImportDialog.h"
#include "features/upload/UploadProvider.h"
#include "utils/VirtualClock.h"
#include "widgets/DesktopModal.h"
#include "widgets/DesktopModalTextField.h"

#include <QCoroSignal>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>
#include <set>

namespace {

using app::DesktopDropHandler;
using app::DroppedFile;
using app::UnsupportedFormatDialog;
using librarydialogs::kFolder;
using librarydialogs::kTeam;

// Records every upload it is handed. Each waits for release() (or answers at
// once when not held), so a test sees which started before any finished; the
// names in `failing` answer false.
class FakeUploads : public app::UploadProvider {
  Q_OBJECT

 public:
  struct Call {
    QString path, teamId, folderId, fileName;
  };

  // The strings are taken by value so that the coroutine keeps its own copies while suspended. The
  // call is recorded and counted before the wait, which lets a test inspect uploads that have
  // started but not finished.
  QCoro::Task<bool> uploadFile(QString localPath, QString teamId, QString folderId, QString fileName) override {
    calls.push_back({localPath, teamId, folderId, fileName});
    ++running;
    // Without hold the coroutine runs through with no suspension, so running is back to its
    // earlier value when the call returns.
    if (hold) co_await qCoro(this, &FakeUploads::released);
    --running;
    co_return !failing.contains(fileName);
  }
  // Ignores hold, and records the link even when the answer will be a refusal.
  QCoro::Task<bool> importUrl(QString, QString, QString link) override {
    links << link;
    co_return acceptLinks;
  }
  // One emission resumes all the uploads waiting at that moment; one that starts later waits for
  // the next.
  void release() { emit released(); }

  std::vector<Call> calls;
  int running = 0;
  bool hold = false;
  // Matched by file name, not path, and looked up only after the wait.
  std::set<QString> failing;
  QStringList links;
  bool acceptLinks = true;

 signals:
  void released();
};

class FileDrop : public librarydialogs::LibraryDialogsTest {
 protected:
  void SetUp() override {
    LibraryDialogsTest::SetUp();
    // A fatal failure in SetUp keeps the test body from running, so no test works with a folder
    // that was not created.
    ASSERT_TRUE(dir.isValid());
  }

  // A file that exists, under the temporary folder.
  QString existing(const QString& name) {
    const QString path = dir.filePath(name);
    // The file closes when this object goes out of scope, so the content is written out before the
    // caller uses the path.
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("media");
    return path;
  }

  void openFolder() {
    // The folders have to be fetched first, because the loop below searches the list that this
    // call fills.
    QCoro::waitFor(library.fetchFoldersByTeam(kTeam));
    for (const app::Folder& f : library.folders().data) {
      if (f.id == kFolder) library.setSelectedFolder(f);
    }
    // Inside a helper this assertion returns only from the helper; the calling test carries on
    // with the failure recorded.
    ASSERT_TRUE(library.selectedFolder());
  }

  // Runs the event loop until the whole drop has finished and returns how many files were handed
  // over. Don't use it with uploads.hold set: nothing would call release() and the wait would not
  // end.
  int drop(DesktopDropHandler& handler, const QStringList& paths) {
    return QCoro::waitFor(handler.handleDropWithPaths(paths, window));
  }

  // The unsupported-format dialog as the user reads it, or nothing.
  QStringList dialogTexts() const {
    auto* dialog = window->findChild<UnsupportedFormatDialog*>("unsupportedFormatDialog");
    if (!dialog) return {};
    QStringList texts{dialog->findChild<QLabel*>("unsupportedMessage")->text()};
    // The box is optional: with a single rejected type the sentence names it and there is no box,
    // with several the box lists them.
    if (auto* box = dialog->findChild<QLabel*>("unsupportedExtensions")) texts << box->text();
    return texts;
  }

  // Deletes the folder and the files in it when the fixture is destroyed.
  QTemporaryDir dir;
  FakeUploads uploads;
};

TEST_F(FileDrop, AcceptedFilesUploadTogetherAndRejectedTypesAreNamedOnce) {
  struct Case {
    const char* name;
    QStringList files;  // created under the temporary folder
    QStringList missing;  // dropped but never created
    bool folderOpen;
    QStringList toasts;
    QStringList uploaded;  // file names handed to the upload, in order
    QStringList dialog;  // the dialog's sentence and box
  };
  // Rejected extensions are compared without case and listed once, so x.txt and y.TXT give one
  // ".txt". Seven different ones show the first five and "2 more". A file without an extension
  // appears as a bare dot.
  const std::vector<Case> cases{
      {"one video in an open folder", {"clip.MOV"}, {}, true, {"Importing 1 video..."}, {"clip.MOV"}, {}},
      {"videos and audio", {"a.mp4", "b.webm", "c.flac"}, {}, false, {"Importing 2 videos, 1 audio file..."},
       {"a.mp4", "b.webm", "c.flac"}, {}},
      {"three audio files", {"a.mp3", "b.wav", "c.alac"}, {}, false, {"Importing 3 audio files..."},
       {"a.mp3", "b.wav", "c.alac"}, {}},
      {"accepted and rejected", {"talk.mp4", "notes.txt"}, {}, false, {"Importing 1 video..."}, {"talk.mp4"},
       {"The file type .txt is not supported."}},
      {"a rejected extension twice counts once", {"x.txt", "y.TXT"}, {}, false, {}, {},
       {"The file type .txt is not supported."}},
      {"seven rejected", {"a.doc", "b.pdf", "c.png", "d.jpg", "e.zip", "f.txt", "g.rtf"}, {}, false, {}, {},
       {"The following file types are not supported:", ".doc, .pdf, .png, .jpg, .zip and 2 more"}},
      {"no extension, or a trailing dot", {"README", "draft."}, {}, false, {}, {},
       {"The file type . is not supported."}},
      {"a missing file is skipped quietly", {"here.m4a"}, {"gone.mp4"}, false, {"Importing 1 audio file..."},
       {"here.m4a"}, {}},
      {"only a missing file", {}, {"gone.mp4"}, false, {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The library is shared by all rows, so the folder opened for the first one would otherwise
    // still be selected in the next.
    library.setSelectedFolder(std::nullopt);
    if (c.folderOpen) openFolder();
    QStringList paths;
    for (const QString& f : c.files) paths << existing(f);
    for (const QString& m : c.missing) paths << dir.filePath(m);
    // A new fake for each row, so the recorded calls belong to that row alone.
    FakeUploads fresh;
    DesktopDropHandler handler(library, teams, fresh);
    const int handed = drop(handler, paths);

    QStringList names;
    for (const auto& call : fresh.calls) {
      names << call.fileName;
      EXPECT_EQ(call.teamId, QString(kTeam));
      // With no folder selected the upload goes to the id "recents".
      EXPECT_EQ(call.folderId, c.folderOpen ? QString(kFolder) : QString("recents"));
      EXPECT_EQ(call.path, dir.filePath(call.fileName));
    }
    EXPECT_EQ(names, c.uploaded);
    // Counts accepted files only: talk.mp4 dropped with notes.txt gives 1.
    EXPECT_EQ(handed, c.uploaded.size());
    EXPECT_EQ(toasts(), c.toasts);
    EXPECT_EQ(dialogTexts(), c.dialog);
    // Deleting the window takes its child widgets with it. dialogTexts() searches under the
    // window, so a dialog left from this row would be read as the next row's.
    delete window.data();
    window = new QWidget;
    window->resize(900, 640);
    window->show();
  }
}

TEST_F(FileDrop, WithoutATeamOnlyTheErrorToastShows) {
  app::TeamProvider none{auth, app::Preferences::shared()};
  DesktopDropHandler handler(library, none, uploads);
  // b.txt would normally bring up the dialog. That it doesn't shows a missing team ends the drop
  // before rejected types are reported.
  EXPECT_EQ(drop(handler, {existing("a.mp4"), existing("b.txt")}), 0);
  EXPECT_EQ(toasts(), QStringList{"Please select a team before uploading"});
  EXPECT_TRUE(dialogTexts().isEmpty());
  EXPECT_TRUE(uploads.calls.empty());
}

TEST_F(FileDrop, OneFailureDoesNotStopTheOthersAndFailuresAreCountedAtTheEnd) {
  uploads.hold = true;
  uploads.failing = {"a.mp4", "c.mp3"};
  DesktopDropHandler handler(library, teams, uploads);
  int handed = -1;
  // Not run through drop(), which would block: the uploads are held and release() has to come from
  // this test. Until the callback runs, handed stays at -1.
  handler.handleDropWithPaths({existing("a.mp4"), existing("b.mov"), existing("c.mp3")}, window)
      .then([&](int n) { handed = n; });
  // No event loop has run yet. The tasks start at once and run to their first suspension, so all
  // three are already counted here.
  EXPECT_EQ(uploads.running, 3) << "every upload starts before the first ends";
  EXPECT_EQ(toasts(), QStringList{"Importing 2 videos, 1 audio file..."});
  uploads.release();
  // Keeps the event loop going until the callback has run. The result is 3 and not 1, since files
  // whose upload failed still count as handed over.
  QTRY_COMPARE(handed, 3);
  EXPECT_EQ(toasts(), QStringList({"Importing 2 videos, 1 audio file...", "2 file(s) failed to upload"}));
}

TEST_F(FileDrop, TheSameFileTwiceUploadsTwice) {
  const QString path = existing("twice.mp4");
  DesktopDropHandler handler(library, teams, uploads);
  // Repeated paths are kept, unlike repeated rejected extensions, which are merged.
  EXPECT_EQ(drop(handler, {path, path}), 2);
  EXPECT_EQ(uploads.calls.size(), 2u);
}

// The caller owns the result. At least one path is needed, because the web link is inserted at
// index 1, right after the first file.
QMimeData* filesAndText(const QStringList& paths) {
  auto* mime = new QMimeData;
  QList<QUrl> urls;
  for (const QString& p : paths) urls << QUrl::fromLocalFile(p);
  urls.insert(1, QUrl("https://example.invalid/page"));
  mime->setUrls(urls);
  return mime;
}

TEST_F(FileDrop, SyntheticDragShowsTheOverlayAndTheDropStartsTheUploads) {
  app::VirtualClock clock;
  // With this clock in place the overlay's fade moves only when the test calls advance(), so the
  // opacity checks don't depend on real time.
  app::Clock::setCurrent(&clock);
  auto* panel = new QWidget(window);
  panel->setGeometry(0, 0, 600, 400);
  panel->show();
  auto* overlay = new app::DropZoneOverlay(panel);
  DesktopDropHandler handler(library, teams, uploads);
  // This connection is the only link between handler and overlay here; the fade checks below rely
  // on it.
  QObject::connect(&handler, &DesktopDropHandler::draggingChanged, overlay, &app::DropZoneOverlay::setDragging);
  QSignalSpy flags(&handler, &DesktopDropHandler::draggingChanged);
  // The overlay covers the whole panel and would otherwise take the mouse events meant for the
  // widgets beneath it.
  EXPECT_TRUE(overlay->testAttribute(Qt::WA_TransparentForMouseEvents));
  EXPECT_EQ(overlay->geometry(), panel->rect());

  const QString a = existing("a.mp4"), b = existing("b.wav");
  std::unique_ptr<QMimeData> mime(filesAndText({a, b}));
  EXPECT_EQ(DesktopDropHandler::extractFilePaths(mime.get()), QStringList({a, b})) << "the web link adds nothing";

  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction | Qt::MoveAction, mime.get(), Qt::LeftButton, {});
  handler.dragEnterEvent(&enter);
  EXPECT_TRUE(enter.isAccepted());
  // The source offers both copy and move. Choosing copy matters because after a move the source
  // may delete its files.
  EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
  QDragMoveEvent move(QPoint(20, 20), Qt::CopyAction | Qt::MoveAction, mime.get(), Qt::LeftButton, {});
  handler.dragMoveEvent(&move);
  EXPECT_EQ(flags.count(), 1) << "moving over the panel does not set the flag again";
  // At 75 ms the fade must be visibly under way, and at 175 ms in total it must be complete.
  clock.advance(std::chrono::milliseconds(75));
  EXPECT_GT(overlay->opacity(), 0.2);
  EXPECT_LT(overlay->opacity(), 0.8);
  clock.advance(std::chrono::milliseconds(100));
  EXPECT_EQ(overlay->opacity(), 1.0);
  screenshot(window, "/tmp/shots/h2/drop_overlay_light.png");

  QDropEvent dropped(QPointF(20, 20), Qt::CopyAction | Qt::MoveAction, mime.get(), Qt::LeftButton, {});
  handler.dropEvent(&dropped, panel);
  // The flag falls as soon as the drop is handled, without waiting for the uploads, which the next
  // line waits for.
  EXPECT_FALSE(handler.isDragging());
  QTRY_COMPARE(uploads.calls.size(), 2u);
  clock.advance(std::chrono::milliseconds(200));
  EXPECT_EQ(overlay->opacity(), 0.0);

  // Text dragged over the panel: the overlay comes and goes, the drop does nothing.
  QMimeData text;
  text.setText("just words");
  QDragEnterEvent textEnter(QPoint(10, 10), Qt::CopyAction, &text, Qt::LeftButton, {});
  handler.dragEnterEvent(&textEnter);
  EXPECT_TRUE(handler.isDragging());
  QDropEvent textDrop(QPointF(10, 10), Qt::CopyAction, &text, Qt::LeftButton, {});
  handler.dropEvent(&textDrop, panel);
  EXPECT_FALSE(handler.isDragging());
  // Lets pending work run first, so an upload started by mistake would show. The count stays at
  // the 2 from the file drop.
  drain();
  EXPECT_EQ(uploads.calls.size(), 2u);
  // The clock is a local object, so the global pointer to it must be cleared before it goes out of
  // scope.
  app::Clock::setCurrent(nullptr);
}

TEST(DroppedFile, NamesAndExtensionsFromPaths) {
  struct Case {
    QString path, name, extension;
    // Three answers: true for video, false for audio, and no value for an extension that is not
    // supported.
    std::optional<bool> isVideo;
  };
  // Only the last dot of the file name counts: the one in the folder b.c gives README no
  // extension, and x.tar.3GP yields "3gp" in lower case. A path ending in a slash has an empty
  // name.
  const std::vector<Case> cases{
      {"/home/u/clip.MOV", "clip.MOV", "mov", true},  {"song.flac", "song.flac", "flac", false},
      {"/a/b.c/README", "README", "", std::nullopt}, {"/a/draft.", "draft.", "", std::nullopt},
      {"/a/.mp4", ".mp4", "mp4", true},              {"/a/dir/", "", "", std::nullopt},
      {"/a/x.tar.3GP", "x.tar.3GP", "3gp", true},     {"/a/n.aiff", "n.aiff", "aiff", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DroppedFile::nameOf(c.path), c.name) << c.path.toStdString();
    // Each step is fed the expected result of the one before, so a fault in one helper doesn't
    // show up as a failure of the next.
    EXPECT_EQ(DroppedFile::extensionOf(c.name), c.extension) << c.path.toStdString();
    EXPECT_EQ(DroppedFile::isVideoExtension(c.extension), c.isVideo) << c.path.toStdString();
  }
}

TEST(DropTexts, FileDescriptionAndExtensionList) {
  const DroppedFile v{"/v.mp4", "v.mp4", true}, a{"/a.mp3", "a.mp3", false};
  EXPECT_EQ(DesktopDropHandler::buildFileDescription({v}), "1 video");
  EXPECT_EQ(DesktopDropHandler::buildFileDescription({a}), "1 audio file");
  EXPECT_EQ(DesktopDropHandler::buildFileDescription({v, a}), "1 video, 1 audio file");
  // Videos come first whatever the order of the files, and each kind takes its own plural.
  EXPECT_EQ(DesktopDropHandler::buildFileDescription({a, v, v, a}), "2 videos, 2 audio files");
  EXPECT_EQ(UnsupportedFormatDialog::formatExtensions({"a", "b", "c", "d", "e", "f", "g"}),
            ".a, .b, .c, .d, .e and 2 more");
  // Exactly five still fit, so the "and more" ending starts with the sixth.
  EXPECT_EQ(UnsupportedFormatDialog::formatExtensions({"a", "b", "c", "d", "e"}), ".a, .b, .c, .d, .e");
  EXPECT_EQ(UnsupportedFormatDialog::formatExtensions({""}), ".");
}

TEST_F(FileDrop, UrlImportGoesThroughTheUploadStateAndToastsARefusal) {
  const QString notice = QStringLiteral("We will notify you when the import is complete");
  // Refused first: its toasts stay up while the accepted one runs.
  for (const bool accepted : {false, true}) {
    uploads.acceptLinks = accepted;
    app::DesktopUrlImportDialog::show(window, "recents", kTeam, uploads);
    auto* dialog = find<app::DesktopUrlImportDialog>("urlImportDialog");
    ASSERT_TRUE(dialog);
    QTest::keyClicks(dialog->linkField()->lineEdit(), "https://vimeo.com/1");
    QTest::keyClick(dialog->linkField()->lineEdit(), Qt::Key_Return);
    drain();
    // Holds in both rounds: the first refusal raises this toast, and it is still showing when the
    // second link is accepted.
    EXPECT_TRUE(toasts().contains("Failed to import URL")) << accepted;
    EXPECT_EQ(toasts().count(notice), accepted ? 1 : 0) << "the notice only once the service accepted";
  }
  // The link is there twice because the refused attempt also reached the service.
  EXPECT_EQ(uploads.links, QStringList({"https://vimeo.com/1", "https://vimeo.com/1"}));
}

}  // namespace

#include "FileDropTests.moc"
