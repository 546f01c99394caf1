/*
 * Drives the title and drag header of a recording's detail view through real mouse and key events,
 * against the test service of the base fixture. SetUp shows one MediaMeta in a window and gives it
 * props whose callbacks append to changed and focus. A rename travels from the edit field to a
 * POST on the file's path, and the answer ends in onTitleChanged or in a toast. The tests wait for
 * one of those two before they read the logged requests or the label.
 */
#include "LibraryServiceTest.h"
#include "TestWait.h"

#include "features/detail/EditableTitle.h"
#include "features/detail/MediaMeta.h"
#include "features/library/LibraryProvider.h"
#include "services/Preferences.h"
#include "features/templates/DocumentGenerationInputSlot.h"
#include "services/FileSystemService.h"
#include "widgets/CustomToast.h"
#include "widgets/ToastOverlay.h"

#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

using app::EditableTitle;
using app::MediaMeta;
using namespace librarytest;

namespace {

constexpr const char* kFile = "file_a1c4e8f0";

class MediaMetaTest : public LibraryServiceTest {
 protected:
  void SetUp() override {
    LibraryServiceTest::SetUp();
    window.resize(700, 400);
    window.show();
    meta = new MediaMeta(files, &library,
                         [this](const app::DocumentGenerationInputSlot::Args& args, QWidget* parent) -> QWidget* {
                           // Read at the time of the call, so a test can set promptInput after
                           // SetUp and have a later setProps pick it up.
                           return promptInput ? promptInput(args, parent) : nullptr;
                         },
                         &window);
    meta->resize(700, 120);
    setProps(false, "Weekly product sync");
    meta->show();
  }
  // Plays the owner: a second call with another title passes a new name down while the file id
  // stays the same.
  void setProps(bool desktop, const QString& title) {
    MediaMeta::Props props;
    props.fileId = kFile;
    props.title = title;
    props.desktopLayout = desktop;
    props.onTitleChanged = [this](const QString& name) { changed << name; };
    props.onPromptFocusChanged = [this](bool focused) { focus.push_back(focused); };
    meta->setProps(props);
  }
  EditableTitle* title() const { return meta->titleField(); }
  void startEditing() {
    QTest::mouseClick(title()->label(), Qt::LeftButton);
    testsupport::drainEvents();
    ASSERT_TRUE(title()->isEditing());
  }
  // Replaces the whole text instead of typing it, then commits with Return. It doesn't wait for
  // the answer; the caller does.
  void submit(const QString& text) {
    title()->field()->setText(text);
    QTest::keyClick(title()->field(), Qt::Key_Return);
  }
  // Names from the logged POSTs, in the order of the log. The body is logged as a string, so it is
  // parsed again; a POST without a name would show up as an empty entry and not be lost.
  QStringList sentNames() {
    QStringList out;
    for (const QJsonValue& r : requestsTo(QStringLiteral("/v2/files/") + kFile)) {
      if (r["method"] == "POST") out << QJsonDocument::fromJson(r["body"].toString().toUtf8())["name"].toString();
    }
    return out;
  }
  bool toastShown() const {
    for (auto* t : window.findChildren<app::ToastOverlay*>()) {
      if (t->card()->content().message == "Failed to update title") return true;
    }
    return false;
  }

  QWidget window;
  app::FileSystemService files{&api()};
  app::LibraryProvider library{app::Preferences::shared(), &api()};
  app::DocumentGenerationInputSlot::Factory promptInput;  // none: the header makes no prompt box
  MediaMeta* meta = nullptr;
  QStringList changed;
  std::vector<bool> focus;
};

// Both texts end the editing and put the old title back. The request check after the loop covers
// the two rounds together.
TEST_F(MediaMetaTest, UnchangedOrBlankTitlesSendNothing) {
  for (const QString text : {QStringLiteral("Weekly product sync"), QStringLiteral("   ")}) {
    SCOPED_TRACE(text.toStdString());
    startEditing();
    submit(text);
    testsupport::drainEvents();
    EXPECT_FALSE(title()->isEditing());
    EXPECT_EQ(title()->field()->text(), "Weekly product sync");
  }
  EXPECT_TRUE(sentNames().isEmpty());
  EXPECT_TRUE(changed.isEmpty());
}

// Whitespace survives here: two spaces before and one after reach both the request and the
// callback. The toolbar of SelectedVideoScreen trims its text instead.
TEST_F(MediaMetaTest, ARenameSendsTheTextAsTypedAndHandsOnTheStoredName) {
  startEditing();
  submit("  Sync notes ");
  ASSERT_TRUE(testsupport::waitUntil([&] { return !changed.isEmpty(); }));
  EXPECT_EQ(sentNames(), QStringList{"  Sync notes "});
  EXPECT_EQ(changed, QStringList{"  Sync notes "});
  // The stored name shows even before the owner passes it back.
  EXPECT_FALSE(title()->isEditing());
  EXPECT_EQ(title()->label()->text(), "  Sync notes ");
  setProps(false, changed.last());
  EXPECT_EQ(title()->label()->text(), "  Sync notes ");
}

TEST_F(MediaMetaTest, AFailedRenameShowsTheToastAndRestoresTheTitle) {
  struct Case {
    const char* name;
    int status;
    QJsonValue body;
  };
  // A 200 counts as a failure too when the answered file carries no name, since there is then no
  // stored name to hand on.
  const std::vector<Case> cases{
      {"500", 500, QJsonObject{{"message", "down"}}},
      {"200 without a name", 200, QJsonObject{{"data", QJsonObject{{"file", QJsonObject{{"_id", kFile}}}}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scriptAnswer("POST", QStringLiteral("/v2/files/") + kFile, c.status, c.body);
    startEditing();
    submit("Other");
    ASSERT_TRUE(testsupport::waitUntil([&] { return toastShown(); }));
    EXPECT_FALSE(title()->isEditing());
    EXPECT_EQ(title()->field()->text(), "Weekly product sync");
    EXPECT_EQ(title()->label()->text(), "Weekly product sync");
    EXPECT_TRUE(changed.isEmpty());
    // toastShown searches the whole window, so a toast left from this case would end the next
    // case's wait at once.
    for (auto* t : window.findChildren<app::ToastOverlay*>()) delete t;
  }
}

TEST_F(MediaMetaTest, AClickOutsideDiscardsAndAnOwnersTitleEndsEditing) {
  auto* elsewhere = new QLabel("elsewhere", &window);
  // Starts at y 300, below the 120 pixels of the header, so the click lands outside it.
  elsewhere->setGeometry(0, 300, 200, 40);
  elsewhere->show();
  startEditing();
  title()->field()->setText("Typed away");
  QTest::mouseClick(elsewhere, Qt::LeftButton);
  EXPECT_FALSE(title()->isEditing());
  EXPECT_EQ(title()->field()->text(), "Weekly product sync");

  startEditing();
  title()->field()->setText("Half");
  // A new title from the owner wins over the half-typed text, and nothing is sent for it.
  setProps(false, "Renamed on the web");
  EXPECT_FALSE(title()->isEditing());
  EXPECT_EQ(title()->field()->text(), "Renamed on the web");
  EXPECT_TRUE(sentNames().isEmpty());
}

TEST_F(MediaMetaTest, DesktopLayoutShowsOnlyThePromptAndRenamesTheListedFile) {
  promptInput = [](const app::DocumentGenerationInputSlot::Args& args, QWidget* parent) -> QWidget* {
    auto* input = new QLineEdit(parent);
    // args is captured by copy because the reference may not outlast the factory call, while
    // Return is pressed later.
    QObject::connect(input, &QLineEdit::returnPressed, input, [args] { args.onFocusChanged(true); });
    return input;
  };
  setProps(true, "Weekly product sync");
  setProps(true, "Weekly product sync");  // the same file keeps its input
  EXPECT_FALSE(meta->showsTitleRow());
  ASSERT_NE(meta->promptInput(), nullptr);
  EXPECT_TRUE(meta->promptInput()->isVisibleTo(meta));
  QTest::keyClick(meta->promptInput(), Qt::Key_Return);
  EXPECT_EQ(focus, std::vector<bool>{false}) << "focus changes are passed on as false";

  run(library.fetchFiles(kTeam, "recents"));
  ASSERT_FALSE(library.files().data.isEmpty());
  startEditing();  // the header's rename path, reached here directly
  submit("From the desktop");
  ASSERT_TRUE(testsupport::waitUntil([&] { return !changed.isEmpty(); }));
  const auto& listed = library.files().data;
  const auto it = std::find_if(listed.begin(), listed.end(), [](const app::File& f) { return f.id == kFile; });
  ASSERT_NE(it, listed.end());
  EXPECT_EQ(it->name, "From the desktop");
}

TEST_F(MediaMetaTest, TapsAndVerticalDragsOnTheHeaderGoToTheOwner) {
  std::vector<qreal> moves;
  int taps = 0, ends = 0;
  MediaMeta::Props props = meta->props();
  props.onDragUpdate = [&](qreal dy) { moves.push_back(dy); };
  props.onDragEnd = [&] { ++ends; };
  props.onTap = [&] { ++taps; };
  meta->setProps(props);
  const QPoint ground(meta->width() / 2, meta->height() - 4);
  QTest::mouseClick(meta, Qt::LeftButton, {}, ground);
  EXPECT_EQ(taps, 1);
  QTest::mousePress(meta, Qt::LeftButton, {}, ground);
  QTest::mouseMove(meta, ground - QPoint(0, 12));
  QTest::mouseMove(meta, ground - QPoint(0, 30));
  QTest::mouseRelease(meta, Qt::LeftButton, {}, ground - QPoint(0, 30));
  // Steps are relative to the last position: the pointer goes to -12 and then to -30, which gives
  // -12 and -30 + 12 = -18.
  EXPECT_EQ(moves, (std::vector<qreal>{-12, -18}));
  EXPECT_EQ(ends, 1);
  QTest::mousePress(meta, Qt::LeftButton, {}, ground);
  meta->cancelDrag();
  // One tap from the click and one from the cancel; the completed drag in between added none.
  EXPECT_EQ(taps, 2) << "a cancelled drag counts as a tap";
}

}  // namespace
