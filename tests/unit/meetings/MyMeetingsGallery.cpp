// The meetings list rendered for looking at (scripts/galleries.sh).
#include "GalleryShots.h"
#include "MyMeetingsTest.h"

#include "features/meetings/MeetingOptionsMenu.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace meetingstest {
namespace {

using app::MyMeetingsScreen;
using testsupport::waitUntil;
using View = MyMeetingsScreen::View;

// Rendered for looking at: the list, its menu, the empty and the error view.
TEST_F(MyMeetings, Gallery) {
  if (testsupport::galleryDir().isEmpty()) GTEST_SKIP() << "VANTREL_GALLERY_DIR not set";
  // The events are placed around the fixture's clock, so the live one always began ten minutes ago
  // and ends in twenty.
  const QDateTime now = time->clock.now().toLocalTime();
  QJsonArray events{eventJson("evt_live", now.addSecs(-600), now.addSecs(1200)),
                    eventJson("evt_later", now.addSecs(3600), now.addSecs(5400)),
                    eventJson("evt_tomorrow", now.addDays(1), now.addDays(1).addSecs(1800)),
                    eventJson("evt_ended", now.addSecs(-7200), now.addSecs(-3600))};
  // Start and end are equal, which gives a row with a single time, and the long name shows how a
  // title that hardly fits is drawn.
  QJsonObject longer = eventJson("evt_far", now.addDays(3), now.addDays(3));
  longer["name"] = "Quarterly planning with the whole product and design group, all regions";
  events.append(longer);
  setFocusEvents(events);
  MyMeetingsScreen* screen = open();
  ASSERT_TRUE(waitUntil([&] { return screen->view() == View::list; }));
  // Captures the screen variable by reference, so the same function also serves the screens opened
  // later for the empty and error shots.
  const auto fill = [&] { screen->setGeometry(window->rect()); };
  testsupport::saveGalleryShots(*window, "my_meetings-list", 700, fill);
  testsupport::saveGalleryShots(*window, "my_meetings-menu", 700, [&] {
    fill();
    // Removes the menu of an earlier run of this step, so that menus do not pile up in the
    // picture.
    for (auto* m : window->findChildren<app::MeetingOptionsMenu*>()) delete m;
    screen->showMeetingOptions(QPoint(window->width() - 50, 120), screen->events().first());
    time->clock.advance(std::chrono::milliseconds(300));  // the opening animation
  });
  // The menus are looked up under the window, so they are removed separately from the screen.
  for (auto* m : window->findChildren<app::MeetingOptionsMenu*>()) delete m;
  delete screen;

  setFocusAnswer(QJsonObject{});
  screen = open();
  ASSERT_TRUE(waitUntil([&] { return screen->view() == View::empty; }));
  testsupport::saveGalleryShots(*window, "my_meetings-empty", 700, fill);
  delete screen;

  // The fault is scripted before the screen opens, because its first load has to be the one that
  // fails.
  service().scriptFault(slowFocus(500));
  screen = open();
  ASSERT_TRUE(waitUntil([&] { return screen->view() == View::error; }));
  testsupport::saveGalleryShots(*window, "my_meetings-error", 700, fill);
}

}  // namespace
}  // namespace meetingstest
