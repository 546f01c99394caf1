// Pictures of the panels and controls as a user sees them, with the few
// pixels that must be right checked. Set VANTREL_HUD_SHOTS to a folder to
// keep the pictures for looking at.
#include "runner/hud/CalendarEventHUD.h"
#include "runner/hud/CalendarEventHUDView.h"
#include "runner/hud/DictationHUDView.h"
#include "runner/support/RunnerSettings.h"
#include "runner/hud/HUDActionButton.h"
#include "runner/hud/HUDControlButton.h"
#include "runner/hud/HUDFloatingPanel.h"
#include "runner/hud/HUDMenuButton.h"
#include "runner/hud/HUDStopButton.h"
#include "runner/hud/HUDStyle.h"
#include "runner/hud/RecordingHUDView.h"
#include "timing/VirtualClock.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QMenu>
#include <QPainter>

namespace {

using namespace std::chrono_literals;

// On a mid-grey desk, as a translucent panel shows over a window.
QImage onDesk(QWidget& widget, QColor colour = QColor(128, 128, 128)) {
  const QPixmap picture = widget.grab();
  QImage desk(picture.size() * picture.devicePixelRatio(), QImage::Format_RGB32);
  // The format has no alpha, so filling first and drawing over it yields the blended colours a
  // viewer would see, and a fully transparent pixel keeps the exact desk colour.
  desk.fill(colour);
  QPainter p(&desk);
  p.drawPixmap(0, 0, picture);
  return desk;
}

void keep(const QImage& image, const QString& name) {
  const QString dir = qEnvironmentVariable("VANTREL_HUD_SHOTS");
  // Without the variable nothing is written; the pixel checks don't depend on the saved pictures.
  if (dir.isEmpty()) return;
  QDir().mkpath(dir);
  image.save(QDir(dir).filePath(name + QStringLiteral(".png")));
}

// Puts a virtual clock in place for the whole process, so fades move only when a test advances it
// and a picture is the same on each run. The destructor takes it out again before the clock member
// dies, or later users would hold a dangling pointer.
class HUDScreenshotTest : public ::testing::Test {
 public:
  timing::VirtualClock clock;
  HUDScreenshotTest() { timing::Clock::setCurrent(&clock); }
  ~HUDScreenshotTest() override { timing::Clock::setCurrent(nullptr); }
};

TEST_F(HUDScreenshotTest, DictationPanelStates) {
  const struct {
    const char* name;
    double elapsed;
    bool processing;
    QStringList lines;
  } states[] = {
      {"dictation-clock", 7, false, {}},
      {"dictation-one-line", 12, false, {QStringLiteral("the quick brown fox jumps")}},
      {"dictation-three-lines", 75, false,
       {QStringLiteral("the quick brown fox jumps"), QStringLiteral("over the lazy dog and"),
        QStringLiteral("keeps running far away and a line that does not fit")}},
      {"dictation-processing", 75, true, {QStringLiteral("one"), QStringLiteral("two")}},
  };
  for (const auto& s : states) {
    runner::HUDFloatingPanel panel;
    auto* content = new runner::DictationHUDView;
    panel.setContent(content);
    const runner::DictationHUDView& view = *content;
    content->setState(s.elapsed, s.processing, s.lines);
    // The height depends on the number of lines, so the panel is sized from the state it is about
    // to show, before the picture is taken.
    panel.resize(runner::DictationHUDView::panelSize(int(s.lines.size())).toSize());
    const QImage shot = onDesk(panel);
    keep(shot, QString::fromLatin1(s.name));
    const QRect card = view.cardRect().toRect();
    // 60 right and 4 down from the card's corner is bare card, clear of its text and controls.
    EXPECT_LT(qGray(shot.pixel(card.left() + 60, card.top() + 4)), 60) << s.name << ": a dark card";
    // Compared exactly: any tint in the transparent margin would fail here.
    EXPECT_EQ(shot.pixel(1, 1), QColor(128, 128, 128).rgb()) << s.name << ": the margin lets the desk through";
    if (!s.processing) {
      const QPoint stop = view.stopButton().geometry().center();
      // Eleven pixels below the centre lies on the red ring, outside the white square sampled at
      // the centre itself. While processing, these samples are skipped.
      const QColor ring = shot.pixel(stop + QPoint(0, 11));
      EXPECT_GT(ring.red(), 200) << s.name;
      EXPECT_LT(ring.green(), 100) << s.name;
      EXPECT_EQ(QColor(shot.pixel(stop)).lightness(), 255) << s.name << ": the white square";
    }
  }
}

TEST_F(HUDScreenshotTest, RecordingPanelStates) {
  const struct {
    const char* name;
    bool processing, hovered;
    runner::HUDUploadState upload;
  } states[] = {
      {"recording-clock", false, false, runner::HUDUploadState::idle()},
      {"recording-clock-hover", false, true, runner::HUDUploadState::idle()},
      {"recording-processing", true, false, runner::HUDUploadState::idle()},
      {"recording-uploading-no-figure", true, false, runner::HUDUploadState::uploading()},
      {"recording-uploading", true, false, runner::HUDUploadState::uploading(0.4567)},
      {"recording-mixdown", true, false, runner::HUDUploadState::finishing(0.62)},
      {"recording-completed-plain", false, false, runner::HUDUploadState::completed()},
      {"recording-completed", false, true, runner::HUDUploadState::completed()},
      {"recording-failed", false, false, runner::HUDUploadState::failed(QStringLiteral("The server answered 503 Service Unavailable"))},
  };
  for (const auto& s : states) {
    runner::HUDFloatingPanel panel;
    auto* view = new runner::RecordingHUDView;
    panel.setContent(view);
    panel.resize(200, 70);
    // 65 s is a time that fills both minutes and seconds on the clock.
    view->setState(65, s.processing, s.upload);
    if (s.hovered) {
      view->setHovering(true);
      // Covers the whole fade of the controls, so the picture shows them at full opacity.
      clock.advance(150ms);
    }
    const QImage shot = onDesk(panel);
    keep(shot, QString::fromLatin1(s.name));
    // Over a light and a dark window behind it.
    keep(onDesk(panel, QColor(242, 242, 242)), QString::fromLatin1(s.name) + QStringLiteral("-over-light"));
    keep(onDesk(panel, QColor(24, 24, 28)), QString::fromLatin1(s.name) + QStringLiteral("-over-dark"));
    EXPECT_LT(qGray(shot.pixel(100, 14)), 60) << s.name << ": a dark card";
    if (s.upload.kind == runner::HUDUploadState::Kind::completed) {
      // One check mark, on the right: nothing green left of it.
      const QRect stop = view->stopButton().geometry();
      int green = 0;
      for (int x = 10; x < stop.left() - 2; ++x) {
        for (int y = 10; y < 60; ++y) {
          const QColor c = shot.pixel(x, y);
          // All three limits are needed: white text also has green above 150, but its red of 255
          // rules it out.
          if (c.green() > 150 && c.red() < 120 && c.blue() < 150) ++green;
        }
      }
      EXPECT_EQ(green, 0) << s.name << ": a second mark";
    }
    if (s.upload.kind == runner::HUDUploadState::Kind::uploading && s.upload.progress) {
      // The ring's arc starts at the top.
      const QRect stop = view->stopButton().geometry();
      // Just right of the top, where an arc running clockwise from twelve o'clock has begun.
      // 0.4567 of a turn is about 164 degrees, so an arc starting at three o'clock would end
      // before reaching this point.
      const QColor top = shot.pixel(stop.center().x() + 2, stop.top() + 3);
      EXPECT_GT(top.blue(), 180) << s.name;
    }
  }
}

TEST_F(HUDScreenshotTest, CalendarPanelHoveredOrNotAndItsMenu) {
  runner::RunnerSettings settings;
  runner::CalendarEventHUD hud(settings);
  hud.show("e1", "Quarterly planning with the design and platform teams", "10:00 AM - 11:00 AM", "https://x.test",
           QStringLiteral("zoom"));
  // Lets the show finish its fade before the first picture.
  clock.advance(200ms);
  const QImage plain = onDesk(hud.panel());
  keep(plain, "calendar");
  hud.view().setHovering(true);
  const QImage hovered = onDesk(hud.panel());
  keep(hovered, "calendar-hover");
  EXPECT_LT(qGray(plain.pixel(200, 100)), 60) << "a dark card";
  // The join buttons appear under the pointer only.
  const QPoint record = hud.view().recordAudioButton().geometry().center();
  // The same point in both pictures: only the hover differs, so a difference means that the button
  // came into view.
  EXPECT_NE(plain.pixel(record), hovered.pixel(record));
  hud.view().menuButton().click();
  ASSERT_NE(hud.view().menuButton().openMenu(), nullptr);
  keep(hud.view().menuButton().openMenu()->grab().toImage(), "calendar-menu");
  // The menu is a popup of its own and is closed before the panel goes out of scope.
  hud.view().menuButton().openMenu()->close();
}

TEST_F(HUDScreenshotTest, ControlsWithAndWithoutHover) {
  runner::HUDActionButton action(QStringLiteral("Join & Record"));
  runner::HUDMenuButton menu([](QMenu&) {});
  runner::HUDControlButton close(runner::HUDControlButton::ButtonType::close, 20);
  runner::HUDControlButton minimise(runner::HUDControlButton::ButtonType::minimize, 20);
  runner::HUDStopButton stop(28);
  // The controls live on the stack and outlast the cards made in the loop.
  const std::vector<std::pair<const char*, runner::HUDButtonBase*>> controls = {
      {"action", &action}, {"menu", &menu}, {"close", &close}, {"minimize", &minimise}, {"stop", &stop}};
  for (const auto& [name, control] : controls) {
    // On a panel's dark card.
    QWidget card;
    card.setAutoFillBackground(true);
    QPalette palette = card.palette();
    palette.setColor(QPalette::Window, runner::HUDStyle::materialFill().toRgb());
    card.setPalette(palette);
    control->setParent(&card);
    control->move(8, 8);
    // Leaves 8 pixels of card on all sides, matching the move to (8, 8).
    card.resize(control->size() + QSize(16, 16));
    const QImage normal = onDesk(card);
    control->setHovering(true);
    clock.advance(100ms);
    const QImage hovered = onDesk(card);
    // Must happen before card ends its scope: a parent widget deletes its children, and this one
    // is a local variable.
    control->setParent(nullptr);
    keep(normal, QStringLiteral("control-%1").arg(QLatin1String(name)));
    keep(hovered, QStringLiteral("control-%1-hover").arg(QLatin1String(name)));
    // Sampled off the icon: the fill itself changes.
    const QPoint fill(8 + control->width() / 2, 8 + 3);
    EXPECT_NE(normal.pixel(fill), hovered.pixel(fill)) << name;
  }
}

}  // namespace
