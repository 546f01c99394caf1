/*
 * Builds a dialog card with a fixed header, a scrolling body around the caller's widget and a
 * shadow painted by the panel itself. The widget is therefore larger than the visible card: the
 * layout margins, sizeHint and cardRect all use the shadow's margins and have to agree. Card size
 * follows the surrounding window and the child's height. When the child's layout changes, the
 * panel announces a new size hint, and whoever places it has to apply that.
 */
#include "widgets/PanelModal.h"

#include "widgets/ModalCloseDot.h"
#include "widgets/SoftShadow.h"
#include "widgets/ThemeController.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace app {
namespace {

using Metrics = Theme::Modal;
using Sheet = Theme::PanelModal;

// Built anew on each call, so painting picks up the current theme's colour without any update
// step.
SoftShadow shadow() {
  // Stronger in the dark appearance: the theme's shadow colour carries that.
  return {ThemeController::current().colors.modalShadow, Metrics::shadowBlur, QPointF(0, Metrics::shadowOffsetY)};
}

// The header: the dot at the left, the title centred, a hairline below.
class Header : public QWidget {
 public:
  explicit Header(QWidget* parent) : QWidget(parent) { setFixedHeight(Metrics::titleBarHeight); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    QPen hairline(ThemeController::current().colors.modalHairline);
    hairline.setWidthF(Metrics::hairline);
    p.setPen(hairline);
    // A pen is centred on its line, so the line is raised by half its width to keep the lower half
    // inside the header.
    const qreal y = height() - Metrics::hairline / 2;
    p.drawLine(QPointF(0, y), QPointF(width(), y));
  }
};

}  // namespace

int PanelModal::cardWidth(qreal windowWidth) {
  // The first clamp bounds the share of the window, the second has the last word. The result can
  // be wider than a very narrow window, since minWidth holds regardless.
  const int first = std::clamp(int(windowWidth * Sheet::widthFraction), Sheet::firstMinWidth, Sheet::firstMaxWidth);
  return std::clamp(first, Sheet::minWidth, Sheet::maxWidth);
}

int PanelModal::cardHeight(int contentHeight, int windowHeight) {
  const int wanted = std::max(Metrics::titleBarHeight + contentHeight, Sheet::minHeight);
  // The cap from the window comes last and so beats minHeight in a low window; content that no
  // longer fits is scrolled.
  return std::min(wanted, int(windowHeight * Metrics::maxHeightFraction));
}

PanelModal::PanelModal(const QString& title, QWidget* child, std::function<void()> onClose, QWidget* parent)
    : QWidget(parent), child_(child), onClose_(std::move(onClose)) {
  setObjectName(QStringLiteral("panelModal"));
  const QMargins m = shadow().margins();
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(m);
  column->setSpacing(0);
  auto* header = new Header(this);
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(Metrics::titleBarPaddingX, 0, Metrics::titleBarPaddingX, 0);
  closeDot_ = new ModalCloseDot(header);
  closeDot_->setObjectName(QStringLiteral("panelModalCloseDot"));
  // The dot does not close the panel itself. The callback decides what happens, and an empty one
  // makes the click do nothing.
  connect(closeDot_, &QAbstractButton::clicked, this, [this] {
    if (onClose_) onClose_();
  });
  row->addWidget(closeDot_);
  title_ = new QLabel(title, header);
  title_->setObjectName(QStringLiteral("panelModalTitle"));
  title_->setAlignment(Qt::AlignCenter);
  row->addWidget(title_, 1);
  row->addSpacing(closeDot_->sizeHint().width());  // keeps the title centred
  column->addWidget(header);
  body_ = new QScrollArea(this);
  body_->setFrameShape(QFrame::NoFrame);
  // Lets the scroll area stretch the child to the body's width, which matters because the
  // horizontal scroll bar is off.
  body_->setWidgetResizable(true);
  body_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  body_->viewport()->setAutoFillBackground(false);
  child_->installEventFilter(this);
  body_->setWidget(child_);
  child_->setAutoFillBackground(false);  // setWidget turned it on; the card draws the ground
  column->addWidget(body_, 1);

  auto apply = [this] {
    const Theme& theme = ThemeController::current();
    title_->setFont(Theme::systemTextFont(Metrics::titleSize, QFont::Medium));
    QPalette p = title_->palette();
    p.setColor(QPalette::WindowText, theme.colors.modalTitle);
    title_->setPalette(p);
    // Set on the child itself, so its widgets inherit the new theme's palette on each change.
    child_->setPalette(ThemeController::instance().palette());
    update();
  };
  connect(&ThemeController::instance(), &ThemeController::changed, this, apply);
  apply();
}

QString PanelModal::title() const { return title_->text(); }

QSize PanelModal::windowSize() const {
  // Measures the window around the parent. A panel without a parent is its own window and is
  // measured against its own size.
  const QWidget* w = parentWidget() ? parentWidget()->window() : window();
  return w ? w->size() : QSize();
}

// Undoes the growth in sizeHint: with margins of 40 on each side, a panel of 580 by 380 holds a
// card of 500 by 300.
QRect PanelModal::cardRect() const { return rect().marginsRemoved(shadow().margins()); }

QSize PanelModal::sizeHint() const {
  const QSize window = windowSize();
  const int w = cardWidth(window.width());
  // heightForWidth returns -1 for a widget whose height does not depend on its width; the plain
  // size hint is used then.
  const int content = child_->heightForWidth(w) > 0 ? child_->heightForWidth(w) : child_->sizeHint().height();
  return QSize(w, cardHeight(content, window.height())).grownBy(shadow().margins());
}

bool PanelModal::eventFilter(QObject* watched, QEvent* event) {
  // The scroll area between child and panel does not pass a changed hint upwards, so the panel
  // listens for it directly. The event still reaches the child.
  if (watched == child_ && event->type() == QEvent::LayoutRequest) updateGeometry();
  return QWidget::eventFilter(watched, event);
}

void PanelModal::paintEvent(QPaintEvent*) {
  const Theme& theme = ThemeController::current();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF card = cardRect();
  // Painted before the card, which then covers the part of the shadow beneath it.
  shadow().paint(p, card, Metrics::radius);
  p.setPen(Qt::NoPen);
  p.setBrush(theme.colors.modalBackground);
  p.drawRoundedRect(card, Metrics::radius, Metrics::radius);
}

}  // namespace app
