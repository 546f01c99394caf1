/*
 * Paints video frames on black and keeps a layer of controls, a caption, a poster and a skip
 * indicator in step with the shared player state. Control flows one way: button clicks and pointer
 * events call into the state, and refresh() reads the state back into the widgets, starts the
 * fades and ends with layoutChildren(). Frames take a shorter path, from the controller's
 * frameChanged() straight to a repaint, without a refresh(). The constructor has to create every
 * child before its closing refresh(), which uses them all.
 */
#include "features/player/VideoForm.h"

#include "features/player/HighlightedCaption.h"
#include "features/player/MediaPlayerState.h"
#include "features/player/PlayerButton.h"
#include "features/player/PlayerFormKit.h"
#include "features/player/PlayerPalette.h"
#include "features/player/SkipIndicator.h"
#include "features/player/VideoProgressBar.h"
#include "widgets/ErrorHandlingNetworkImage.h"
#include "widgets/ProgressRing.h"

#include <QEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace app {
namespace {

// The play button and the spinner share this size and position, so one replaces the other without
// a shift.
constexpr int kCentre = 64;
constexpr int kBarButton = 32;
constexpr int kMargin = 12;
// Equals the row's 32 px buttons plus its 4 px margins above and below. captionRect() uses it too,
// so the caption moves along with a change here.
constexpr int kBottomBarHeight = 40;

// A dark capsule behind the bottom bar's row.
class Capsule : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  // A radius of half the height makes the ends semicircles: 20 px for the 40 px bar.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(PlayerPalette::capsule());
    p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
  }
};

}  // namespace

VideoForm::VideoForm(MediaPlayerState& state, QWidget* parent) : QWidget(parent), state_(state) {
  setObjectName(QStringLiteral("videoForm"));
  // Without tracking, Qt sends moves only while a button is held, and those are the ones
  // mouseMoveEvent() does not report. The controls and the bottom bar need it as well, because
  // they cover the form.
  setMouseTracking(true);
  // Qt no longer clears the background, so paintEvent() must fill the whole rect each time.
  setAttribute(Qt::WA_OpaquePaintEvent);

  poster_ = new ErrorHandlingNetworkImage(QString(), this);
  poster_->setObjectName(QStringLiteral("videoPoster"));
  poster_->setFit(ErrorHandlingNetworkImage::Fit::contain);
  poster_->setShowDefaultPlaceholder(false);
  poster_->setFadeInDuration(0);
  poster_->setAttribute(Qt::WA_TransparentForMouseEvents);

  caption_ = new HighlightedCaption(this);

  controls_ = new QWidget(this);
  controls_->setObjectName(QStringLiteral("videoControls"));
  controls_->setMouseTracking(true);
  // Clicks on the controls' empty parts reach the media player's tap layer.
  controls_->setAttribute(Qt::WA_NoMousePropagation, false);
  fade_ = new QGraphicsOpacityEffect(controls_);
  fade_->setOpacity(1.0);
  fade_->setEnabled(false);
  controls_->setGraphicsEffect(fade_);
  // The starting point agrees with the effect's opacity of 1.0 and with shownControls_ being true,
  // so the first fade begins from fully shown controls.
  fadeAnimation_.setValue(1.0);
  fadeAnimation_.setOnTick([this] {
    const qreal opacity = AnimationController::transform(AnimationController::Curve::easeInOut, fadeAnimation_.value());
    fade_->setOpacity(opacity);
    // Opaque or gone, the controls paint without the effect: through it, a
    // change of one label redraws every control into a pixmap of the form's size.
    fade_->setEnabled(opacity > 0.0 && opacity < 1.0);
    // Runs on each tick, so the controls stay visible during a fade-out and are hidden only once
    // the opacity reaches zero; a fade-in shows them again with its first non-zero value.
    controls_->setVisible(opacity > 0.0);
  });

  playButton_ = new PlayerButton(QStringLiteral("centrePlayButton"), PlayerIcon::play, kCentre,
                                 [this] { state_.togglePlayPause(); }, controls_);
  playButton_->setBacking(PlayerButton::Backing::round);
  // Enter and leave events go to the button, not to the form, so eventFilter() picks them up there
  // for the hover state and the scaling.
  playButton_->installEventFilter(this);
  // Grows the button by up to a tenth: an eased value of 0.5 gives a scale of 1.05, the end value
  // 1.1.
  hoverAnimation_.setOnTick([this] {
    playButton_->setScale(1.0 + 0.1 * AnimationController::transform(AnimationController::Curve::easeOut,
                                                                      hoverAnimation_.value()));
  });
  spinnerBacking_ = new QWidget(controls_);
  spinnerBacking_->setObjectName(QStringLiteral("centreSpinner"));
  spinnerBacking_->setFixedSize(kCentre, kCentre);
  spinnerBacking_->setStyleSheet(QStringLiteral("background: %1; border-radius: %2px;")
                                     .arg(PlayerPalette::capsule().name(QColor::HexArgb))
                                     .arg(kCentre / 2));
  spinner_ = new ProgressRing(28, 3, spinnerBacking_);
  spinner_->setColor(PlayerPalette::overlayText());
  // Centres the 28 px ring in the 64 px backing, at 18 px from the left and top.
  spinner_->move((kCentre - 28) / 2, (kCentre - 28) / 2);

  closeButton_ = new PlayerButton(QStringLiteral("closeButton"), PlayerIcon::back, kBarButton, [this] {
    callOwner(state_.params().onClose);
  }, controls_);
  closeButton_->setBacking(PlayerButton::Backing::capsule);
  collapseButton_ = new PlayerButton(QStringLiteral("collapseButton"), PlayerIcon::chevronDown, kBarButton,
                                     [this] { state_.toggleCollapsed(); }, controls_);
  collapseButton_->setBacking(PlayerButton::Backing::capsule);

  bottomBar_ = new Capsule(controls_);
  bottomBar_->setObjectName(QStringLiteral("bottomBar"));
  bottomBar_->setMouseTracking(true);
  auto* row = new QHBoxLayout(bottomBar_);
  row->setContentsMargins(14, 4, 8, 4);
  row->setSpacing(10);
  positionLabel_ = playerkit::label(QStringLiteral("positionLabel"), 12, QFont::Medium, bottomBar_);
  progress_ = new VideoProgressBar(state_, bottomBar_);
  durationLabel_ = playerkit::label(QStringLiteral("durationLabel"), 12, QFont::Medium, bottomBar_);
  captionsButton_ = new PlayerButton(QStringLiteral("captionsButton"), PlayerIcon::captions, kBarButton, [this] {
    // Slices are made on first use and before the toggle; later clicks find them present and only
    // switch the captions.
    if (state_.captionSlices().isEmpty()) state_.generateCaptionSlices();
    state_.toggleCaptions();
  }, bottomBar_);
  fullScreenButton_ = new PlayerButton(QStringLiteral("fullScreenButton"), PlayerIcon::fullScreenEnter, kBarButton,
                                       [this] { state_.toggleFullScreen(); }, bottomBar_);
  row->addWidget(positionLabel_);
  // The only item with a stretch factor, so the progress bar takes the width the labels and
  // buttons leave.
  row->addWidget(progress_, 1);
  row->addWidget(durationLabel_);
  row->addWidget(captionsButton_);
  row->addWidget(fullScreenButton_);

  skipIndicator_ = new SkipIndicator(this);
  // Stacked once: a raise on every refresh repaints the whole form under the controls.
  caption_->raise();
  controls_->raise();
  skipIndicator_->raise();
  refresh();
}

// A boundary belongs to the zone on its right. In a form 200 wide, x = 50 gives 0, x = 100 gives 1
// and x = 150 gives 2.
int VideoForm::tapZoneAt(double x, double width) {
  if (x < width * 0.3) return 0;
  if (x < width * 0.7) return 1;
  return 2;
}

// The effect keeps its last opacity while disabled, so this also holds at 0 and 1, when the
// controls paint without it.
qreal VideoForm::controlsOpacity() const { return fade_->opacity(); }

// Being initialized does not mean a frame has arrived: until then the poster is already hidden and
// paintEvent() leaves the form black.
bool VideoForm::showsPicture() const {
  VideoController* c = state_.videoController();
  return c && !state_.isDisposed() && c->value().initialized;
}

QRect VideoForm::captionRect() const {
  const QSize box = caption_->boxSizeFor(width() - 2 * kMargin);
  // The lift is 64 px with controls and 24 px without. In a form 450 high, a caption 50 high
  // therefore starts at y = 336 or y = 376.
  const int lift = state_.controlsVisible() ? kBottomBarHeight + 2 * kMargin : kMargin * 2;
  return QRect((width() - box.width()) / 2, height() - lift - box.height(), box.width(), box.height());
}

void VideoForm::followFrames() {
  // Each new picture repaints, at the video's own rate.
  if (watched_ == state_.videoController()) return;
  // Drops the old controller's connection even if that object still lives, so its late frames
  // cause no repaints. On the first call the connection is empty and this does nothing.
  disconnect(frames_);
  // A QPointer turns null when the controller is deleted, so a new controller at the same address
  // is not mistaken for the one already followed.
  watched_ = state_.videoController();
  if (watched_) frames_ = connect(watched_, &VideoController::frameChanged, this, qOverload<>(&QWidget::update));
}

// Can be called for any state change: the fade, the poster's URL and the form's own repaint are
// each guarded by a comparison with what was last applied. The layout comes after the visibility
// and direction updates because it reads them.
void VideoForm::refresh() {
  followFrames();
  const auto& params = state_.params();
  const bool picture = showsPicture();
  poster_->setVisible(!picture && !params.thumbUrl.isEmpty());
  if (poster_->imageUrl() != params.thumbUrl) poster_->setImageUrl(params.thumbUrl);

  const bool captions = state_.captionsEnabled() && !state_.isAudio();
  caption_->setVisible(captions);
  if (captions) caption_->setCaption(state_.currentCaptionSlice(), state_.videoPositionSeconds());

  // shownControls_ holds the state the fade is heading for, not what is on screen, so repeated
  // refreshes during a fade do not start it again.
  if (state_.controlsVisible() != shownControls_) {
    shownControls_ = state_.controlsVisible();
    fadeAnimation_.setDuration(kFadeMs);
    if (shownControls_) {
      fadeAnimation_.forward();
    } else {
      fadeAnimation_.reverse();
    }
  }
  // Hidden controls take no clicks: the tap zones lie over the form then.
  controls_->setAttribute(Qt::WA_TransparentForMouseEvents, !shownControls_);

  const bool loader = state_.shouldShowLoader();
  spinnerBacking_->setVisible(loader);
  playButton_->setVisible(!loader);
  playButton_->setIcon(state_.isPlaying() ? PlayerIcon::pause : PlayerIcon::play);

  // Full screen hides both top buttons. Elsewhere the desktop layout needs showCloseControls,
  // while other layouts show the close button regardless; collapsing also requires that the open
  // file is not audio.
  const bool closeRule = !params.isFullScreen && (!params.isDesktopLayout || params.showCloseControls);
  closeButton_->setVisible(closeRule);
  closeButton_->setIcon(params.isDesktopLayout ? PlayerIcon::close : PlayerIcon::back);
  collapseButton_->setVisible(closeRule && !state_.openFileIsAudio());
  collapseButton_->setIcon(state_.isCollapsed() ? PlayerIcon::chevronUp : PlayerIcon::chevronDown);

  VideoController* c = state_.videoController();
  // The audio player's position takes precedence, then the video controller's; with neither, the
  // formatter is given no value.
  positionLabel_->setText(MediaPlayerState::formatDuration(state_.audioPlayer() ? state_.audioPosition()
                                                           : c ? std::optional<qint64>(c->value().positionMs)
                                                               : std::nullopt));
  playerkit::tint(positionLabel_, PlayerPalette::overlayText());
  const std::optional<qint64> duration = state_.durationMs();
  const bool known = playerkit::durationKnown(duration);
  durationLabel_->setText(playerkit::durationText(duration));
  playerkit::tint(durationLabel_, PlayerPalette::overlayText(), known ? 1.0 : 0.5);
  captionsButton_->setVisible(state_.hasTranscriptWords());
  captionsButton_->setFaded(!state_.captionsEnabled());
  fullScreenButton_->setIcon(params.isFullScreen ? PlayerIcon::fullScreenExit : PlayerIcon::fullScreenEnter);

  skipIndicator_->display(state_.showSkipIndicator(), state_.skipIndicatorForward());
  progress_->refresh();
  layoutChildren();
  // The picture repaints with its frames; the form itself only when it starts or stops showing one.
  if (picture != shownPicture_) {
    shownPicture_ = picture;
    update();
  }
}

void VideoForm::layoutChildren() {
  const int w = width();
  const int h = height();
  poster_->setGeometry(rect());
  poster_->setBoxSize(w, h);
  controls_->setGeometry(rect());
  playButton_->move((w - kCentre) / 2, (h - kCentre) / 2);
  spinnerBacking_->move((w - kCentre) / 2, (h - kCentre) / 2);
  closeButton_->move(kMargin, kMargin);
  // A single button sits on the left.
  collapseButton_->move(closeButton_->isVisible() ? w - kMargin - kBarButton : kMargin, kMargin);
  // In a form of 800 by 450 the bar sits at (12, 398) and is 776 wide. A form narrower than both
  // margins gets width 0 instead of a negative one.
  bottomBar_->setGeometry(kMargin, h - kMargin - kBottomBarHeight, qMax(0, w - 2 * kMargin), kBottomBarHeight);
  if (caption_->isVisible()) caption_->setGeometry(captionRect());
  const int y = (h - SkipIndicator::kSize) / 2;
  skipIndicator_->move(skipIndicator_->isForward() ? w - 40 - SkipIndicator::kSize : 40, y);
}

void VideoForm::resizeEvent(QResizeEvent*) { layoutChildren(); }

void VideoForm::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::black);
  if (!showsPicture()) return;
  // The frame is fetched anew for each paint; a null one leaves just the black fill.
  const QImage frame = state_.videoController()->currentFrame();
  if (frame.isNull()) return;
  // Fitted inside without cropping.
  const QSizeF scaled = QSizeF(frame.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
  // Centres the fitted picture: a 1920x1080 frame in an 800x600 form becomes 800x450 at y = 75,
  // with black bars above and below.
  const QRectF target((width() - scaled.width()) / 2, (height() - scaled.height()) / 2, scaled.width(),
                      scaled.height());
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawImage(target, frame);
}

void VideoForm::enterEvent(QEnterEvent*) { state_.pointerEntered(); }
void VideoForm::leaveEvent(QEvent*) { state_.pointerLeft(); }

void VideoForm::mouseMoveEvent(QMouseEvent* event) {
  // Moves with a button held belong to a drag and are not reported as hovering.
  if (!event->buttons()) state_.pointerMoved();
  // Ignored so that the parent receives the move too.
  event->ignore();
}

bool VideoForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == playButton_) {
    if (event->type() == QEvent::Enter) {
      state_.setPlayButtonHovered(true);
      hoverAnimation_.forward();
    } else if (event->type() == QEvent::Leave) {
      state_.setPlayButtonHovered(false);
      hoverAnimation_.reverse();
    }
  }
  // Enter and leave are only observed, not consumed, so the button still handles them itself.
  return QWidget::eventFilter(watched, event);
}

}  // namespace app
