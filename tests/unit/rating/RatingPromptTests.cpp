/*
 * Runs the rating prompt against a scripted controller that writes down each call as text, then
 * compares those calls, the widgets on screen and the log. The fixture hands the controller to the
 * static service before a test and takes it back afterwards. Tests with a dialog start
 * showRateDialog() as a coroutine, let it build the dialog with settle(), click widgets found by
 * object name and advance the virtual clock so that closing can finish. Tests that end without a
 * click wait for the task directly. The last test checks the desktop controller with a launcher
 * that records addresses and opens nothing.
 */
#include "features/rating/AppRatingService.h"
#include "features/rating/DesktopRatingController.h"
#include "features/rating/RatingController.h"
#include "features/rating/StarRatingBar.h"

#include "LogCapture.h"
#include "SessionTestKit.h"
#include "services/UrlLauncher.h"
#include "widgets/DialogRoute.h"
#include "widgets/ThemeController.h"

#include <QAbstractButton>
#include <QCoroTask>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace {

using namespace std::chrono_literals;

class FakeController : public app::RatingController {
 public:
  QCoro::Task<> prepare() override {
    // Recorded before the throw, so a failing prepare still shows up in calls. As this is a
    // coroutine, the exception is kept in the task and reaches whoever awaits it.
    calls << "prepare";
    if (failPrepare) throw std::runtime_error("review state unreadable");
    co_return;
  }
  QCoro::Task<bool> isSystemReviewAvailable() override { co_return systemReview; }
  QCoro::Task<> requestSystemReview() override {
    calls << "systemReview";
    co_return;
  }
  QCoro::Task<> openStorePage(QString appStoreId) override {
    calls << "store:" + appStoreId;
    if (failStore) throw std::runtime_error("no store");
    co_return;
  }

  bool systemReview = false;
  bool failPrepare = false;
  bool failStore = false;
  QStringList calls;
};

class RatingPromptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app::ThemeController::instance().setBrightness(app::Theme::Brightness::light, false);
    app::AppRatingService::setController(&controller);
    window = std::make_unique<QWidget>();
    window->resize(800, 600);
    window->show();
  }
  // The window goes first, taking any dialog left under it along while the controller is still
  // set. The service was given a pointer to a fixture member, so that is cleared before the member
  // dies.
  void TearDown() override {
    window.reset();
    app::AppRatingService::setController(nullptr);
  }
  // processEvents() alone does not deliver deferred deletes posted at this loop level, hence the
  // explicit call. Three rounds let work queued by one round run in the next.
  static void settle() {
    for (int i = 0; i < 3; ++i) {
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      QCoreApplication::processEvents();
    }
  }
  template <typename T>
  T* find(const QString& name) const {
    return window->findChild<T*>(name);
  }
  // A closed dialog whose widgets still await their deferred delete counts as shown, so call
  // settle() before expecting false.
  bool dialogShown() const { return find<QAbstractButton>("ratingSubmitButton") != nullptr; }

  sessiontest::VirtualTime time;
  sessiontest::LogCapture log;
  FakeController controller;
  std::unique_ptr<QWidget> window;
};

TEST_F(RatingPromptTest, StarDialogOutcomes) {
  struct Case {
    const char* name;
    int starClicked;  // 0: keep the initial five
    QString closeWith;  // "submit", "cancel" or "barrier"
    QStringList storeCalls;
    QString logLine;
  };
  const QString store = "store:" + app::AppRatingService::appStoreId();
  // Four stars and up lead to the store, three and below just to the log: four gives the calls
  // prepare and store, three gives prepare alone. An empty log line means that the log is not
  // checked.
  const std::vector<Case> cases = {
      {"initial five stars", 0, "submit", {store}, "Submit pressed with rating: 5"},
      {"four stars", 4, "submit", {store}, "Submit pressed with rating: 4"},
      {"three stars", 3, "submit", {}, "Submit pressed with rating: 3"},
      {"one star", 1, "submit", {}, "Submit pressed with rating: 1"},
      {"cancel", 0, "cancel", {}, ""},
      {"click outside", 0, "barrier", {}, ""},
  };
  for (const auto& c : cases) {
    controller.calls.clear();
    log.clear();
    bool finished = false;
    // The lambda captures nothing, because captures would die with the temporary lambda while the
    // coroutine is still suspended. Parameters are copied into the coroutine's frame.
    auto prompt = [](QWidget* context, bool& done) -> QCoro::Task<> {
      auto show = app::AppRatingService::showRateDialog(context);
      co_await show;
      done = true;
    }(window.get(), finished);
    settle();
    ASSERT_TRUE(dialogShown()) << c.name;
    auto* stars = find<app::StarRatingBar>("ratingStars");
    ASSERT_NE(stars, nullptr);
    EXPECT_EQ(stars->rating(), 5) << c.name;
    if (c.starClicked) QTest::mouseClick(find<QAbstractButton>(QString("ratingStar%1").arg(c.starClicked)), Qt::LeftButton);
    EXPECT_EQ(stars->rating(), c.starClicked ? c.starClicked : 5) << c.name;

    if (c.closeWith == "submit") {
      QTest::mouseClick(find<QAbstractButton>("ratingSubmitButton"), Qt::LeftButton);
    } else if (c.closeWith == "cancel") {
      QTest::mouseClick(find<QAbstractButton>("ratingCancelButton"), Qt::LeftButton);
    } else {
      // Position (5, 5) of the route lies in its corner, away from the dialog's content, so the
      // click lands on the barrier.
      auto* route = app::DialogRoute::of(stars);
      ASSERT_NE(route, nullptr);
      QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(5, 5));
    }
    time.clock.advance(1s);  // the closing animation, if any
    settle();
    EXPECT_TRUE(finished) << c.name;
    EXPECT_FALSE(dialogShown()) << c.name;
    QStringList expected{"prepare"};
    expected += c.storeCalls;
    EXPECT_EQ(controller.calls, expected) << c.name;
    if (!c.logLine.isEmpty()) EXPECT_TRUE(log.has(c.logLine)) << c.name;
  }
}

TEST_F(RatingPromptTest, DialogTexts) {
  auto prompt = app::AppRatingService::showRateDialog(window.get());
  settle();
  ASSERT_TRUE(dialogShown());
  EXPECT_EQ(find<QLabel>("ratingMessage")->text(), "Please rate your experience with the app");
  const QStringList labels{find<QAbstractButton>("ratingCancelButton")->text(),
                           find<QAbstractButton>("ratingSubmitButton")->text()};
  EXPECT_EQ(labels, (QStringList{"Cancel", "Submit"}));
  // The title is looked for by its text among all labels of the window, and |= keeps an earlier
  // match.
  bool titled = false;
  for (auto* label : window->findChildren<QLabel*>()) titled |= label->text() == "Enjoying Vantrel?";
  EXPECT_TRUE(titled);
  QDir().mkpath("/tmp/shots/h6");
  window->grab().save("/tmp/shots/h6/rating_dialog.png");
  QTest::mouseClick(find<QAbstractButton>("ratingStar3"), Qt::LeftButton);
  window->grab().save("/tmp/shots/h6/rating_dialog_three_stars.png");
  QTest::mouseClick(find<QAbstractButton>("ratingCancelButton"), Qt::LeftButton);
  time.clock.advance(1s);
  settle();
}

TEST_F(RatingPromptTest, SystemReviewShowsNoDialogOfTheApp) {
  controller.systemReview = true;
  // Waiting directly works because no dialog is expected: with one open, the task would wait for a
  // click that never comes.
  QCoro::waitFor(app::AppRatingService::showRateDialog(window.get()));
  settle();
  EXPECT_FALSE(dialogShown());
  EXPECT_EQ(controller.calls, (QStringList{"prepare", "systemReview"}));
}

TEST_F(RatingPromptTest, FailuresAreLoggedNeverRaised) {
  controller.failPrepare = true;
  QCoro::waitFor(app::AppRatingService::showRateDialog(window.get()));
  EXPECT_FALSE(dialogShown());
  EXPECT_TRUE(log.has("Error showing rate dialog: review state unreadable"));

  // failPrepare is still set, so init() fails as well and its record must be the last one. The
  // same call then succeeds once the flag is cleared, so one failure does not block a later
  // init().
  QCoro::waitFor(app::AppRatingService::init());
  EXPECT_EQ(log.records().back().level, app::Logger::Level::severe);
  controller.failPrepare = false;
  QCoro::waitFor(app::AppRatingService::init());
  EXPECT_TRUE(log.has("Rating controller ready (isSimulator: false)"));
}

TEST_F(RatingPromptTest, StoreThatCannotOpenStillClosesTheDialog) {
  controller.failStore = true;
  auto prompt = app::AppRatingService::showRateDialog(window.get());
  settle();
  // The dialog starts at five stars, so Submit goes straight to the failing store.
  QTest::mouseClick(find<QAbstractButton>("ratingSubmitButton"), Qt::LeftButton);
  time.clock.advance(1s);
  settle();
  EXPECT_FALSE(dialogShown());
  EXPECT_FALSE(log.has("Error showing rate dialog"));
}

TEST_F(RatingPromptTest, NoDialogWhenTheContextIsGone) {
  QPointer<QWidget> context(new QWidget(window.get()));
  // The controller answers only after the context went away.
  struct SlowController : FakeController {
    QCoro::Task<bool> isSystemReviewAvailable() override {
      // Sleeps on the virtual clock, which leaves the test a fixed gap in which to delete the
      // context.
      co_await app::Clock::current().sleep(100ms);
      co_return false;
    }
  } slow;
  app::AppRatingService::setController(&slow);
  bool finished = false;
  auto prompt = [](QWidget* c, bool& done) -> QCoro::Task<> {
    auto show = app::AppRatingService::showRateDialog(c);
    co_await show;
    done = true;
  }(context.data(), finished);
  delete context.data();
  time.clock.advance(100ms);
  settle();
  EXPECT_TRUE(finished);
  EXPECT_FALSE(dialogShown());
}

struct Launcher : app::UrlLauncher {
  bool openUrl(const QUrl& url) override {
    opened << url;
    return answer;
  }
  QList<QUrl> opened;
  bool answer = true;
};

TEST(DesktopRatingController, OpensTheStorePageInTheBrowserAndHasNoSystemReview) {
  Launcher launcher;
  app::DesktopRatingController controller(launcher);
  EXPECT_FALSE(QCoro::waitFor(controller.isSystemReviewAvailable()));
  // waitFor never returns from a task that raises: catch inside.
  const auto raises = [&controller] {
    // Gives true when openStorePage() raised a std::runtime_error and false when it finished.
    return QCoro::waitFor([](app::DesktopRatingController& c) -> QCoro::Task<bool> {
      try {
        auto open = c.openStorePage("123");
        co_await open;
      } catch (const std::runtime_error&) {
        co_return true;
      }
      co_return false;
    }(controller));
  };
  // No listing configured: nothing is opened.
  qunsetenv("APP_STORE_PAGE_URL");
  EXPECT_TRUE(raises());
  EXPECT_TRUE(launcher.opened.isEmpty());

  // Set after the controller was built, so the variable has to be read at the call. The id is
  // appended as it is: "id" and "123" become "id123".
  qputenv("APP_STORE_PAGE_URL", "http://127.0.0.1:9/app/id");
  EXPECT_FALSE(raises());
  EXPECT_EQ(launcher.opened, (QList<QUrl>{QUrl("http://127.0.0.1:9/app/id123")}));
  launcher.answer = false;
  EXPECT_TRUE(raises());
  // The environment belongs to the whole process, so later tests would see the value.
  qunsetenv("APP_STORE_PAGE_URL");
}

}  // namespace
