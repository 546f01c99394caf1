/*
 * Shows a card under an anchor widget, on a layer that covers the whole window and so catches
 * clicks outside the card. openBelow creates the layer, wires the callbacks and starts the opening
 * animation; close runs it backwards, and only when that ends does the layer delete itself and
 * tell its owner. Both directions pass through onTick, which switches between the live card and a
 * scaled picture of it, and paintEvent draws the shadow and that picture.
 */
#include "features/library/desktop/SidebarPopupMenu.h"

#include "features/library/LibraryMetrics.h"
#include "widgets/RoundedPanel.h"
#include "widgets/SoftShadow.h"
#include "widgets/ThemeController.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace app {

using M = LibraryMetrics::LibraryLayout;

namespace {

SoftShadow menuShadow() {
  return {ThemeController::current().colors.modalShadow, qreal(M::menuShadowBlur), QPointF(0, M::menuShadowOffsetY)};
}

}  // namespace

SidebarPopupMenu::SidebarPopupMenu(QWidget* anchor, QWidget* card, Placement placement)
    : QWidget(anchor->window()), anchor_(anchor), card_(card), placement_(placement),
      animation_(M::menuAnimationMs) {
  setObjectName(QStringLiteral("popupLayer"));
  setAttribute(Qt::WA_NoSystemBackground);
  // The menu's rounded ground and border around the owner's content.
  card_ = new RoundedPanel(M::menuCard, this);
  card_->setObjectName(QStringLiteral("popupCard"));
  auto* layout = new QVBoxLayout(card_);
  layout->setContentsMargins(0, 0, 0, 0);
  // The layout gives the owner's content to the panel as its child, so it is deleted together with
  // the popup.
  layout->addWidget(card);
  animation_.setOnTick([this] { onTick(); });
  animation_.setOnFinished([this](AnimationController::Status status) {
    if (status == AnimationController::Status::dismissed && onClosed_) onClosed_();
  });
  anchor->installEventFilter(this);
  parentWidget()->installEventFilter(this);
  // Placed before it is shown, so the first frame already has the card in position.
  place();
  show();
  raise();
}

SidebarPopupMenu::~SidebarPopupMenu() = default;

SidebarPopupMenu* SidebarPopupMenu::openBelow(QWidget* anchor, QWidget* card, Placement placement,
                                              std::function<void()> close,
                                              std::function<void(SidebarPopupMenu*)> closed) {
  auto* menu = new SidebarPopupMenu(anchor, card, placement);
  menu->setOnOutsideClick(std::move(close));
  menu->setOnClosed([menu, closed = std::move(closed)] {
    if (!menu->isClosing()) return;
    // This runs inside the popup's own animation callback, so deleting it directly would destroy
    // the animation while it is still in use. The pointer also stays valid for the closed
    // callback.
    menu->deleteLater();
    if (closed) closed(menu);
  });
  menu->open();
  return menu;
}

// Eases out: most of the growth comes early. At t = 0.5 the scale is 1 - 0.5^4 = 0.9375.
qreal SidebarPopupMenu::scaleAt(qreal t) { return 1 - std::pow(1 - std::clamp(t, 0.0, 1.0), 4); }

// The fade is done once t reaches menuOpacityShare; with a share of 0.5, t = 0.25 would give an
// opacity of 0.5.
qreal SidebarPopupMenu::opacityAt(qreal t) { return std::clamp(t / M::menuOpacityShare, 0.0, 1.0); }

void SidebarPopupMenu::open() {
  closing_ = false;
  animation_.forward();
  onTick();
}

void SidebarPopupMenu::close() {
  closing_ = true;
  animation_.reverse();
  onTick();
}

QRect SidebarPopupMenu::cardGeometry() const { return card_->geometry(); }

// Runs again whenever the anchor or the window moves, resizes, shows or hides, so the card follows
// the anchor and hides with it. A maxHeight of 0 means no limit; with a limit of 300, a card that
// wants 420 gets 300.
void SidebarPopupMenu::place() {
  QWidget* window = parentWidget();
  setGeometry(window->rect());
  if (!anchor_) return;
  setVisible(anchor_->isVisible());
  const QPoint below = anchor_->mapTo(window, QPoint(0, anchor_->height() + placement_.gap));
  int height = card_->sizeHint().height();
  if (placement_.maxHeight > 0) height = std::min(height, placement_.maxHeight);
  card_->setGeometry(QRect(below, QSize(placement_.width, height)));
}

void SidebarPopupMenu::onTick() {
  // While it runs the card is drawn from a snapshot, scaled and faded.
  const bool running = animation_.isAnimating() || animation_.value() < 1;
  if (running && snapshot_.isNull()) {
    card_->setVisible(true);
    snapshot_ = card_->grab();
  }
  card_->setVisible(!running);
  // Dropped once fully open, so that closing takes a new picture with the card's current content.
  if (!running) snapshot_ = QPixmap();
  update();
}

bool SidebarPopupMenu::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
      if (watched == anchor_ || watched == parentWidget()) place();
      break;
    default:
      break;
  }
  return QWidget::eventFilter(watched, event);
}

void SidebarPopupMenu::mousePressEvent(QMouseEvent* event) {
  // The card is hidden while the animation runs, so presses on it land here too; its geometry
  // still tells them from outside ones.
  if (!card_->geometry().contains(event->position().toPoint()) && onOutsideClick_) onOutsideClick_();
}

void SidebarPopupMenu::paintEvent(QPaintEvent*) {
  const qreal t = animation_.value();
  const qreal scale = scaleAt(t);
  const QRect card = card_->geometry();
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.setRenderHint(QPainter::Antialiasing);
  p.setOpacity(opacityAt(t));
  const qreal originX = placement_.origin == Origin::topCenter ? card.center().x() : card.left();
  // Moving the origin to zero, scaling and moving back keeps that point fixed. With the card's top
  // at 40 and a scale of 0.5, a point at 140 is drawn at 90.
  p.translate(originX, card.top());
  p.scale(scale, scale);
  p.translate(-originX, -card.top());
  menuShadow().paint(p, QRectF(card), M::menuRadius);
  if (!snapshot_.isNull()) p.drawPixmap(card.topLeft(), snapshot_);
}

}  // namespace app
