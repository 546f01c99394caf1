/*
 * Turns the state of a MediaPlayerState, which it refers to but does not own, into child widgets
 * placed by hand and a painted progress line. refresh() copies the state's values into the
 * children and then places them, while paintEvent() reads the played fraction directly. Input goes
 * the other way: the buttons, a click on the preview and a drag on the line call the state's
 * operations or the owner's close callback, and the outcome shows at the next refresh(). The
 * constructor ends with refresh(), so a child used there has to be created before that call.
 */
#include "features/player/MiniForm.h"

#include "features/player/MediaPlayerState.h"
#include "features/player/PlayerButton.h"
#include "features/player/PlayerFormKit.h"
#include "widgets/ErrorHandlingNetworkImage.h"
#include "widgets/ProgressRing.h"
#include "widgets/ThemeController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

namespace app {
namespace {
// The progress line takes the lowest 14 pixels and the time row the 16 above it, so the buttons
// are centred in the remaining height() - 30.
constexpr int kLineHeight = 14;
constexpr int kTimeRow = 16;
}  // namespace

// The preview: live video while playing, else the poster, else a grey tile.
class MiniForm::Preview : public QWidget {
 public:
  Preview(MediaPlayerState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setObjectName(QStringLiteral("miniPreview"));
    setCursor(Qt::PointingHandCursor);
    poster_ = new ErrorHandlingNetworkImage(QString(), this);
    poster_->setFit(ErrorHandlingNetworkImage::Fit::cover);
    poster_->setShowDefaultPlaceholder(false);
    // Clicks have to fall through the poster to the preview beneath, whose release handler toggles
    // the collapse.
    poster_->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  bool showsLive() const {
    VideoController* c = state_.videoController();
    return c && c->value().initialized && state_.isPlaying();
  }
  void refresh() {
    // The state may switch controllers while this form lives, so the frame connection follows the
    // current one. It is remade only on a change, otherwise repeated refreshes would stack up
    // connections.
    if (watched_ != state_.videoController()) {
      disconnect(frames_);
      watched_ = state_.videoController();
      if (watched_) frames_ = connect(watched_, &VideoController::frameChanged, this, [this] {
        if (showsLive()) update();
      });
    }
    const QString thumb = state_.params().thumbUrl;
    // The poster is a child and so covers whatever paintEvent() draws; it has to be hidden for
    // live frames to be seen.
    poster_->setVisible(!showsLive() && !thumb.isEmpty());
    if (poster_->imageUrl() != thumb) poster_->setImageUrl(thumb);
    poster_->setGeometry(0, 0, kPreviewHeight, kPreviewHeight);
    poster_->setBoxSize(kPreviewHeight, kPreviewHeight);
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    if (showsLive()) {
      const QImage frame = state_.videoController()->currentFrame();
      if (!frame.isNull()) {
        // The frame is stretched to the whole widget; its proportions hold because refresh()
        // derives the widget's width from the picture size, except where previewWidth() clamps the
        // ratio.
        p.drawImage(QRectF(rect()), frame);
        return;
      }
    }
    if (state_.params().thumbUrl.isEmpty()) p.fillRect(rect(), QColor(128, 128, 128));
  }
  void mouseReleaseEvent(QMouseEvent*) override { state_.toggleCollapsed(); }
  // Accepting keeps the press from travelling up to the form beneath.
  void mousePressEvent(QMouseEvent* e) override { e->accept(); }

 private:
  MediaPlayerState& state_;
  ErrorHandlingNetworkImage* poster_;
  QPointer<VideoController> watched_;
  QMetaObject::Connection frames_;
};

MiniForm::MiniForm(MediaPlayerState& state, QWidget* parent) : QWidget(parent), state_(state) {
  setObjectName(QStringLiteral("miniForm"));
  closeButton_ = new PlayerButton(QStringLiteral("closeButton"), PlayerIcon::back, 32, [this] {
    callOwner(state_.params().onClose);
  }, this);
  closeSpace_ = new QWidget(this);
  closeSpace_->setFixedSize(32, 32);
  backButton_ = new PlayerButton(QStringLiteral("skipBackButton"), PlayerIcon::replay10, 36,
                                 [this] { state_.skipBackward(); }, this);
  playButton_ = new PlayerButton(QStringLiteral("playButton"), PlayerIcon::play, 40,
                                 [this] { state_.togglePlayPause(); }, this);
  spinner_ = new ProgressRing(22, 2.5, this);
  spinner_->setObjectName(QStringLiteral("playSpinner"));
  spinner_->setFixedSize(40, 40);
  forwardButton_ = new PlayerButton(QStringLiteral("skipForwardButton"), PlayerIcon::forward10, 36,
                                    [this] { state_.skipForward(); }, this);
  preview_ = new Preview(state_, this);
  position_ = playerkit::label(QStringLiteral("positionLabel"), 11, QFont::Medium, this);
  duration_ = playerkit::label(QStringLiteral("durationLabel"), 11, QFont::Medium, this);
  duration_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  refresh();
}

double MiniForm::previewWidth(std::optional<QSize> size) {
  // The height is tested before the division below. A 1920 × 1080 picture gives 40 × 1.78 = 71.1,
  // which refresh() rounds to 71; 1080 × 1920 gives 22.5, rounded to 23; a 4:1 picture is held at
  // 80.
  if (!size || size->height() <= 0) return kPreviewHeight;
  return kPreviewHeight * qBound(0.5, double(size->width()) / size->height(), 2.0);
}

std::optional<QSize> MiniForm::knownPictureSize() const {
  VideoController* c = state_.videoController();
  // The controller's size counts only once it is initialized; until then the preview stays a
  // 40-pixel square.
  if (!c || state_.isDisposed() || !c->value().initialized || c->value().size.height() <= 0) return std::nullopt;
  return c->value().size;
}

QRect MiniForm::progressLineRect() const { return QRect(0, height() - kLineHeight, width(), kLineHeight); }

void MiniForm::refresh() {
  const Theme& theme = ThemeController::current();
  const auto& params = state_.params();
  // The close button is absent only in a desktop layout that does not ask for close controls.
  const bool closeShown = !params.isDesktopLayout || params.showCloseControls;
  closeButton_->setVisible(closeShown);
  closeSpace_->setVisible(!closeShown);
  closeButton_->setIcon(params.isDesktopLayout ? PlayerIcon::close : PlayerIcon::back);
  for (PlayerButton* b : {closeButton_, backButton_, playButton_, forwardButton_}) b->setColor(theme.colors.text);
  const bool loading = state_.isInitialLoading();
  spinner_->setColor(theme.colors.primary);
  // The spinner and the play button occupy the same 40-pixel spot, so exactly one of them is
  // visible.
  spinner_->setVisible(loading);
  playButton_->setVisible(!loading);
  playButton_->setIcon(state_.isPlaying() ? PlayerIcon::pause : PlayerIcon::play);
  preview_->setVisible(!state_.openFileIsAudio());
  // This has to precede the placement below, which works out the preview's left edge from its
  // width.
  preview_->setFixedSize(int(previewWidth(knownPictureSize()) + 0.5), kPreviewHeight);
  preview_->refresh();
  position_->setText(MediaPlayerState::formatDuration(state_.positionMs()));
  playerkit::tint(position_, theme.colors.text, 0.8);
  duration_->setText(playerkit::durationText(state_.durationMs()));
  playerkit::tint(duration_, theme.colors.text, playerkit::durationKnown(state_.durationMs()) ? 0.8 : 0.4);
  // A new preview width moves its left edge without the form itself being resized, so the
  // placement is run by hand. The handler ignores its argument, which is why null will do.
  resizeEvent(nullptr);
  update();
}

void MiniForm::resizeEvent(QResizeEvent*) {
  const int top = 0;
  // The lower bound of 0 covers a form shorter than the 30 pixels of the bottom rows. With a
  // height of 94 the main area is 64 and its middle is at 32; the moves below subtract half of
  // each button's size from that.
  const int mainHeight = qMax(0, height() - kLineHeight - kTimeRow - top);
  const int cy = top + mainHeight / 2;
  closeButton_->move(12, cy - 16);
  closeSpace_->move(12, cy - 16);
  const int centreWidth = 36 + 12 + 40 + 12 + 36;
  // In a form 400 wide the group of 136 starts at 132, which puts play at 180 and forward at 232,
  // leaving 132 free on the right as well.
  int x = (width() - centreWidth) / 2;
  backButton_->move(x, cy - 18);
  x += 36 + 12;
  playButton_->move(x, cy - 20);
  spinner_->move(x, cy - 20);
  x += 40 + 12;
  forwardButton_->move(x, cy - 18);
  preview_->move(width() - 12 - preview_->width(), cy - kPreviewHeight / 2);
  const int ty = height() - kLineHeight - kTimeRow;
  position_->setGeometry(12, ty, 80, kTimeRow);
  duration_->setGeometry(width() - 92, ty, 80, kTimeRow);
}

void MiniForm::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const Theme& theme = ThemeController::current();
  const QRect line = progressLineRect();
  // The drawn track is 3 pixels thick in the middle of the 14-pixel strip, so the area that takes
  // the mouse is taller than what is seen.
  const double y = line.center().y();
  QColor track = theme.colors.text;
  track.setAlphaF(0.15);
  p.setPen(Qt::NoPen);
  p.setBrush(track);
  p.drawRect(QRectF(0, y - 1.5, width(), 3));
  const double played = state_.playedFraction() * width();
  p.setBrush(theme.colors.primary);
  p.drawRect(QRectF(0, y - 1.5, played, 3));
  // At either end of the track half of the knob lies outside the form and is clipped.
  p.drawEllipse(QPointF(played, y), 5, 5);
}

void MiniForm::seekAt(double x) {
  // An existing audio player decides alone: while its duration is unknown nothing is sought, even
  // if a controller has one. Either way the result goes to seekAudio().
  const std::optional<qint64> duration =
      state_.audioPlayer() ? state_.audioDuration()
      : state_.videoController() ? std::optional<qint64>(state_.videoController()->value().durationMs)
                                 : std::nullopt;
  if (!duration) return;
  // With a width of 400 and a duration of 120000 ms, x = 300 gives 0.75 and so 90000 ms. A drag
  // beyond the form's edges stays at the start or the end.
  const double fraction = width() > 0 ? qBound(0.0, x / width(), 1.0) : 0.0;
  state_.seekAudio(qint64(double(*duration) * fraction));
}

void MiniForm::mousePressEvent(QMouseEvent* event) {
  if (progressLineRect().contains(event->position().toPoint())) {
    // The press only arms the seek. Moves then seek continuously and the release seeks once more,
    // so a plain click takes effect on release.
    seeking_ = true;
    event->accept();
    return;
  }
  event->ignore();
}

void MiniForm::mouseMoveEvent(QMouseEvent* event) {
  if (seeking_) {
    seekAt(event->position().x());
    return;
  }
  event->ignore();
}

void MiniForm::mouseReleaseEvent(QMouseEvent* event) {
  if (seeking_) {
    seeking_ = false;
    seekAt(event->position().x());
    return;
  }
  event->ignore();
}

}  // namespace app
