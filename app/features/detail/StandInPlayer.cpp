/*
 * Stands in for a real player by keeping its flags and signalling changes without playing media.
 * Loading a video URL reports twice: at once without a controller, then from a timer with one,
 * after which the ready callback runs. An audio URL reports once, collapses the player and never
 * gets a controller. The view keeps the last props it was given and paints from them a failure
 * text, a collapsed bar or a dark video area, with its two buttons shown as those props allow.
 */
#include "features/detail/StandInPlayer.h"

#include "utils/Clock.h"
#include "widgets/Glyph.h"
#include "widgets/IconButton.h"
#include "widgets/ThemeController.h"

#include <QPainter>
#include <QPushButton>
#include <QUrl>

namespace app {

StandInPlayer::StandInPlayer(Callbacks callbacks, QObject* parent) : DetailPlayer(parent), callbacks_(std::move(callbacks)) {}

// Judges by the ending of the URL's path alone. The query is dropped and case ignored, so
// "clips/Talk.MP3?v=2" is tested as "clips/talk.mp3" and counts as audio.
bool StandInPlayer::isAudioUrl(const QString& url) {
  const QString path = QUrl(url).path().toLower();
  for (const char* ext : {".mp3", ".m4a", ".wav", ".aac"}) {
    if (path.endsWith(QLatin1String(ext))) return true;
  }
  return false;
}

void StandInPlayer::initializeController(const QString& url, const QString&) {
  // A timer still pending from an earlier URL must be cancelled first, or it would report a
  // controller for the wrong media.
  ready_.cancel();
  url_ = url;
  positionMs_ = 0;
  controller_ = false;
  audioOnly_ = isAudioUrl(url);
  if (audioOnly_) collapsed_ = true;
  emit changed();
  if (audioOnly_) return;
  // A controller is ready a moment later, as a real one is after loading.
  ready_ = Clock::current().singleShot(std::chrono::milliseconds(0), [this] {
    controller_ = true;
    emit changed();
    // Runs after the flag is set and changed() is sent, so the callback already finds
    // hasVideoController() true and may seek.
    if (callbacks_.onControllerReady) callbacks_.onControllerReady();
  });
}

void StandInPlayer::setPlayerCollapsed(bool collapsed) {
  // Audio has no picture to expand, so a request to open it up is ignored and sends no changed().
  if (audioOnly_ && !collapsed) return;
  collapsed_ = collapsed;
  emit changed();
}

QCoro::Task<> StandInPlayer::seekTo(qint64 positionMs) {
  // A seek before the controller is ready is dropped, not remembered for later.
  if (controller_) positionMs_ = positionMs;
  co_return;
}

void StandInPlayer::dispose() {
  // Stops the pending timer so that it cannot set the controller flag again after disposal.
  ready_.cancel();
  controller_ = false;
}

StandInPlayerView::StandInPlayerView(QWidget* parent) : DetailPlayerView(parent) {
  setObjectName(QStringLiteral("detailPlayerView"));
  retry_ = new QPushButton(QStringLiteral("Try Again"), this);
  retry_->setObjectName(QStringLiteral("playerRetryButton"));
  retry_->hide();
  connect(retry_, &QPushButton::clicked, this, [this] {
    // Reads props_ at the click, so one connection made here serves whatever handler the latest
    // setProps brought.
    if (props_.onRetry) props_.onRetry();
  });
  // Outside the desktop layout the player carries the way back.
  close_ = new IconButton(Glyph::chevronLeft, QStringLiteral("Back"), [this] {
    if (props_.onClose) props_.onClose();
  }, this);
  close_->setObjectName(QStringLiteral("playerCloseButton"));
  close_->move(8, 8);
  close_->hide();
}

void StandInPlayerView::setProps(const DetailPlayerViewProps& props) {
  props_ = props;
  // A button without a handler stays hidden, even when the state would call for it.
  retry_->setVisible(props_.failed && props_.onRetry);
  close_->setVisible(!props_.desktopLayout && props_.onClose);
  // The size must be settled before the move, which centres by the button's width: in a view 400
  // wide, a 100 wide button starts at x = 150.
  retry_->adjustSize();
  retry_->move((width() - retry_->width()) / 2, height() / 2 + 12);
  update();
}

void StandInPlayerView::paintEvent(QPaintEvent*) {
  const Theme& theme = ThemeController::current();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const bool band = props_.collapsed || props_.audio;
  p.fillRect(rect(), band ? Theme::mix(theme.colors.windowBackground, theme.colors.text, 0.06) : QColor(0x11, 0x11, 0x11));
  const QColor ink = band ? theme.colors.text : QColor(Qt::white);
  p.setPen(Theme::faded(ink, 0.8));
  p.setFont(Theme::font(13, QFont::Medium));
  if (props_.failed) {
    // Taking 24 off the bottom lifts the text's centre by 12, while the retry button starts 12
    // below the middle. In a view 200 high the text centres on 88 and the button begins at 112.
    p.drawText(rect().adjusted(16, 0, -16, -24), Qt::AlignCenter, QStringLiteral("This recording could not be loaded."));
    return;
  }
  const Glyph glyph = props_.audio ? Glyph::audio : Glyph::playCircle;
  if (band) {
    const QRectF icon(16, 0, 24, height());
    paintGlyph(p, glyph, icon, 20, Theme::faded(ink, 0.7));
    // The text starts at 52, right of the icon that ends at 40, and stops 16 before the edge. The
    // elision width must match these insets: 52 + 16 = 68.
    p.drawText(rect().adjusted(52, 0, -16, 0), Qt::AlignVCenter | Qt::AlignLeft,
               p.fontMetrics().elidedText(props_.title, Qt::ElideRight, width() - 68));
    return;
  }
  paintGlyph(p, glyph, QRectF(rect()).adjusted(0, 0, 0, -24), 48, Theme::faded(ink, 0.6));
  p.drawText(rect().adjusted(16, height() / 2 + 16, -16, 0), Qt::AlignHCenter | Qt::AlignTop,
             QStringLiteral("Playback is not available in this version yet."));
}

}  // namespace app
