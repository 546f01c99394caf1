/*
 * Stacks a fixed set of child widgets over a black background: the poster at the bottom, a tinted
 * veil above it, then two buttons and a badge with a warning icon and text. The constructor builds
 * the children once and ends with refresh(), which rereads the shared player state for visibility,
 * icons and the poster URL and then runs the layout. Nothing here subscribes to that state, so a
 * change in it shows only after another refresh().
 */
#include "features/player/UnsupportedForm.h"

#include "features/player/MediaPlayerState.h"
#include "features/player/PlayerButton.h"
#include "features/player/PlayerFormKit.h"
#include "features/player/PlayerPalette.h"
#include "widgets/ErrorHandlingNetworkImage.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace app {

UnsupportedForm::UnsupportedForm(MediaPlayerState& state, QWidget* parent) : QWidget(parent), state_(state) {
  setObjectName(QStringLiteral("unsupportedForm"));
  poster_ = new ErrorHandlingNetworkImage(QString(), this);
  poster_->setFit(ErrorHandlingNetworkImage::Fit::contain);
  poster_->setShowDefaultPlaceholder(false);
  poster_->setFadeInDuration(0);
  poster_->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* veil = new QWidget(this);
  veil->setObjectName(QStringLiteral("unsupportedVeil"));
  veil->setAttribute(Qt::WA_TransparentForMouseEvents);
  veil->setStyleSheet(QStringLiteral("background: %1;").arg(PlayerPalette::veil().name(QColor::HexArgb)));
  // Each lower() sends a widget to the very bottom, so the veil goes first and the poster after
  // it; swapped, the poster would cover the veil.
  veil->lower();
  poster_->lower();
  closeButton_ = new PlayerButton(QStringLiteral("closeButton"), PlayerIcon::back, 32, [this] {
    callOwner(state_.params().onClose);
  }, this);
  closeButton_->setBacking(PlayerButton::Backing::capsule);
  fullScreenButton_ = new PlayerButton(QStringLiteral("fullScreenButton"), PlayerIcon::fullScreenEnter, 32,
                                       [this] { state_.toggleFullScreen(); }, this);
  fullScreenButton_->setBacking(PlayerButton::Backing::capsule);
  badge_ = new QWidget(this);
  badge_->setObjectName(QStringLiteral("unavailableBadge"));
  // The id selector keeps the background and radius off the labels inside; a bare rule would
  // cascade to them.
  badge_->setStyleSheet(QStringLiteral("#unavailableBadge { background: %1; border-radius: 12px; }")
                            .arg(PlayerPalette::capsule().name(QColor::HexArgb)));
  auto* row = new QHBoxLayout(badge_);
  row->setContentsMargins(10, 4, 12, 4);
  auto* icon = new QLabel(badge_);
  icon->setFixedSize(16, 16);
  icon->setPixmap(playerIconPixmap(PlayerIcon::warning, 16, PlayerPalette::overlayText()));
  auto* text = playerkit::label(QStringLiteral("unavailableText"), 13, QFont::Medium, badge_);
  text->setText(QStringLiteral("Playback unavailable"));
  playerkit::tint(text, PlayerPalette::overlayText());
  row->addWidget(icon);
  row->addWidget(text);
  refresh();
}

void UnsupportedForm::refresh() {
  const auto& params = state_.params();
  poster_->setVisible(!params.thumbUrl.isEmpty());
  if (poster_->imageUrl() != params.thumbUrl) poster_->setImageUrl(params.thumbUrl);
  closeButton_->setVisible(!params.isFullScreen && (!params.isDesktopLayout || params.showCloseControls));
  closeButton_->setIcon(params.isDesktopLayout ? PlayerIcon::close : PlayerIcon::back);
  fullScreenButton_->setVisible(!params.isFullScreen);
  // The layout depends on the full-screen flag, so it is redone without a real resize; null works
  // because resizeEvent() does not read its argument.
  resizeEvent(nullptr);
}

void UnsupportedForm::resizeEvent(QResizeEvent*) {
  // Outside full screen the poster takes at most 26% of the window's height: a 1000 px window and
  // a 400 px form give 260 px, centred at y = 70.
  const int posterHeight = state_.params().isFullScreen ? height() : qMin(height(), int(window()->height() * 0.26));
  poster_->setGeometry(0, (height() - posterHeight) / 2, width(), posterHeight);
  if (width() > 0) poster_->setBoxSize(width(), posterHeight);
  // The veil has no member and is found by its object name, which must match the one set in the
  // constructor.
  for (QWidget* child : findChildren<QWidget*>(QStringLiteral("unsupportedVeil"), Qt::FindDirectChildrenOnly)) {
    child->setGeometry(rect());
  }
  closeButton_->move(12, 12);
  fullScreenButton_->move(width() - 44, 12);
  // Sized before the move, which needs the final height.
  badge_->adjustSize();
  badge_->move(12, height() - 12 - badge_->height());
}

void UnsupportedForm::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::black);
}

}  // namespace app
