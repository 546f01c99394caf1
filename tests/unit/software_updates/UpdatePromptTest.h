/*
 * Fixture for the update prompt: a real window to open it on, a browser that only records, and
 * store() and direct(), the two sets of actions a prompt can be given. open() starts the prompt's
 * coroutine, keeps it in `task` and returns the widget while the prompt is still up.
 */
#pragma once

#include "TestWait.h"

#include "features/desktop_integration/UpdateNotificationDialog.h"
#include "services/UrlLauncher.h"
#include "widgets/ToastOverlay.h"

#include <gtest/gtest.h>

#include <QCoroTask>
#include <QList>
#include <QTest>
#include <QUrl>
#include <QWidget>

#include <memory>

namespace updatetest {

using app::UpdateInfo;
using app::UpdateNotificationDialog;

// Records an address before answering, so an opening that fails is counted too.
class RecordingBrowser : public app::UrlLauncher {
 public:
  bool openUrl(const QUrl& url) override {
    opened.push_back(url);
    return works;
  }
  QList<QUrl> opened;
  bool works = true;
};

class UpdatePromptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window.resize(1000, 700);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  }

  // Opens the prompt and returns it; `closed` turns true when it closes.
  UpdateNotificationDialog* open(UpdateInfo info, UpdateNotificationDialog::Actions actions) {
    closed = false;
    // The values go in as parameters, not captures: parameters are kept in the coroutine's frame,
    // while captures would die with the temporary lambda at the end of this statement.
    task = std::make_unique<QCoro::Task<>>([](UpdateInfo i, UpdateNotificationDialog::Actions a, QWidget* w,
                                              bool* done) -> QCoro::Task<> {
      co_await UpdateNotificationDialog::show(w, std::move(i), std::move(a));
      *done = true;
    }(std::move(info), std::move(actions), &window, &closed));
    testsupport::drainEvents();
    return window.findChild<UpdateNotificationDialog*>();
  }
  UpdateNotificationDialog::Actions store() {
    return {false, {}, &browser};
  }
  UpdateNotificationDialog::Actions direct() {
    return {true, [this]() -> QCoro::Task<> {
              ++inAppChecks;
              co_return;
            },
            &browser};
  }
  bool toastShown(const QString& text) { return window.findChild<app::ToastOverlay*>("toast-" + text) != nullptr; }
  void clickOutsideTheCard(UpdateNotificationDialog* dialog) {
    // The card spans x 16 to 396 at the bottom left, so this point is clear of it.
    QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(700, 100));
    testsupport::drainEvents();
  }

  QWidget window;
  RecordingBrowser browser;
  // Declared after `window` and `browser`, so it is destroyed before them.
  std::unique_ptr<QCoro::Task<>> task;
  bool closed = false;
  int inAppChecks = 0;
};

}  // namespace updatetest
