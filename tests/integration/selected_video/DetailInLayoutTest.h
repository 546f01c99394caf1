/*
 * Sets up a library layout in a real window with three seeded recordings, so that tests can open
 * one and look at its detail screen. SetUp seeds the service, builds the detail view from
 * replaceable parts, hooks it into the layout's providers and fetches the list. A test then
 * selects a recording by a row click or through the library, waits for its details, and works on
 * the screen found in the window. Time moves on a virtual clock that tests advance themselves.
 * Screenshots are taken only when a folder is set.
 */
#pragma once

#include "LayoutWorld.h"
#include "LibraryServiceTest.h"
#include "RecordingBrowser.h"
#include "RecordingSharer.h"
#include "TestWait.h"

#include "features/detail/DetailScreenSlots.h"
#include "features/detail/SelectedVideoScreen.h"
#include "features/library/desktop/DesktopSidebar.h"
#include "features/library/desktop/ResponsiveLibraryLayout.h"
#include "features/library/desktop/SidebarFileList.h"
#include "features/selected_video/SelectedVideoProvider.h"
#include "widgets/ThemeController.h"

#include <QDir>
#include <QJsonArray>
#include <QPointer>
#include <QTest>
#include <QWidget>

#include <vector>

namespace detailtest {

using app::SelectedVideoScreen;
using namespace librarytest;
using namespace std::chrono_literals;

// The chat column of a screen whose test does not look at the chat.
class PlainChat : public app::DetailChat {
 public:
  using DetailChat::DetailChat;
  void setProps(const app::DetailChatProps&) override {}
};

class DetailInLayout : public LibraryServiceTest {
 protected:
  void SetUp() override {
    LibraryServiceTest::SetUp();
    QJsonArray files;
    for (int i = 0; i < 3; ++i) {
      // The day counts down from 9, so file_0 is dated 2024-03-09 and file_2 2024-03-07: the index
      // order is newest first.
      QJsonObject f = seedFile(QStringLiteral("file_%1").arg(i), QStringLiteral("2024-03-0%1T10:00:00Z").arg(9 - i),
                               QStringList{"Weekly product sync", "Design review", "Customer interview"}[i]);
      f["thumbnailUrl"] = service().rootUrl().toString() + "/__thumbs/" + f["id"].toString() + "/1.jpg";
      files.append(f);
    }
    putState(QJsonObject{{"files", files}});
    app::ThemeController::instance().setBrightness(app::Theme::Brightness::light, false);
    window = new QWidget;
    window->resize(1200, 800);
    app::LibraryLayoutProviders providers = world.providers();
    // The player and pages the program gives; the chat and the prompt box a test may give.
    app::DetailScreenSlots parts = app::DetailScreenSlots::withPlayerAndPages({api(), browser, sharer});
    // The member is read when a screen is built, not here, so a test can still set chat in its
    // body, before it opens a recording.
    parts.chat = [this](QWidget* parent) -> app::DetailChat* { return chat ? chat(parent) : new PlainChat(parent); };
    parts.shareSheet = [](QWidget*, const QString&) {};
    parts.promptInput = [this](const app::DocumentGenerationInputSlot::Args& args, QWidget* parent) -> QWidget* {
      return promptInput ? promptInput(args, parent) : nullptr;
    };
    auto view = SelectedVideoScreen::desktopView(selectedVideo, world.library, parts, *prefs.store, api());
    providers.hooks.recordingView = [view](const app::LibraryLayoutProviders::RecordingViewArgs& args) {
      return view(args.fileId, args.file, args.initialTimestamp);
    };
    layout = new app::ResponsiveLibraryLayout(providers, window);
    // No layout manager sizes the child, so whoever resizes the window must repeat this call, as
    // shoot() does.
    layout->setGeometry(window->rect());
    window->show();
    run(world.library.fetchFiles(kTeam, "recents"));
    testsupport::drainEvents();
  }
  void TearDown() override {
    // The widgets use the providers held as members, so the window goes first. The QPointer turns
    // null if a test has already deleted it, and deleting null does nothing.
    delete window.data();
    testsupport::drainEvents();
    LibraryServiceTest::TearDown();
  }
  app::SidebarFileList* list() const { return layout->sidebar()->list(); }
  // The row is found by its key, not its position, so the sort order does not matter. The click
  // goes to the viewport, whose coordinates visualRect uses.
  void clickRow(const QString& id) {
    const QRect row = list()->visualRect(list()->indexOfKey("fileRow_" + id));
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, row.center());
    testsupport::drainEvents();
    // The panel deletes the view it replaced later, as a running loop would.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // Returns the first match in the tree, so a replaced screen still waiting for deletion could be
  // found instead of the new one; run the deferred deletes first, as clickRow() does.
  SelectedVideoScreen* shown() const { return window->findChild<SelectedVideoScreen*>(); }
  // Checks the id as well as the loading state, so details left from the recording selected before
  // do not count. False means the wait ran out.
  bool detailsOf(const QString& id) {
    return testsupport::waitUntil([&] {
      return selectedVideo.file() && selectedVideo.file()->id == id && !selectedVideo.isLoading();
    });
  }
  // Moves the clock, then drains events so that whatever became due has run before the test looks.
  void advance(std::chrono::milliseconds ms) {
    time.clock.advance(ms);
    testsupport::drainEvents();
  }
  // Saves one picture per size and brightness, such as loading_dark_1200x800.png for "loading" at
  // 1200 by 800. The target keeps the last size afterwards, while the theme goes back to light.
  void shoot(QWidget* target, const QString& name, const std::vector<QSize>& sizes) {
    const QString dir = shotsDir;
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    for (const QSize& size : sizes) {
      for (auto brightness : {app::Theme::Brightness::light, app::Theme::Brightness::dark}) {
        app::ThemeController::instance().setBrightness(brightness, false);
        target->resize(size);
        if (target == window) layout->setGeometry(window->rect());
        testsupport::drainEvents();
        // Lets timed changes after the theme switch and resize play out before the grab.
        advance(400ms);
        const QString theme = brightness == app::Theme::Brightness::dark ? "dark" : "light";
        target->grab().save(QStringLiteral("%1/%2_%3_%4x%5.png").arg(dir, name, theme).arg(size.width()).arg(size.height()));
      }
    }
    app::ThemeController::instance().setBrightness(app::Theme::Brightness::light, false);
  }

  VirtualTime time;
  testsupport::RecordingBrowser browser;
  testsupport::RecordingSharer sharer;
  layouttest::LayoutWorld world{api(), *prefs.store};
  app::SelectedVideoProvider selectedVideo{&api()};
  std::function<app::DetailChat*(QWidget* parent)> chat;  // none: a plain column
  app::DocumentGenerationInputSlot::Factory promptInput;   // none: no prompt box
  QPointer<QWidget> window;
  // Owned by the window as its child, so it is not to be used once the window is deleted.
  app::ResponsiveLibraryLayout* layout = nullptr;
  // Empty when the variable is unset, which turns shoot() into a no-op; a test may assign another
  // folder.
  QString shotsDir = qEnvironmentVariable("VANTREL_DETAIL_SHOTS");  // the gallery program's folder there
};

}  // namespace detailtest
