/*
 * Provides the fixture that opens a share sheet in a real window over the fake service and records
 * what the sheet hands to the outside. The clipboard and haptic fakes are installed globally
 * during set-up and removed during tear-down, after the sheet has closed, while the save dialog
 * and share handler are passed in with each opening. Tests steer the sheet through loadFile() and
 * savePath, and read the recorded lists afterwards.
 */
#pragma once

// The share sheet over one recording on the fake service, shared by the
// sharing tests and their gallery.
#include "LibraryServiceTest.h"
#include "RecordingBrowser.h"
#include "TestWait.h"

#include "features/selected_video/SelectedVideoProvider.h"
#include "features/sharing/ShareActionRow.h"
#include "features/sharing/ShareBottomSheet.h"
#include "widgets/ClipboardWriter.h"
#include "widgets/CustomToast.h"
#include "widgets/DialogRoute.h"
#include "widgets/detail_kit/HapticFeedback.h"

#include <QPointer>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

namespace sharingtest {

using app::ShareBottomSheet;

inline constexpr const char* kFile = "file_a1c4e8f0";

class MemoryClipboard : public app::ClipboardWriter {
 public:
  bool writeRich(const app::RichClipboardItem& item) override {
    // Only the plain form is kept, so rich and plain copies land in one list in the order they
    // were made.
    texts << item.plainText;
    return true;
  }
  void writeText(const QString& text) override { texts << text; }
  QStringList texts;
};

class CountingHaptics : public app::HapticFeedback {
 public:
  void light() override { ++lights; }
  void medium() override { ++mediums; }
  int lights = 0;
  int mediums = 0;
};

class ShareSheetTest : public librarytest::LibraryServiceTest {
 protected:
  void SetUp() override {
    LibraryServiceTest::SetUp();
    app::ClipboardWriter::setCurrent(&clipboard);
    app::HapticFeedback::setCurrent(&haptics);
    window.resize(900, 700);
    window.show();
    // Simulated clicks need a window that is really on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(folder.isValid());
  }
  void TearDown() override {
    closeSheet();
    // The fakes are members of this fixture, so the global pointers must be cleared before it is
    // destroyed.
    app::ClipboardWriter::setCurrent(nullptr);
    app::HapticFeedback::setCurrent(nullptr);
    LibraryServiceTest::TearDown();
  }

  void loadFile(const QString& name, const QString& urlPath) {
    app::File file;
    file.id = kFile;
    file.name = name;
    file.url = service().rootUrl().toString() + urlPath;
    provider.setFile(file);
  }
  ShareBottomSheet* openSheet() {
    ShareBottomSheet::Services services{.api = api(), .launcher = browser};
    services.askSavePath = [this](QWidget*, const QString& title, const QString& suggested) {
      // The path is read when the dialog is asked, so a test may still change savePath after the
      // sheet has opened.
      asked << title + "|" + suggested;
      return savePath;
    };
    services.shareLink = [this](QWidget*, QString link, QString subject) -> QCoro::Task<> {
      shared << link + "|" + subject;
      co_return;
    };
    route = ShareBottomSheet::open(&window, kFile, provider, services);
    ShareBottomSheet* sheet = window.findChild<ShareBottomSheet*>();
    EXPECT_NE(sheet, nullptr);
    return sheet;
  }
  void closeSheet() {
    if (route) route->close();
    testsupport::drainEvents();
    // Widgets marked for later deletion may survive ordinary event processing. They are deleted
    // here so that the next openSheet() cannot find the old sheet.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  bool linkReady(ShareBottomSheet* sheet) {
    // Becomes true on success and failure alike; only the end of the attempt is awaited.
    return testsupport::waitUntil([&] { return !sheet->isGeneratingLink(); }, 10000);
  }
  QStringList toasts() {
    QStringList out;
    for (auto* t : window.findChildren<app::CustomToast*>()) out << t->content().message;
    return out;
  }
  void tap(QWidget* row) { QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(20, row->height() / 2)); }
  bool downloadEnds(ShareBottomSheet* sheet) {
    return testsupport::waitUntil([&] { return !sheet->isDownloading(); }, 20000);
  }

  QWidget window;
  app::SelectedVideoProvider provider{&api()};
  MemoryClipboard clipboard;
  CountingHaptics haptics;
  QPointer<app::DialogRoute> route;
  QTemporaryDir folder;
  QString savePath;
  QStringList asked;
  QStringList shared;
  testsupport::RecordingBrowser browser;
};

}  // namespace sharingtest
