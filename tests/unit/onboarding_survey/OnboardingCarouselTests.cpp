/*
 * Checks how long the onboarding carousel's provider lives when a sign-in screen holds the page,
 * and how the page places and paints its icon. The first test reads a live counter around three
 * screens in turn; the second measures the icon's rectangle and then samples pixels of a grabbed
 * image.
 */
#include "features/auth/screens/AuthScreen.h"
#include "features/desktop_integration/OnboardingCarouselPage.h"
#include "features/desktop_integration/OnboardingProvider.h"
#include "widgets/ThemeController.h"

#include <QCoreApplication>
#include <QImage>

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(OnboardingCarousel, EachSignInScreenMakesAndDropsOneProvider) {
  // Everything is compared with this starting count, so providers that are already alive do not
  // matter. Over three rounds a leak would show as a growing number.
  const int before = app::OnboardingProvider::liveCount();
  for (int round = 0; round < 3; ++round) {
    auto screen = std::make_unique<app::AuthScreen>(app::AuthScreenServices{});
    EXPECT_EQ(app::OnboardingProvider::liveCount(), before + 1);
    auto* page = screen->findChild<app::OnboardingCarouselPage*>();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->provider()->state(), app::OnboardingProvider::State::idle);
    screen.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(app::OnboardingProvider::liveCount(), before);
  }
}

TEST(OnboardingCarousel, IconStaysEightyPointsAndCentredOnResize) {
  app::ThemeController::instance().setBrightness(app::Theme::Brightness::light, false);
  app::OnboardingCarouselPage page;
  for (const QSize size : {QSize(768, 500), QSize(1200, 640), QSize(200, 120)}) {
    SCOPED_TRACE(size.width());
    page.resize(size);
    const QRect icon = page.iconRect();
    EXPECT_EQ(icon.size(), QSize(80, 80));
    // QRect::center() rounds down for even sizes: at width 768 an 80-wide icon starting at 344 has
    // its centre at 383, not 384, hence the tolerance of 1.
    EXPECT_LE(qAbs(icon.center().x() - size.width() / 2), 1);
    EXPECT_LE(qAbs(icon.center().y() - size.height() / 2), 1);
    // Our own icon is drawn: its blue fills the centre's surroundings, the corner stays clear.
    const QImage shot = page.grab().toImage();
    const QColor inside = shot.pixelColor(icon.left() + 40, icon.top() + 6);
    EXPECT_GT(inside.blue(), 180);
    EXPECT_LT(inside.red(), 120);
    EXPECT_NE(shot.pixelColor(icon.topLeft() + QPoint(1, 1)), inside) << "corners are rounded";
  }
}

}  // namespace
