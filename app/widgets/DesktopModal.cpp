/*
 * Builds a dialog card from a title bar, a scrolling body and a row of buttons, and closes it
 * through DialogRoute. The static show() makes the card, hands it to the route and waits for the
 * value it is popped with. The height is that of the body's content plus bar and buttons, cut at a
 * limit beyond which the body scrolls. Changes that affect the size call updateGeometry(), so that
 * the surrounding layout asks sizeHint() again. While busy_ is set, neither the close dot nor
 * Escape closes the card.
 */
#include "widgets/DesktopModal.h"

#include "widgets/DialogRoute.h"
#include "widgets/ModalCloseDot.h"
#include "widgets/SoftShadow.h"
#include "widgets/ThemeController.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace app {
namespace {

using Metrics = Theme::Modal;

SoftShadow modalShadow() {
  return {ThemeController::current().colors.modalShadow, Metrics::shadowBlur,
          QPointF(0, Metrics::shadowOffsetY)};
}

// The 48 pt bar: close dot at the left, the title centred over the whole
// width (its icon before it), a hairline at the bottom.
class TitleBar : public QWidget {
 public:
  // `icon` points at the modal's own optional, so the bar sees a later change, but it has to be
  // told through place() to lay out for it.
  TitleBar(QLabel* title, ModalCloseDot* dot, const std::optional<Glyph>* icon, QWidget* parent)
      : QWidget(parent), title_(title), dot_(dot), icon_(icon) {
    setFixedHeight(Metrics::titleBarHeight);
    title_->setParent(this);
    dot_->setParent(this);
  }

 protected:
  void resizeEvent(QResizeEvent*) override { place(); }

  void paintEvent(QPaintEvent*) override {
    const Theme::Colors& c = ThemeController::current().colors;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen hairline(c.modalHairline);
    hairline.setWidthF(Metrics::hairline);
    p.setPen(hairline);
    const qreal y = height() - Metrics::hairline / 2;
    p.drawLine(QPointF(0, y), QPointF(width(), y));
    if (*icon_) {
      const QRect t = title_->geometry();
      paintGlyph(p, **icon_,
                 QRectF(t.left() - Metrics::titleGlyphGap - Metrics::titleGlyph, 0,
                        Metrics::titleGlyph, height()),
                 Metrics::titleGlyph, c.modalTitle);
    }
  }

 public:
  // Centres the icon and title as one group. In a bar 400 wide with 20 for icon and gap, a title
  // 101 wide starts at (400 - 101 + 20) / 2 = 159, so the group runs from 139 to 260, around the
  // middle at 200.
  void place() {
    dot_->move(Metrics::titleBarPaddingX, (height() - dot_->height()) / 2);
    // Room for the dot on both sides keeps the title centred on the bar.
    const int side = Metrics::titleBarPaddingX + dot_->width() + Metrics::titleBarPaddingX;
    const int iconWidth = *icon_ ? Metrics::titleGlyph + Metrics::titleGlyphGap : 0;
    const int room = qMax(0, width() - 2 * side - 2 * iconWidth);
    const QFontMetrics fm(title_->font());
    // Elides from the full title kept in the property, not from the label's text, so a bar that
    // grows wider gets the cut letters back.
    const QString shown =
        fm.elidedText(title_->property("fullText").toString(), Qt::ElideRight, room);
    const int textWidth = qMin(fm.horizontalAdvance(shown) + 1, room);
    title_->setText(shown);
    const int x = (width() - textWidth + iconWidth) / 2;
    title_->setGeometry(x, 0, textWidth, height());
    update();
  }

 private:
  QLabel* title_;
  ModalCloseDot* dot_;
  const std::optional<Glyph>* icon_;
};

}  // namespace

DesktopModal::DesktopModal(const QString& title, QWidget* content, const QList<QWidget*>& actions,
                           QWidget* parent)
    : QWidget(parent), content_(content), width_(Metrics::defaultWidth) {
  setObjectName(QStringLiteral("desktopModal"));
  setAttribute(Qt::WA_TranslucentBackground);
  // The card's width is its own; its height follows the body.
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(modalShadow().margins());
  column->setSpacing(0);

  title_ = new QLabel(title);
  title_->setObjectName(QStringLiteral("modalTitle"));
  title_->setProperty("fullText", title);
  title_->setFont(Theme::systemTextFont(Metrics::titleSize, QFont::Medium));
  title_->setAlignment(Qt::AlignCenter);
  closeDot_ = new ModalCloseDot;
  connect(closeDot_, &QAbstractButton::clicked, this, [this] {
    if (!busy_) DialogRoute::pop(this);
  });
  // The bar reparents the title and the dot, so both must exist first.
  titleBar_ = new TitleBar(title_, closeDot_, &icon_, this);
  column->addWidget(titleBar_);

  body_ = new QScrollArea(this);
  body_->setObjectName(QStringLiteral("modalBody"));
  body_->setFrameShape(QFrame::NoFrame);
  body_->setWidgetResizable(true);
  body_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  body_->viewport()->setAutoFillBackground(false);
  bodyInner_ = new QWidget;
  bodyInner_->setAutoFillBackground(false);
  auto* inner = new QVBoxLayout(bodyInner_);
  inner->setContentsMargins(Metrics::bodyPaddingX, Metrics::bodyPaddingTop, Metrics::bodyPaddingX,
                            Metrics::bodyPaddingBottom);
  inner->addWidget(content_);
  body_->setWidget(bodyInner_);
  // The body growing (an error line appeared) grows the card.
  bodyInner_->installEventFilter(this);
  column->addWidget(body_, 1);

  actionsRow_ = new QWidget(this);
  actionsRow_->setObjectName(QStringLiteral("modalActions"));
  auto* row = new QHBoxLayout(actionsRow_);
  row->setContentsMargins(Metrics::actionsPaddingX, Metrics::actionsPaddingTop,
                          Metrics::actionsPaddingX, Metrics::actionsPaddingBottom);
  row->setSpacing(actions.size() >= 2 ? Metrics::actionsGap : 0);
  row->addStretch(1);
  for (QWidget* action : actions) row->addWidget(action);
  column->addWidget(actionsRow_);

  const auto applyTheme = [this] {
    const Theme::Colors& c = ThemeController::current().colors;
    QPalette p = ThemeController::instance().palette();
    // Transparent window and base colours let the card painted by paintEvent() show through the
    // scroll area.
    p.setColor(QPalette::Window, Qt::transparent);
    p.setColor(QPalette::Base, Qt::transparent);
    p.setColor(QPalette::WindowText, c.modalBodyText);
    body_->setPalette(p);
    QPalette tp = title_->palette();
    tp.setColor(QPalette::WindowText, c.modalTitle);
    title_->setPalette(tp);
    update();
  };
  applyTheme();
  connect(&ThemeController::instance(), &ThemeController::changed, this, applyTheme);
}

QCoro::Task<QVariant> DesktopModal::show(QWidget* context, const QString& title, QWidget* content,
                                         const QList<QWidget*>& actions, ShowOptions options) {
  // The arguments taken by reference are used up before the co_await. A coroutine keeps references
  // as they are, so after it the caller's title or list may be gone.
  auto* modal = new DesktopModal(title, content, actions);
  modal->setIcon(options.icon);
  DialogRoute::Options route{barrierColor(), options.barrierDismissible};
  auto opened = DialogRoute::open(context, modal, route);
  QVariant value = co_await opened;
  co_return value;
}

QCoro::Task<QVariant> DesktopModal::show(QWidget* context, const QString& title, QWidget* content,
                                         const QList<QWidget*>& actions) {
  return show(context, title, content, actions, ShowOptions{});
}

QColor DesktopModal::barrierColor() { return ThemeController::current().colors.modalBarrier; }

void DesktopModal::setIcon(std::optional<Glyph> icon) {
  icon_ = icon;
  static_cast<TitleBar*>(titleBar_)->place();
}

void DesktopModal::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    if (!busy_) DialogRoute::pop(this);
    // Escape is accepted even while busy, so that it does not travel on to a parent widget.
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

void DesktopModal::setBusy(bool busy) {
  busy_ = busy;
  closeDot_->setInert(busy);
}

void DesktopModal::setCardWidth(int width) {
  width_ = width > 0 ? width : Metrics::defaultWidth;
  updateGeometry();
}

void DesktopModal::setMaxHeight(int maxHeight) {
  maxHeight_ = qMax(0, maxHeight);
  updateGeometry();
}

QString DesktopModal::title() const { return title_->property("fullText").toString(); }

int DesktopModal::chromeHeight() const {
  // The column has no spacing, so these two heights plus the body's make up the whole card.
  return Metrics::titleBarHeight + actionsRow_->sizeHint().height();
}

int DesktopModal::bodyContentHeight() const {
  // The full card width is right here, since the body's side paddings are margins inside
  // bodyInner_.
  const int w = width_;
  if (bodyInner_->hasHeightForWidth()) return bodyInner_->heightForWidth(w);
  return bodyInner_->sizeHint().height();
}

int DesktopModal::cardHeight(int bodyHeight, int windowHeight) const {
  // With setMaxHeight(600), bar and buttons 110 high and a body of 300 give 410; a body of 700
  // would give 810 and is cut to 600, leaving 490 for the body to scroll in. Without a set maximum
  // the limit is a share of the window's height.
  const int limit = maxHeight_ > 0 ? maxHeight_ : int(windowHeight * Metrics::maxHeightFraction);
  return qMin(chromeHeight() + bodyHeight, limit);
}

QRect DesktopModal::cardRect() const { return rect().marginsRemoved(modalShadow().margins()); }

QSize DesktopModal::minimumSizeHint() const {
  // The width stays at the card's own, but the height can go down to the layout's minimum, where
  // the body scrolls.
  return QSize(sizeHint().width(), QWidget::minimumSizeHint().height());
}

QSize DesktopModal::sizeHint() const {
  // Before the card is put in a window, window() returns the card itself; its own height must not
  // limit it, so a huge height is used instead.
  const int windowHeight = window() && window() != this ? window()->height() : QWIDGETSIZE_MAX / 2;
  const QSize card(width_, cardHeight(bodyContentHeight(), windowHeight));
  return card.grownBy(modalShadow().margins());
}

bool DesktopModal::eventFilter(QObject* watched, QEvent* event) {
  // The layout inside the body causes a LayoutRequest when its content changes size; the event is
  // passed on, so the inner layout still handles it.
  if (watched == bodyInner_ && event->type() == QEvent::LayoutRequest) updateGeometry();
  return QWidget::eventFilter(watched, event);
}

void DesktopModal::paintEvent(QPaintEvent*) {
  const Theme::Colors& c = ThemeController::current().colors;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF card = cardRect();
  modalShadow().paint(p, card, Metrics::radius);
  p.setPen(Qt::NoPen);
  p.setBrush(c.modalBackground);
  p.drawRoundedRect(card, Metrics::radius, Metrics::radius);
}

void DesktopModal::mousePressEvent(QMouseEvent* event) {
  // A click on the shadow is a click beside the card: the barrier's.
  if (!cardRect().contains(event->position().toPoint())) {
    // An ignored mouse press goes on to the parent widget, an accepted one stops here.
    event->ignore();
    return;
  }
  event->accept();
}

}  // namespace app
