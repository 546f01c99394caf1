/*
 * Tests the update prompt through its real widget: a case opens it on the fixture's 1000 by 700
 * window, finds its parts by object name, clicks them and checks the outcome. The fixture's
 * `closed` tells whether the prompt's coroutine has ended, `inAppChecks` counts calls to the
 * in-app updater, and `browser.opened` lists the addresses handed to the browser. The cases set
 * optional against required updates and store against direct installs.
 */
#include "TestWait.h"
#include "UpdatePromptTest.h"

#include "features/desktop_integration/UpdateNotificationDialog.h"
#include "services/UrlLauncher.h"
#include "widgets/DialogRoute.h"
#include "widgets/ToastOverlay.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QPointer>
#include <QTest>

namespace {

using app::UpdateInfo;
using app::UpdateNotificationDialog;
using updatetest::UpdatePromptTest;

TEST_F(UpdatePromptTest, AnOptionalUpdateSitsBottomLeftWithLaterAndCloses) {
  UpdateNotificationDialog* dialog = open({"1.0.0", "1.2.0", true, false, std::nullopt}, store());
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->findChild<QLabel*>("updatePromptHeadline")->text(), "New update available (1.2.0)");
  EXPECT_EQ(dialog->findChild<QLabel*>("updatePromptRequired"), nullptr);
  auto* later = dialog->findChild<QAbstractButton*>("updateLaterButton");
  ASSERT_NE(later, nullptr);
  const QRect card = dialog->card()->geometry();
  EXPECT_EQ(card.left(), 16);
  // QRect::bottom() is top + height - 1, so one is added to get the real lower edge: 700 - 16 =
  // 684.
  EXPECT_EQ(card.bottom() + 1, 700 - 16);
  EXPECT_EQ(card.width(), 380);
  later->click();
  QTRY_VERIFY(closed);

  // A click beside the card closes it too.
  dialog = open({"1.0.0", "1.2.0", true, false, std::nullopt}, store());
  // open() has set `closed` back to false, so the first prompt's close cannot satisfy the next
  // check.
  clickOutsideTheCard(dialog);
  QTRY_VERIFY(closed);
}

TEST_F(UpdatePromptTest, ANarrowWindowKeepsTheMarginsOnBothSides) {
  // 300 - 2 * 16 = 268 is below the 380 limit, so the window decides the width; the top is 500 -
  // 16 - 60 = 424. At 1200 the limit decides, and the top is 800 - 16 - 60 = 724.
  EXPECT_EQ(UpdateNotificationDialog::cardGeometry({300, 500}, 60), QRect(16, 424, 268, 60));
  EXPECT_EQ(UpdateNotificationDialog::cardGeometry({1200, 800}, 60), QRect(16, 724, 380, 60));
}

TEST_F(UpdatePromptTest, ARequiredUpdateCannotBePutOffOrClickedAway) {
  UpdateNotificationDialog* dialog = open({"1.0.0", "2.0.0", true, true, std::nullopt}, direct());
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->findChild<QLabel*>("updatePromptRequired")->text(), "Update required");
  EXPECT_EQ(dialog->findChild<QAbstractButton*>("updateLaterButton"), nullptr);
  clickOutsideTheCard(dialog);
  EXPECT_FALSE(closed);
  // On a direct install "Update" asks the in-app updater and the prompt stays.
  dialog->findChild<QAbstractButton*>("updateNowButton")->click();
  testsupport::drainEvents();
  EXPECT_EQ(inAppChecks, 1);
  EXPECT_FALSE(closed);
  // Looked up again from the window, because `dialog` would dangle if the click had closed it.
  EXPECT_NE(window.findChild<UpdateNotificationDialog*>(), nullptr);
}

TEST_F(UpdatePromptTest, UpdateOnADirectInstallClosesAnOptionalPromptAndAsksTheUpdater) {
  UpdateNotificationDialog* dialog = open({"1.0.0", "1.2.0", true, false, std::nullopt}, direct());
  dialog->findChild<QAbstractButton*>("updateNowButton")->click();
  QTRY_VERIFY(closed);
  EXPECT_EQ(inAppChecks, 1);
  EXPECT_TRUE(browser.opened.isEmpty());
}

TEST_F(UpdatePromptTest, UpdateOnAStoreInstallOpensOnlyAWebPage) {
  struct Case {
    const char* name;
    std::optional<QString> url;
    bool browserWorks;
    int opened;
    QString notice;  // empty: none
  };
  const std::vector<Case> cases = {
      {"store page", QStringLiteral("https://store.example.test/vantrel"), true, 1, {}},
      {"no url", std::nullopt, true, 0, "Update URL not available. Please check for updates manually."},
      {"not a web page", QStringLiteral("file:///etc/passwd"), true, 0,
       "Unable to open the update page. Please update manually."},
      {"no browser", QStringLiteral("https://store.example.test/vantrel"), false, 1,
       "Unable to open the update page. Please update manually."},
  };
  for (const Case& c : cases) {
    // The browser outlives the round: without clearing, "no url" would still count the address of
    // "store page".
    browser.opened.clear();
    browser.works = c.browserWorks;
    UpdateNotificationDialog* dialog = open({"1.0.0", "1.2.0", true, false, c.url}, store());
    ASSERT_NE(dialog, nullptr) << c.name;
    dialog->findChild<QAbstractButton*>("updateNowButton")->click();
    QTRY_VERIFY2(closed, c.name);
    // "no browser" expects 1 because the address is recorded before openUrl reports failure; the
    // file: address has to be turned away before openUrl is reached, hence 0.
    EXPECT_EQ(browser.opened.size(), c.opened) << c.name;
    if (!c.notice.isEmpty()) {
      EXPECT_TRUE(toastShown(c.notice)) << c.name;
    }
    // The last two cases expect the same text, so a leftover toast would let the last one pass
    // without showing its own.
    for (auto* toast : window.findChildren<app::ToastOverlay*>()) delete toast;
  }
}

}  // namespace

