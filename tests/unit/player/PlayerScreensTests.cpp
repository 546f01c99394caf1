// Every form of the player and the player area, in both themes. With
// VANTREL_SCREENSHOT_DIR set the pictures are saved there to be looked at.
#include "PlayerTest.h"

#include "features/player/MediaPlayer.h"
#include "features/player/QtPlayerHost.h"
#include "features/player/VideoForm.h"
#include "features/player/VideoPlayerManager.h"
#include "features/player/VideoPlayerWidget.h"
#include "widgets/ThemeController.h"

#include <QDir>
#include <QLinearGradient>
#include <QPainter>

namespace playertest {
namespace {

using app::MediaPlayer;

// The gradient and the white text make the frame easy to tell from an empty black area. Its 640 by
// 360 matches the size the video case passes to finishInit().
QImage testPicture() {
  QImage img(640, 360, QImage::Format_RGB32);
  QPainter p(&img);
  QLinearGradient g(0, 0, 640, 360);
  g.setColorAt(0, QColor(30, 90, 160));
  g.setColorAt(1, QColor(200, 120, 40));
  p.fillRect(img.rect(), g);
  p.setPen(Qt::white);
  QFont f;
  f.setPixelSize(48);
  p.setFont(f);
  p.drawText(img.rect(), Qt::AlignCenter, QStringLiteral("picture"));
  return img;
}

// How many pixels are far from the background colour: something is drawn.
int drawnPixels(const QImage& img, QColor background) {
  // Every second pixel of every second row is sampled, so the result is about a quarter of the
  // real number: a 768 by 432 picture has 82944 samples.
  int n = 0;
  for (int y = 0; y < img.height(); y += 2)
    for (int x = 0; x < img.width(); x += 2) {
      const QColor c = img.pixelColor(x, y);
      // The three channel differences are summed. Against black, (20, 20, 20) gives 60 and is not
      // counted, while (30, 90, 160) gives 280 and is.
      n += qAbs(c.red() - background.red()) + qAbs(c.green() - background.green()) +
                   qAbs(c.blue() - background.blue()) > 60
               ? 1
               : 0;
    }
  return n;
}

class PlayerScreensTest : public PlayerTest {
 protected:
  // The picture is kept in shots even when no directory is set, so the checks on shots.back() work
  // in an ordinary run.
  void save(QWidget* w, const QString& name) {
    const QImage shot = w->grab().toImage();
    shots.push_back(shot);
    const QString dir = qEnvironmentVariable("VANTREL_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
      QDir().mkpath(dir);
      shot.save(QDir(dir).filePath(name + ".png"));
    }
  }
  std::vector<QImage> shots;
};

// Two themes at two widths make four passes of eight pictures each, 32 in all. The checks mostly
// guard against an empty picture; the look itself is left to the eye. Each form has its own scope,
// so its player is gone before the next is made and before the window goes.
TEST_F(PlayerScreensTest, EveryFormInBothThemes) {
  for (auto brightness : {app::Theme::Brightness::light, app::Theme::Brightness::dark}) {
    app::ThemeController::instance().setBrightness(brightness, false);
    const QString theme = brightness == app::Theme::Brightness::light ? "light" : "dark";
    // Read after the theme is set, or it would be the previous theme's colour and drawnPixels()
    // would compare against the wrong one.
    const QColor background = app::ThemeController::current().colors.windowBackground;
    for (int width : {768, 1200}) {
      QWidget window;
      window.resize(width, 700);
      window.setAutoFillBackground(true);
      QPalette pal = window.palette();
      pal.setColor(QPalette::Window, background);
      window.setPalette(pal);
      window.show();
      // A 16:9 height: about 432 for 768 and 675 for 1200, both within the window's 700.
      const int h = int(width / (16.0 / 9.0));
      const QString suffix = QStringLiteral("%1-%2").arg(theme).arg(width);

      // Video with controls and a caption.
      {
        MediaPlayer player(params("http://h/v.mp4"), nullptr, &window);
        player.setGeometry(0, 0, width, h);
        player.show();
        auto* c = factory.lastController();
        // Set before report(), whose changed() is what tells the player to look again;
        // finishInit() emits none.
        c->frame = testPicture();
        c->finishInit(std::nullopt, 754000, QSize(640, 360));
        c->report([](auto& v) {
          // 125400 ms is 125.4 s, where the word "quarterly" below begins, so the caption is
          // caught in mid-sentence. The buffered end lies between the position and the duration of
          // 754000 ms.
          v.positionMs = 125400;
          v.bufferedEndMs = 300000;
        });
        player.state().setCaptionWordsSource([] {
          return QList<app::Word>{{"So", 125.0, 125.2}, {"the", 125.25, 125.35}, {"quarterly", 125.4, 125.9},
                                  {"numbers", 126.0, 126.5}, {"look", 126.6, 126.9}, {"good", 127.0, 127.3}};
        });
        // The word source has to be in place by now, since the slices are made from its words.
        player.state().generateCaptionSlices();
        player.state().toggleCaptions();
        player.state().pointerEntered();
        drain();
        save(&player, "video-" + suffix);
        // Measured against black, so an area left black fails. Both end colours of the gradient
        // are at least 280 away from it.
        EXPECT_GT(drawnPixels(shots.back(), Qt::black), 1000) << "picture and controls";
      }
      // Audio (mini) form.
      {
        MediaPlayer player(params("http://h/r/Team%20Sync.m4a"), nullptr, &window);
        player.setGeometry(0, 0, width, 122);
        player.show();
        auto* a = factory.lastAudioPlayer();
        a->finishLoad();
        // Duration and position come only from these reports, as the fake has no clock: 31:28
        // long, at 6:52.
        a->reportDuration(1888000);
        a->reportPosition(412000);
        drain();
        save(&player, "mini-" + suffix);
      }
      // Audio form (expanded by the owner).
      {
        auto p = params("http://h/r/Team%20Sync.m4a");
        MediaPlayer player(p, nullptr, &window);
        player.setGeometry(0, 0, width, 260);
        player.show();
        factory.lastAudioPlayer()->finishLoad();
        factory.lastAudioPlayer()->reportDuration(1888000);
        factory.lastAudioPlayer()->reportPosition(700000);
        drain();
        // A recording like this starts in the mini form, so the owner's flag goes to true and then
        // back to false, giving setParams() a change to act on.
        p.isCollapsed = true;
        player.setParams(p);
        p.isCollapsed = false;
        player.setParams(p);
        drain();
        // Stops here if another form is showing, so that no wrong picture is saved under the audio
        // name.
        ASSERT_EQ(player.currentForm()->objectName(), "audioForm");
        save(&player, "audio-" + suffix);
      }
      // Both error layouts (the longest plain one: players stuck) and the unsupported form.
      for (const auto& [name, error] : std::vector<std::pair<QString, QString>>{
               {"error-connection", "SocketException: Connection reset by peer"},
               {"error-plain", "invalid media"},
               {"error-stuck", app::QtPlayerHost::refusedError()}}) {
        auto p = params("http://h/v.mp4");
        p.onRetry = [] {};
        MediaPlayer player(p, nullptr, &window);
        player.setGeometry(0, 0, width, h);
        player.show();
        // The load is answered with the error text itself, and that text is all that differs
        // between the three cases.
        factory.lastController()->finishInit(error);
        drain();
        save(&player, name + "-" + suffix);
        // The limit is lower than for the video because most of an error form is plain background,
        // here the theme's own.
        EXPECT_GT(drawnPixels(shots.back(), background), 100);
      }
      {
        auto p = params("http://h/v.mp4");
        // The flag alone brings up this form: the controller's load is left unanswered.
        p.hasExternalError = true;
        MediaPlayer player(p, nullptr, &window);
        player.setGeometry(0, 0, width, h);
        player.show();
        drain();
        save(&player, "unsupported-" + suffix);
      }
      // The player area's inline connection error.
      {
        // The manager is given no recording to load; the error comes from the inputs alone. It is
        // declared before the area, which uses it and so must be destroyed first.
        app::VideoPlayerManager manager({}, {});
        app::VideoPlayerWidget area(manager, nullptr, nullptr, &window);
        app::VideoPlayerInputs in;
        in.url = "http://h/v.mp4";
        in.availableWidth = width;
        in.availableHeight = 700;
        in.hasConnectionError = true;
        area.setInputs(in);
        area.show();
        drain();
        save(&area, "area-connection-" + suffix);
      }
    }
  }
  // The theme controller is shared by the whole program, and the last pass left it dark for
  // whatever test runs next.
  app::ThemeController::instance().setBrightness(app::Theme::Brightness::light, false);
}

}  // namespace
}  // namespace playertest
