/*
 * Drives the share sheet from its pure helpers up to a finished download. The plain tests call
 * static functions directly, while the fixture tests open a sheet over the fake service, wait
 * until link generation has ended, tap the rows and then read the result from the fixture's
 * records: clipboard texts, toasts, haptic counts, save dialog questions and logged requests.
 * Scripted answers must be in place before the sheet opens, because opening already asks for the
 * link. The recording and the save path only have to be set before the download row is tapped.
 */
#include "ShareSheetTest.h"
#include "TestWait.h"

#include "widgets/detail_kit/HapticFeedback.h"
#include "features/selected_video/SelectedVideoProvider.h"
#include "features/sharing/LinkShareDialog.h"
#include "features/sharing/ShareActionRow.h"
#include "features/sharing/ShareBottomSheet.h"
#include "services/UrlLauncher.h"
#include "widgets/DesktopModalActionButton.h"
#include "timing/VirtualClock.h"
#include "widgets/ClipboardWriter.h"
#include "widgets/CustomToast.h"
#include "widgets/DialogRoute.h"
#include "widgets/ThemeController.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <QStandardPaths>

#include <gtest/gtest.h>

using app::ShareActionRow;
using app::ShareBottomSheet;
using namespace librarytest;
using sharingtest::kFile;

namespace {

TEST(ShareSuggestedName, AddsTheMediaExtensionOnlyToANameWithoutOne) {
  struct Case {
    const char* name;
    const char* url;
    const char* expected;
  };
  // The extension comes from the last dot in the last segment of the URL's path: "clip.tar.gz?x=1"
  // gives ".gz", and "a.mp3" in a query gives nothing. Any extension already in the name counts,
  // so "notes.final" stays as it is. Slashes and backslashes become dashes, line breaks vanish and
  // leading dots go: "../../escape" turns into "-..-escape", whose inner dot then keeps ".mp4"
  // from being added. The name ".." has nothing left and becomes "file".
  const std::vector<Case> cases = {
      {"Weekly sync", "https://cdn.test/media/video.mp4", "Weekly sync.mp4"},
      {"notes.final", "https://cdn.test/media/video.mp4", "notes.final"},
      {"Weekly sync", "https://cdn.test/media/video", "Weekly sync"},
      {"Weekly sync", "https://cdn.test/media/video?name=a.mp3", "Weekly sync"},
      {"Weekly sync", "https://cdn.test/a.b/clip.tar.gz?x=1", "Weekly sync.gz"},
      {"Weekly sync", "", "Weekly sync"},
      // The server's name is never a path: no folders, no hidden names, the extension kept.
      {"/etc/passwd", "https://cdn.test/media/video.mp4", "-etc-passwd.mp4"},
      {"../../escape", "https://cdn.test/media/video.mp4", "-..-escape"},
      {".config/autostart/update.desktop", "https://cdn.test/media/video.mp4", "config-autostart-update.desktop"},
      {"..", "https://cdn.test/media/video.mp4", "file"},
      {"a\\b\nc", "https://cdn.test/media/video.mp4", "a-bc.mp4"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ShareBottomSheet::suggestedFileName(c.name, QUrl(c.url)), c.expected) << c.name << " " << c.url;
  }
}

TEST(ShareSuggestedName, ALongNameIsCutToFitKeepingItsExtension) {
  // The limit is in UTF-8 bytes, not characters. The second name has only 204 characters, but each
  // é takes two bytes, so it is 404 bytes long and a cut by character count would let it through.
  for (const QString& name : {QString(300, u'a'), QString(200, QChar(0x00E9)) + ".mov"}) {
    const QString proposed = ShareBottomSheet::suggestedFileName(name, QUrl("https://cdn.test/media/video.mp4"));
    EXPECT_LE(proposed.toUtf8().size(), 240) << proposed.toStdString();
    EXPECT_TRUE(proposed.endsWith(name.endsWith(".mov") ? ".mov" : ".mp4")) << proposed.toStdString();
    // What remains before the extension must be a true beginning of the name, so the cut may
    // neither change characters nor split an é in the middle of its two bytes.
    EXPECT_TRUE(name.startsWith(proposed.left(proposed.lastIndexOf('.'))));
  }
}

TEST(LinkShareDialogMail, CarriesTheSubjectAndTheLink) {
  const QUrl mail = app::LinkShareDialog::mailtoUrl("https://web.test/app/v/s1?a=b&c", "Check out this video");
  EXPECT_EQ(mail.scheme(), "mailto");
  // The link's own "?", "=" and "&" have to be escaped. A bare "&" would end the body field, and
  // the mail program would receive the link without its last part.
  EXPECT_EQ(mail.toString(QUrl::FullyEncoded),
            "mailto:?subject=Check%20out%20this%20video&body=https%3A%2F%2Fweb.test%2Fapp%2Fv%2Fs1%3Fa%3Db%26c");
}

using sharingtest::ShareSheetTest;

TEST_F(ShareSheetTest, EachOpeningAsksForTheLinkOnceAndShareHandsItOn) {
  ShareBottomSheet* sheet = openSheet();
  EXPECT_TRUE(sheet->isGeneratingLink());
  EXPECT_EQ(sheet->linkText(), "Generating link...");
  EXPECT_FALSE(sheet->copyButton()->isEnabled());
  // Until the link request ends there is nothing to hand on, so the copy button is disabled and
  // the share row ignores taps.
  EXPECT_TRUE(sheet->shareRow()->isInert());
  EXPECT_EQ(sheet->shareRow()->mark(), ShareActionRow::Mark::spinner);
  ASSERT_TRUE(linkReady(sheet));
  ASSERT_TRUE(sheet->shareLink());
  EXPECT_TRUE(sheet->shareLink()->startsWith(QString(kWebUrl) + "/app/v/"));
  EXPECT_EQ(sheet->linkText(), *sheet->shareLink());
  tap(sheet->shareRow());
  // The share handler is a coroutine, so its record is waited for and not expected straight after
  // the tap.
  ASSERT_TRUE(testsupport::waitUntil([&] { return !shared.isEmpty(); }));
  EXPECT_EQ(shared, QStringList{*sheet->shareLink() + "|Check out this video"});
  for (ShareActionRow* row : {sheet->transcriptRow(), sheet->chaptersRow()}) tap(row);
  testsupport::drainEvents();
  // The route pointer turns null once the route is deleted, so it is tested before it is asked
  // whether it is closed.
  EXPECT_TRUE(route && !route->isClosed()) << "a tap on a row must not reach the barrier";
  const QString path = QString("/v2/files/actions/%1/share").arg(kFile);
  EXPECT_EQ(countRequests("POST", path), 1);
  // The first sheet has to be gone before the next one opens, since openSheet() looks the sheet up
  // in the window and could otherwise return the old one.
  closeSheet();
  ShareBottomSheet* again = openSheet();
  ASSERT_TRUE(linkReady(again));
  // The count covers both openings: one request from the first and one from the second.
  EXPECT_EQ(countRequests("POST", path), 2);
}

// Keeps the addresses instead of opening them and reports success, so the caller goes on as if a
// mail program had started.
class RecordingLauncher : public app::UrlLauncher {
 public:
  bool openUrl(const QUrl& url) override {
    opened << url;
    return true;
  }
  QList<QUrl> opened;
};

TEST_F(ShareSheetTest, TheLinkDialogCopiesAndMailsTheLink) {
  RecordingLauncher launcher;
  // Unlike in openSheet(), no shareLink handler is set here, so tapping the share row brings up
  // the real link dialog, whose buttons are then found by name in the window.
  ShareBottomSheet::Services services{.api = api(), .launcher = launcher};
  route = ShareBottomSheet::open(&window, kFile, provider, services);
  ShareBottomSheet* sheet = window.findChild<ShareBottomSheet*>();
  ASSERT_TRUE(linkReady(sheet));
  tap(sheet->shareRow());
  auto* mail = window.findChild<app::DesktopModalActionButton*>("linkShareMail");
  auto* copy = window.findChild<app::DesktopModalActionButton*>("linkShareCopy");
  ASSERT_TRUE(mail && copy);
  copy->click();
  mail->click();
  // Exactly one entry: the copy button wrote the link once and the mail button did not touch the
  // clipboard.
  EXPECT_EQ(clipboard.texts, QStringList{*sheet->shareLink()});
  ASSERT_EQ(launcher.opened.size(), 1);
  EXPECT_EQ(launcher.opened[0], app::LinkShareDialog::mailtoUrl(*sheet->shareLink(), "Check out this video"));
  // The mail button lies inside the link dialog, so the pop is aimed at that dialog and not at the
  // sheet beneath it.
  app::DialogRoute::pop(mail);
  testsupport::drainEvents();
  EXPECT_TRUE(route && !route->isClosed()) << "closing the link dialog leaves the sheet open";
}

TEST_F(ShareSheetTest, WithoutALinkCopyAndShareSaySoAndHandNothingOn) {
  scriptAnswer("POST", QString("/v2/files/actions/%1/share").arg(kFile), 500, QJsonObject{});
  ShareBottomSheet* sheet = openSheet();
  // This only says that the attempt has ended. It is true after a failure too, which is why the
  // missing link is checked separately.
  ASSERT_TRUE(linkReady(sheet));
  EXPECT_FALSE(sheet->shareLink());
  EXPECT_EQ(sheet->linkText(), "Failed to generate");
  sheet->copyButton()->click();
  tap(sheet->shareRow());
  testsupport::drainEvents();
  // One toast comes from the copy button and one from the share row.
  EXPECT_EQ(toasts().count("Share link not available"), 2);
  EXPECT_TRUE(clipboard.texts.isEmpty());
  EXPECT_TRUE(shared.isEmpty());
}

TEST_F(ShareSheetTest, CopiedShowsForTwoSecondsFromTheFirstTapAndCopyRowsAlwaysFlag) {
  timing::VirtualClock clock;
  // Set before the sheet opens and taken back only after the sheet has closed, because the clock
  // is a local variable and nothing may still use it when the test returns.
  app::Clock::setCurrent(&clock);
  ShareBottomSheet* sheet = openSheet();
  ASSERT_TRUE(linkReady(sheet));
  sheet->copyButton()->click();
  EXPECT_TRUE(sheet->linkCopied());
  EXPECT_EQ(sheet->copyButton()->text(), "Copied");
  clock.advance(std::chrono::milliseconds(1500));
  sheet->copyButton()->click();
  // 1500 + 600 = 2100 ms since the first tap, but only 600 ms since the second. If the second tap
  // restarted the two seconds, "Copied" would still be showing here.
  clock.advance(std::chrono::milliseconds(600));
  EXPECT_FALSE(sheet->linkCopied()) << "a second tap must not prolong Copied";
  EXPECT_EQ(sheet->copyButton()->text(), "Copy");
  EXPECT_EQ(clipboard.texts, (QStringList{*sheet->shareLink(), *sheet->shareLink()}));
  EXPECT_EQ(toasts().count("Link copied"), 2);
  EXPECT_EQ(haptics.mediums, 2);

  // No transcript: the formatter's placeholder, and the row flags in every case.
  tap(sheet->transcriptRow());
  ASSERT_TRUE(testsupport::waitUntil([&] { return sheet->transcriptCopied(); }));
  EXPECT_EQ(clipboard.texts.last(), "No transcript available");
  EXPECT_EQ(sheet->transcriptRow()->mark(), ShareActionRow::Mark::success);
  EXPECT_TRUE(toasts().contains("Transcript copied to clipboard"));
  tap(sheet->chaptersRow());
  ASSERT_TRUE(testsupport::waitUntil([&] { return sheet->chaptersCopied(); }));
  // The clock has stood still since both rows were copied, so this single step, one millisecond
  // past two seconds, ends both flags.
  clock.advance(std::chrono::milliseconds(2001));
  EXPECT_FALSE(sheet->transcriptCopied());
  EXPECT_FALSE(sheet->chaptersCopied());
  EXPECT_EQ(sheet->transcriptRow()->mark(), ShareActionRow::Mark::icon);
  closeSheet();
  app::Clock::setCurrent(nullptr);
}

TEST_F(ShareSheetTest, DownloadSavesTheWholeFileUnderTheSuggestedName) {
  loadFile("Weekly sync", "/__download/video.mp4?size=300000");
  savePath = folder.filePath("Weekly sync.mp4");
  const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
  // A test machine need not have a downloads folder yet, so it is created before the sheet
  // proposes a path in it.
  ASSERT_TRUE(QDir().mkpath(downloads));
  ShareBottomSheet* sheet = openSheet();
  ASSERT_TRUE(linkReady(sheet));
  // The question and the start of the download are checked without any wait, so both must happen
  // within the tap itself.
  tap(sheet->downloadRow());
  // In the user's downloads, never the program's working folder.
  EXPECT_EQ(asked, QStringList{"Save Recording|" + QDir(downloads).filePath("Weekly sync.mp4")});
  EXPECT_TRUE(sheet->isDownloading());
  EXPECT_EQ(sheet->downloadRow()->mark(), ShareActionRow::Mark::spinner);
  ASSERT_TRUE(downloadEnds(sheet));
  EXPECT_EQ(QFileInfo(savePath).size(), 300000);
  EXPECT_TRUE(toasts().contains("File saved successfully"));
  EXPECT_EQ(sheet->downloadRow()->mark(), ShareActionRow::Mark::icon);
  // Progress returns to zero after a finished download and does not stay at its last value.
  EXPECT_EQ(sheet->downloadProgress(), 0);
  // The request went out without the user's token.
  const QJsonArray sent = requestsTo("/__download/");
  ASSERT_EQ(sent.size(), 1);
  EXPECT_FALSE(sent[0].toObject()["headers"].toObject().contains("Authorization"));
}

TEST_F(ShareSheetTest, ProgressFollowsTheSizeAndStaysIndefiniteWithoutOne) {
  for (const bool chunked : {false, true}) {
    // The size is 20 * 65536 = 1310720 bytes, and the delay stretches the transfer so that polling
    // can see it half done.
    const QString path = QString("/__download/v.mp4?size=%1&chunk_ms=40%2").arg(20 * 65536).arg(chunked ? "&chunked=1" : "");
    loadFile("Clip", path);
    savePath = folder.filePath(chunked ? "chunked.mp4" : "sized.mp4");
    ShareBottomSheet* sheet = openSheet();
    ASSERT_TRUE(linkReady(sheet));
    tap(sheet->downloadRow());
    qreal highest = 0;
    ASSERT_TRUE(testsupport::waitUntil([&] {
      // The highest value is kept while polling, because the progress is back at zero by the time
      // the download has ended.
      highest = qMax(highest, sheet->downloadProgress());
      return !sheet->isDownloading();
    }, 15000));
    if (chunked) {
      EXPECT_EQ(highest, 0) << "no Content-Length: the spinner stays indefinite";
    } else {
      EXPECT_GT(highest, 0);
      EXPECT_LE(highest, 1);
    }
    EXPECT_EQ(QFileInfo(savePath).size(), 20 * 65536) << chunked;
    closeSheet();
  }
}

TEST_F(ShareSheetTest, CancellingLeavesAnExistingTargetUntouched) {
  loadFile("Weekly sync", "/__download/video.mp4?size=6553600&chunk_ms=50");
  savePath = folder.filePath("keep.mp4");
  {
    QFile existing(savePath);
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("the user's own file");
  }
  ShareBottomSheet* sheet = openSheet();
  ASSERT_TRUE(linkReady(sheet));
  tap(sheet->downloadRow());
  // Cancelling only after some bytes have arrived tests a transfer that is under way, not one that
  // has yet to begin.
  ASSERT_TRUE(testsupport::waitUntil([&] { return sheet->downloadProgress() > 0; }, 10000));
  // The same row that started the download cancels it while it runs.
  tap(sheet->downloadRow());
  EXPECT_EQ(haptics.lights, 1);
  ASSERT_TRUE(downloadEnds(sheet));
  EXPECT_TRUE(toasts().contains("Download cancelled"));
  EXPECT_EQ(sheet->downloadRow()->mark(), ShareActionRow::Mark::icon);
  QFile kept(savePath);
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), "the user's own file");
  // Listing the whole folder also catches a temporary file left beside the target under another
  // name.
  EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{"keep.mp4"}) << "no partial file is left";
}

TEST_F(ShareSheetTest, AFailedDownloadSaysWhyAndWritesNothing) {
  loadFile("Weekly sync", "/__media/none.xyz");
  savePath = folder.filePath("missing.mp4");
  ShareBottomSheet* sheet = openSheet();
  ASSERT_TRUE(linkReady(sheet));
  tap(sheet->downloadRow());
  ASSERT_TRUE(downloadEnds(sheet));
  const QStringList shown = toasts();
  // Only the prefix is fixed; the reason after it depends on the error.
  EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [](const QString& t) { return t.startsWith("Download failed: "); }))
      << shown.join(", ").toStdString();
  EXPECT_TRUE(QDir(folder.path()).entryList(QDir::Files).isEmpty());
}

TEST_F(ShareSheetTest, NoRecordingOrACancelledDialogStartsNothing) {
  ShareBottomSheet* sheet = openSheet();
  ASSERT_TRUE(linkReady(sheet));
  // No recording was loaded into the provider, so the tap ends with a toast before the save dialog
  // is asked.
  tap(sheet->downloadRow());
  EXPECT_TRUE(toasts().contains("File URL not available"));
  EXPECT_FALSE(sheet->isDownloading());
  EXPECT_TRUE(asked.isEmpty());

  loadFile("Weekly sync", "/__download/video.mp4");
  // An empty path is how the save dialog reports that the user cancelled.
  savePath.clear();
  tap(sheet->downloadRow());
  EXPECT_EQ(asked.size(), 1);
  EXPECT_FALSE(sheet->isDownloading());
  // A request started late would still go out here, which gives the zero count below its meaning.
  testsupport::drainEvents();
  EXPECT_EQ(requestsTo("/__download/").size(), 0);
}

}  // namespace

namespace {

TEST_F(ShareSheetTest, TheLinkFollowsAThemeSwitchWhileOpen) {
  loadFile("Weekly sync", "/__download/video.mp4");
  ShareBottomSheet* sheet = openSheet();
  ASSERT_TRUE(linkReady(sheet));
  auto* link = sheet->findChild<QLabel*>("shareLinkText");
  ASSERT_NE(link, nullptr);
  // Switching to dark and then to light makes at least one real change, whichever theme was active
  // before. The theme is global and stays light afterwards.
  for (const auto brightness : {app::Theme::Brightness::dark, app::Theme::Brightness::light}) {
    app::ThemeController::instance().setBrightness(brightness, false);
    // The colour is read right after the switch, with no event loop turn between, so the label has
    // to be recoloured at once.
    EXPECT_EQ(link->palette().color(QPalette::WindowText), app::ThemeController::current().colors.modalBodyText);
  }
}

}  // namespace
