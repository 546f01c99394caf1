/*
 * Turns one set of layout inputs into a rectangle, a corner radius and a parameter block for the
 * media player. The embedder's setInputs() and the manager's change signal both end in rebuild(),
 * which refills the parameters, shows either the player or the error view, and then moves the
 * area, at once or through an animation. applyFrame() writes the geometry and the mask; the resize
 * event that follows sizes the children. The manager's and library's signals are ignored until the
 * first inputs have arrived. Callbacks handed to the player hold a QPointer to the area and do
 * nothing once it is gone.
 */
#include "features/player/VideoPlayerWidget.h"

#include "features/library/LibraryProvider.h"
#include "features/player/MediaPlayer.h"
#include "features/player/PlayerFormKit.h"
#include "features/player/PlayerIcon.h"
#include "features/player/VideoPlayerManager.h"
#include "features/selected_video/SelectedVideoProvider.h"
#include "widgets/ThemeController.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace app {
namespace {

// Fast at first, slow at the end: t = 0.5 gives 1 - 0.125 = 0.875.
qreal easeOutCubic(qreal t) { return 1 - std::pow(1 - t, 3); }

QWidget* connectionErrorView(std::function<void()> onRetry, QWidget* parent) {
  const Theme& theme = ThemeController::current();
  auto* view = new QWidget(parent);
  view->setObjectName(QStringLiteral("connectionErrorInline"));
  auto* column = new QVBoxLayout(view);
  column->setAlignment(Qt::AlignCenter);
  column->setSpacing(8);
  auto* icon = new QLabel(view);
  icon->setPixmap(playerIconPixmap(PlayerIcon::warning, 40, theme.colors.warning));
  icon->setAlignment(Qt::AlignCenter);
  auto* title = playerkit::label(QStringLiteral("connectionErrorTitle"), 17, QFont::DemiBold, view);
  title->setText(QStringLiteral("Connection Error"));
  title->setAlignment(Qt::AlignCenter);
  playerkit::tint(title, theme.colors.text);
  auto* text = playerkit::label(QStringLiteral("connectionErrorText"), 14, QFont::Normal, view);
  text->setText(QStringLiteral("Unable to load video"));
  text->setAlignment(Qt::AlignCenter);
  playerkit::tint(text, theme.colors.text, 0.7);
  auto* retry = playerkit::retryButton(std::move(onRetry), view);
  column->addWidget(icon, 0, Qt::AlignHCenter);
  column->addWidget(title);
  column->addWidget(text);
  column->addWidget(retry, 0, Qt::AlignHCenter);
  return view;
}

}  // namespace

VideoPlayerWidget::VideoPlayerWidget(VideoPlayerManager& manager, LibraryProvider* library,
                                     SelectedVideoProvider* selected, QWidget* parent)
    : QWidget(parent), manager_(manager), library_(library), selected_(selected) {
  setObjectName(QStringLiteral("videoPlayerArea"));
  animation_.setOnTick([this] { applyFrame(); });
  connect(&manager_, &VideoPlayerManager::changed, this, [this] {
    if (!haveInputs_) return;
    // The manager notifies on every position of the playing video; the area
    // reads only these of it.
    const ManagerShape shape{manager_.videoController(), manager_.isPlayerCollapsed(), manager_.isFullScreen(),
                             manager_.loadError()};
    if (shape == managerShape_) return;
    managerShape_ = shape;
    // Copies the last inputs and replaces just the two flags that belong to the manager, so that
    // setInputs() can compare them with the old ones and animate a change. fillsSlot travels along
    // in the copy and turns full screen back on there.
    VideoPlayerInputs next = inputs_;
    next.isPlayerCollapsed = manager_.isPlayerCollapsed();
    next.isFullScreen = manager_.isFullScreen();
    setInputs(std::move(next));
  });
  if (library_) {
    // A library change alters none of the inputs, so it refreshes the player's parameters without
    // starting an animation.
    connect(library_, &LibraryProvider::changed, this, [this] {
      if (haveInputs_) rebuild(false);
    });
  }
  connect(&ThemeController::instance(), &ThemeController::changed, this, qOverload<>(&QWidget::update));
}

VideoPlayerWidget::~VideoPlayerWidget() = default;

double VideoPlayerWidget::calculateVideoHeight(double availableWidth, double availableHeight) {
  const double natural = availableWidth / (16.0 / 9.0);
  if (availableWidth > 600) return qMin(natural, availableHeight * 0.40);
  return qBound(availableHeight * 0.26, natural, availableHeight * 0.35);
}

// The order of the checks is the priority: full screen beats the collapsed form, which beats a
// height given by the caller, and the 16:9 rule comes last.
double VideoPlayerWidget::calculateHeight(const VideoPlayerInputs& in) {
  if (in.isFullScreen) return in.availableHeight;
  if (collapsedOrAudio(in)) return in.topOffset + kCollapsedExtra;
  if (in.videoHeight) return *in.videoHeight;
  return calculateVideoHeight(in.availableWidth, in.availableHeight);
}

// A collapsed area starts at 0 because its height already contains topOffset; adding it here as
// well would count it twice.
double VideoPlayerWidget::calculateTopPosition(const VideoPlayerInputs& in) {
  if (in.isFullScreen || collapsedOrAudio(in) || in.isDesktopLayout) return 0;
  return in.topOffset;
}

// The radius follows the drag one to one up to the limit: a drag of 10 rounds by 10, one of 40
// stops at 24, a negative one gives 0.
double VideoPlayerWidget::calculateCurrentBorderRadius(const VideoPlayerInputs& in) {
  if (in.isFullScreen || collapsedOrAudio(in)) return 0;
  return qBound(0.0, in.dragOffset, kMaxRadius);
}

double VideoPlayerWidget::calculateScale(const VideoPlayerInputs& in) {
  return in.isFullScreen || collapsedOrAudio(in) ? 1.0 : 1.01;
}

bool VideoPlayerWidget::collapseRequestAllowed(bool collapsed, bool isAudio, const std::optional<File>& openFile) {
  if (collapsed || !openFile) return true;
  return !(isAudio || MediaPlayerState::isAudioFile(*openFile));
}

// A missing or deleted provider counts as no open file, and then the guard lets the request
// through.
bool VideoPlayerWidget::acceptsCollapseRequest(bool collapsed) const {
  return collapseRequestAllowed(collapsed, inputs_.isAudio, selected_ ? selected_->file() : std::nullopt);
}

// With a library its flag alone decides. Without one, either the inputs, which already include
// fillsSlot, or the manager is enough.
bool VideoPlayerWidget::fullScreen() const {
  return library_ ? library_->isFullScreen() : (inputs_.isFullScreen || manager_.isFullScreen());
}

bool VideoPlayerWidget::showsConnectionError() const { return connectionError_ && connectionError_->isVisible(); }

QRectF VideoPlayerWidget::targetRect() const {
  const double h = calculateHeight(inputs_);
  if (inputs_.isFullScreen) return QRectF(0, 0, inputs_.availableWidth, h);
  const double scale = calculateScale(inputs_);
  const double w = inputs_.availableWidth * scale;
  // The 1.01 scale grows the area around its centre.
  return QRectF((inputs_.availableWidth - w) / 2, calculateTopPosition(inputs_) - (h * scale - h) / 2, w,
                h * scale);
}

// The source is stored even when there is no player yet; rebuild() hands it to the one it creates.
// An existing player gets it first and then makes its slices again from it.
void VideoPlayerWidget::setCaptionWordsSource(std::function<QList<Word>()> source) {
  wordsSource_ = std::move(source);
  if (player_) {
    player_->state().setCaptionWordsSource(wordsSource_);
    player_->state().generateCaptionSlices();
  }
}

void VideoPlayerWidget::setInputs(VideoPlayerInputs inputs) {
  // Must run before inputs_ is overwritten. The stored full-screen flag already includes
  // fillsSlot, so the new one is joined with it too; otherwise a filled slot would count as a
  // change on each layout. The first inputs are never a change, so the area appears in place
  // without animating.
  const bool flagsChanged = haveInputs_ && ((inputs.isFullScreen || inputs.fillsSlot) != inputs_.isFullScreen ||
                                            inputs.isPlayerCollapsed != inputs_.isPlayerCollapsed ||
                                            inputs.isAudio != inputs_.isAudio);
  inputs_ = std::move(inputs);
  inputs_.isFullScreen = inputs_.isFullScreen || inputs_.fillsSlot;
  // Placed by its first inputs, unless the embedder hid it on purpose.
  if (!haveInputs_ && !testAttribute(Qt::WA_WState_ExplicitShowHide)) show();
  haveInputs_ = true;
  rebuild(flagsChanged);
}

// Builds the whole parameter block anew, creates or updates the player, then moves the area. With
// flagsChanged an animation starts from the present geometry; without it a running animation just
// gets a new end.
void VideoPlayerWidget::rebuild(bool flagsChanged) {
  // The player's parameters, from the inputs and the manager.
  MediaPlayerParams p;
  p.url = inputs_.url;
  p.thumbUrl = inputs_.thumbUrl;
  p.isFullScreen = fullScreen();
  p.onClose = inputs_.onClose;
  p.onVerticalDragUpdate = inputs_.onVerticalDragUpdate;
  p.onVerticalDragEnd = inputs_.onVerticalDragEnd;
  p.onVerticalDragCancel = inputs_.onVerticalDragCancel;
  p.controller = manager_.videoController();
  p.onControllerReady = [](VideoController*) {};
  QPointer<VideoPlayerWidget> self(this);
  // The library is set first because fullScreen() prefers it: a rebuild set off by the manager's
  // change then reads the new value already.
  p.onFullScreenChanged = [self](bool on) {
    if (!self) return;
    if (self->library_) self->library_->setFullScreen(on);
    self->manager_.setFullScreen(on);
  };
  p.onCollapsedChanged = [self](bool collapsed) {
    if (self && self->acceptsCollapseRequest(collapsed)) self->manager_.setPlayerCollapsed(collapsed);
  };
  // An audio recording is shown in the collapsed form whatever the manager says.
  p.isCollapsed = inputs_.isAudio ? true : manager_.isPlayerCollapsed();
  p.hasExternalError = inputs_.unsupportedMessage.has_value();
  p.externalErrorMessage = inputs_.unsupportedMessage;
  p.isDesktopLayout = inputs_.isDesktopLayout;
  p.showCloseControls = inputs_.showCloseControls;
  if (inputs_.onRetry) {
    // "Try Again" reloads the media as well as whatever the owner reloads.
    p.onRetry = [self] {
      if (!self) return;
      callOwner(self->inputs_.onRetry);
      // The owner's callback may have deleted this area, hence the second check. rebuild() runs
      // before reload() so that the player loads with the current parameters.
      if (!self || !self->player_) return;
      self->rebuild(false);
      self->player_->state().reload();
    };
  }
  p.onRegisterAudioSeek = [self](std::function<void(qint64)> seek) {
    if (!self) return;
    // The manager seeks in microseconds, the player in whole milliseconds; the cast cuts the rest
    // off, so 1999 µs become 1 ms.
    self->manager_.registerAudioSeekCallback([seek](std::chrono::microseconds at) {
      seek(std::chrono::duration_cast<std::chrono::milliseconds>(at).count());
    });
  };
  p.onPositionChanged = [self](qint64 ms) {
    if (self) self->manager_.updatePosition(std::chrono::milliseconds(ms));
  };
  p.ownerLoadError = manager_.loadError();

  if (inputs_.hasConnectionError) {
    if (!connectionError_) connectionError_ = connectionErrorView(inputs_.onRetry, this);
    connectionError_->show();
    // Hidden, not deleted: the same player comes back when the error is cleared.
    if (player_) player_->hide();
  } else {
    if (connectionError_) connectionError_->hide();
    // The player is made once, at the first non-empty url. Later urls, an empty one included,
    // reach it through setParams().
    if (!player_ && !inputs_.url.isEmpty()) {
      player_ = new MediaPlayer(p, selected_, this);
      if (wordsSource_) player_->state().setCaptionWordsSource(wordsSource_);
      player_->setGeometry(rect());
      player_->show();
    } else if (player_) {
      player_->setParams(p);
      player_->show();
    }
  }

  // Position and corners, animated only right after a flag change.
  const QRectF target = targetRect();
  const double radius = calculateCurrentBorderRadius(inputs_);
  animationMs_ = flagsChanged ? kAnimationMs : 0;
  if (flagsChanged) {
    // Starts from where the area is now, even in the middle of an earlier animation, so a reversed
    // transition does not jump.
    from_ = geometry();
    radiusFrom_ = radius_;
    to_ = target;
    radiusTo_ = radius;
    animation_.setValue(0);
    animation_.forward();
  } else if (!animation_.isAnimating()) {
    // With start and end equal, applyFrame() lands on the target at once.
    from_ = to_ = target;
    radiusFrom_ = radiusTo_ = radius;
    applyFrame();
  } else {
    // Keeps the start and the elapsed time and moves just the end, so a layout update during the
    // animation does not cut it short.
    to_ = target;
    radiusTo_ = radius;
  }
  update();
}

void VideoPlayerWidget::applyFrame() {
  const qreal t = animation_.isAnimating() ? easeOutCubic(animation_.value()) : 1.0;
  const QRectF r(from_.x() + (to_.x() - from_.x()) * t, from_.y() + (to_.y() - from_.y()) * t,
                 from_.width() + (to_.width() - from_.width()) * t,
                 from_.height() + (to_.height() - from_.height()) * t);
  radius_ = radiusFrom_ + (radiusTo_ - radiusFrom_) * t;
  // Rounds outwards to whole pixels, so the area never gets smaller than the computed frame.
  setGeometry(r.toAlignedRect());
  // Round top corners: the picture below must follow them too.
  if (radius_ > 0.5) {
    QPainterPath path;
    // Winding: the square lower half overlaps the rounded box, and an even-odd fill cut it out.
    path.setFillRule(Qt::WindingFill);
    const QRectF box(QPointF(0, 0), QSizeF(size()));
    path.addRoundedRect(box, radius_, radius_);
    // Squares off the lower half again, which leaves just the top corners round.
    path.addRect(QRectF(0, box.height() / 2, box.width(), box.height() / 2));
    setMask(QRegion(path.simplified().toFillPolygon().toPolygon()));
  } else {
    clearMask();
  }
  update();
}

void VideoPlayerWidget::resizeEvent(QResizeEvent*) {
  if (player_) player_->setGeometry(rect());
  if (connectionError_) connectionError_->setGeometry(rect());
}

void VideoPlayerWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (inputs_.hasConnectionError) {
    p.fillRect(rect(), ThemeController::current().colors.windowBackground);
    return;
  }
  // Full screen stays black even for an audio or collapsed recording; otherwise those two get the
  // gradient below.
  if (!collapsedOrAudio(inputs_) || inputs_.isFullScreen) {
    p.fillRect(rect(), Qt::black);
    return;
  }
  const Theme& theme = ThemeController::current();
  QLinearGradient soft(0, 0, 0, height());
  soft.setColorAt(0, theme.colors.windowBackground);
  soft.setColorAt(1, theme.colors.surface);
  p.fillRect(rect(), soft);
}

}  // namespace app
