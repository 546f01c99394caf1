/*
 * Provides two fixtures: one calls the import service directly, the other opens the dialog over a
 * visible window and records how it ends. answer() scripts kPath, so it applies to the default
 * token tok1; other tokens get the fake service's own answer. A dialog test calls open(), waits
 * with waitForResult() and reads the ending from Opened.
 */
#pragma once

// The clone-share import against the fake service and its dialog, shared by
// the sharing tests and their gallery.
#include "LibraryServiceTest.h"
#include "TestWait.h"

#include "features/sharing/CloneShareScreen.h"
#include "features/sharing/CloneShareService.h"
#include "widgets/DialogRoute.h"

#include <QTest>

#include <memory>
#include <optional>

namespace sharingtest {

using app::CloneShareResult;
using app::CloneShareScreen;
using app::CloneShareService;

inline constexpr const char* kPath = "/v2/clone-share/tok1";

class CloneShareTest : public librarytest::LibraryServiceTest {
 protected:
  CloneShareResult importToken(const QString& token = "tok1") {
    CloneShareService service(api());
    return librarytest::run(service.importSharedFile(token));
  }
  void answer(int status, const QJsonValue& body) { scriptAnswer("POST", kPath, status, body); }
};

class CloneShareDialogTest : public CloneShareTest {
 protected:
  void SetUp() override {
    CloneShareTest::SetUp();
    window.resize(900, 700);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  }
  struct Opened {
    // The outer optional is empty while the dialog is open; the inner one is empty when it closed
    // without a result. Shared, so the coroutine can still write to it after Opened is gone.
    std::shared_ptr<std::optional<std::optional<CloneShareResult>>> outcome =
        std::make_shared<std::optional<std::optional<CloneShareResult>>>();
    int refreshes = 0;
  };
  void open(Opened& opened, const QString& token = "tok1") {
    app::CloneShareDialogOptions options;
    options.service = std::make_shared<CloneShareService>(api());
    // Holds a reference, so opened must outlive the dialog's last refresh.
    options.refreshLibrary = [&opened] { ++opened.refreshes; };
    // Takes everything as parameters, which are kept in the coroutine frame; captures would die
    // with this temporary closure at the first suspension.
    [](QWidget* where, QString token, app::CloneShareDialogOptions options,
       std::shared_ptr<std::optional<std::optional<CloneShareResult>>> outcome) -> QCoro::Task<> {
      *outcome = co_await app::showCloneShareDialog(where, token, std::move(options));
    }(&window, token, std::move(options), opened.outcome);
  }
  CloneShareScreen* screen() { return window.findChild<CloneShareScreen*>(); }
  bool waitForResult() {
    // The screen may already be gone, so a closed dialog ends in a timeout instead of a null
    // dereference.
    return testsupport::waitUntil([this] { return screen() && !screen()->isLoading(); }, 10000);
  }
  void clickBarrier() {
    app::DialogRoute* route = app::DialogRoute::of(screen());
    ASSERT_NE(route, nullptr);
    QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(5, 5));
  }

  QWidget window;
};

}  // namespace sharingtest
