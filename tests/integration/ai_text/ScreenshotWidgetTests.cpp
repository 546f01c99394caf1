/*
 * Runs screenshot widgets in a real window against the fake service and checks both what they
 * display and what they request. A widget POSTs for a thumbnail address, stores the answer in a
 * cache shared between widgets, then loads the picture from it. The tests therefore read that
 * cache together with the request count, and use different seconds for the same file. Answers
 * arrive through the event loop, so checks on them wait first.
 */
#include "LibraryServiceTest.h"
#include "TestWait.h"

#include "features/ai_text/ScreenshotFullscreenView.h"
#include "features/ai_text/ScreenshotWidget.h"
#include "widgets/DialogRoute.h"
#include "widgets/ErrorHandlingNetworkImage.h"
#include "widgets/ThemeController.h"

#include <QDir>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>
#include <QLabel>

#include <gtest/gtest.h>

using app::ScreenshotWidget;
using namespace librarytest;

namespace {

constexpr const char* kFile = "file_a1c4e8f0";

class ScreenshotWidgetTest : public LibraryServiceTest {
 protected:
  void SetUp() override {
    LibraryServiceTest::SetUp();
    window = new QWidget;
    window->resize(700, 500);
    new QVBoxLayout(window);
    window->show();
  }
  void TearDown() override {
    // Deleting the window also deletes the widgets in its layout. Events this leaves behind are
    // drained before the base fixture is torn down.
    delete window.data();
    testsupport::drainEvents();
    LibraryServiceTest::TearDown();
  }

  // The layout hands the widget to the window, which then owns it, though a test may delete it
  // earlier. The window is already visible, and a child added later is not shown at once, hence
  // the explicit show().
  ScreenshotWidget* show(qint64 seconds, const QString& fileId = kFile, std::function<void(qint64)> onTap = {}) {
    auto* w = new ScreenshotWidget(seconds, fileId, std::move(onTap), app::FileSystemService(&api()));
    window->layout()->addWidget(w);
    w->show();
    return w;
  }
  int thumbRequests(const QString& fileId, qint64 seconds) {
    return countRequests("POST", QStringLiteral("/v2/files/%1/thumb/%2").arg(fileId).arg(seconds));
  }

  QPointer<QWidget> window;
};

TEST_F(ScreenshotWidgetTest, TimeLabelsCountMinutesThenHours) {
  // 65 is one minute and 5 seconds, "01:05"; 3600 already needs the hours field, and 3605 gives
  // "01:00:05".
  const std::pair<qint64, const char*> cases[] = {
      {0, "00:00"}, {59, "00:59"}, {65, "01:05"}, {3600, "01:00:00"}, {3605, "01:00:05"}, {36000, "10:00:00"}};
  for (const auto& [seconds, label] : cases) EXPECT_EQ(ScreenshotWidget::formatTime(seconds), label) << seconds;
}

TEST_F(ScreenshotWidgetTest, ASecondViewOfTheSameMomentTakesTheCachedAddress) {
  ScreenshotWidget* first = show(41);
  EXPECT_TRUE(first->isLoading());
  ASSERT_TRUE(testsupport::waitUntil([&] { return !first->isLoading(); }));
  const QString address = service().rootUrl().toString() + "/__thumbs/file_a1c4e8f0/41.jpg";
  EXPECT_EQ(first->imageUrl(), address);
  EXPECT_EQ(ScreenshotWidget::thumbnailCache().value(ScreenshotWidget::cacheKey(kFile, 41)), address);
  // Address and picture arrive in two steps. isLoading() ends with the first, so the picture needs
  // its own wait, during which image() may still be null.
  ASSERT_TRUE(testsupport::waitUntil(
      [&] { return first->image() && first->image()->state() == app::ErrorHandlingNetworkImage::State::loaded; }));
  EXPECT_EQ(first->timeLabelText(), "00:41");

  ScreenshotWidget* second = show(41);
  EXPECT_FALSE(second->isLoading());
  EXPECT_EQ(second->imageUrl(), address);
  // Lets a wrongly queued second request go out before the count is taken.
  testsupport::drainEvents();
  EXPECT_EQ(thumbRequests(kFile, 41), 1);
  // Another second is another frame.
  ScreenshotWidget* other = show(42);
  ASSERT_TRUE(testsupport::waitUntil([&] { return !other->isLoading(); }));
  EXPECT_EQ(thumbRequests(kFile, 42), 1);

  const QString dir = qEnvironmentVariable("VANTREL_AI_TEXT_SHOTS");
  if (!dir.isEmpty()) {
    QDir().mkpath(dir);
    window->resize(700, 1200);
    first->setFixedSize(640, first->heightForWidth(640));
    QTest::qWait(700);  // the picture's fade-in
    for (auto brightness : {app::Theme::Brightness::light, app::Theme::Brightness::dark}) {
      app::ThemeController::instance().setBrightness(brightness, false);
      testsupport::drainEvents();
      first->grab().save(QStringLiteral("%1/thumbnail_%2.png").arg(dir, brightness == app::Theme::Brightness::dark ? "dark" : "light"));
    }
    // The theme controller is one instance for the whole process, so light is put back for
    // whatever runs next.
    app::ThemeController::instance().setBrightness(app::Theme::Brightness::light, false);
  }
}

TEST_F(ScreenshotWidgetTest, AViewGoneBeforeItsAddressArrivesLeavesNoCacheEntry) {
  testsupport::ScriptedFault slow;
  slow.method = "POST";
  slow.path = "/v2/files/file_a1c4e8f0/thumb/77";
  slow.delayMs = 300;
  // Only the first request is held back for 300 ms; the later view's request gets its answer
  // undelayed.
  slow.times = 1;
  service().scriptFault(slow);
  ScreenshotWidget* gone = show(77);
  testsupport::drainEvents();
  // The request must reach the service before the widget goes. Deleted sooner, the widget might
  // never have asked, and the missing cache entry would prove nothing.
  ASSERT_TRUE(testsupport::waitUntil([&] { return thumbRequests(kFile, 77) == 1; }));
  delete gone;
  // Long enough for the slow answer to have come and been dropped.
  QTest::qWait(600);
  EXPECT_FALSE(ScreenshotWidget::thumbnailCache().contains(ScreenshotWidget::cacheKey(kFile, 77)));
  // A later view asks again.
  ScreenshotWidget* later = show(77);
  ASSERT_TRUE(testsupport::waitUntil([&] { return !later->isLoading(); }));
  EXPECT_EQ(thumbRequests(kFile, 77), 2);
  EXPECT_TRUE(ScreenshotWidget::thumbnailCache().contains(ScreenshotWidget::cacheKey(kFile, 77)));
}

TEST_F(ScreenshotWidgetTest, ARefusedAddressShowsUnavailableAndIsNotCached) {
  for (const char* fileId : {"file_unknown", ""}) {
    SCOPED_TRACE(fileId);
    ScreenshotWidget* w = show(5, fileId);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !w->isLoading(); }));
    EXPECT_TRUE(w->showsUnavailable());
    EXPECT_FALSE(ScreenshotWidget::thumbnailCache().contains(ScreenshotWidget::cacheKey(fileId, 5)));
  }
  int logged = 0;
  for (const auto& record : log.records()) {
    logged += record.loggerName == "ScreenshotWidget" && record.message == "❌ Error fetching thumbnail" ? 1 : 0;
  }
  EXPECT_EQ(logged, 2);
}

TEST_F(ScreenshotWidgetTest, TapSeeksAndLongPressOpensTheFullScreenView) {
  std::vector<qint64> taps;
  ScreenshotWidget* w = show(0, kFile, [&](qint64 s) { taps.push_back(s); });
  ASSERT_TRUE(testsupport::waitUntil([&] { return !w->isLoading(); }));
  testsupport::drainEvents();
  const QPoint middle(w->width() / 2, w->height() / 2);
  QTest::mouseClick(w, Qt::LeftButton, {}, middle);
  EXPECT_EQ(taps, std::vector<qint64>{0});
  EXPECT_TRUE(testsupport::waitUntil([&] {
    for (QLabel* label : window->findChildren<QLabel*>()) {
      if (label->text() == "Playing from 00:00") return true;
    }
    return false;
  }));

  QTest::mousePress(w, Qt::LeftButton, {}, middle);
  // Holds the button 100 ms past the threshold so the long press fires while it is down. The
  // release must not count as a tap, so taps keeps its single entry.
  QTest::qWait(ScreenshotWidget::kLongPressMs + 100);
  QTest::mouseRelease(w, Qt::LeftButton, {}, middle);
  EXPECT_EQ(taps.size(), 1u);
  auto* view = window->findChild<app::ScreenshotFullscreenView*>();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(app::DialogRoute::of(view)->geometry(), window->rect());
  EXPECT_EQ(view->geometry(), window->rect().adjusted(16, 16, -16, -16));
  // The click may delete the route, so a guarded pointer is kept; null and closed both pass.
  QPointer<app::DialogRoute> route(app::DialogRoute::of(view));
  QTest::mouseClick(view, Qt::LeftButton, {}, view->rect().center());
  EXPECT_TRUE(!route || route->isClosed());
  // Runs pending deleteLater() calls now; otherwise findChild() could still return the closed
  // view, here and after showFullscreen() below.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(window->findChild<app::ScreenshotFullscreenView*>(), nullptr);

  // The close button closes it too.
  w->showFullscreen();
  view = window->findChild<app::ScreenshotFullscreenView*>();
  ASSERT_NE(view, nullptr);
  route = app::DialogRoute::of(view);
  QTest::mouseClick(view->findChild<QWidget*>("screenshotFullscreenClose"), Qt::LeftButton);
  EXPECT_TRUE(!route || route->isClosed());
}

}  // namespace
