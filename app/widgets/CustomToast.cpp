/*
 * Draws a message card with its own shadow, and places the message label, an optional leading
 * widget and an optional action label inside it. The widget is larger than the visible card by the
 * shadow margins, so sizes are converted between the two before use. layoutFor() computes the card
 * size and the child positions together; sizing, resizing, text changes and icon painting go
 * through it and so agree. Colours are read from the current theme when drawing, except the
 * message's, which sits in the label's palette and is refreshed on each theme change.
 */
#include "widgets/CustomToast.h"

#include "widgets/SoftShadow.h"
#include "widgets/ThemeController.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace app {
namespace {

using Metrics = Theme::Toast;

SoftShadow toastShadow() {
  return {ThemeController::current().colors.toastShadow, Metrics::shadowBlur,
          QPointF(0, Metrics::shadowOffsetY)};
}

// The action label: text only, in the accent green.
class ToastActionButton : public QAbstractButton {
 public:
  using QAbstractButton::QAbstractButton;

  QSize sizeHint() const override {
    const QFontMetrics fm(font());
    return QSize(fm.horizontalAdvance(text()) + 1, fm.height());
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setFont(font());
    p.setPen(ThemeController::current().colors.toastAction);
    p.drawText(rect(), Qt::AlignCenter, text());
  }
};

}  // namespace

CustomToast::CustomToast(Content content, QWidget* parent)
    : QWidget(parent), content_(std::move(content)) {
  setObjectName(QStringLiteral("customToast"));
  setAttribute(Qt::WA_TranslucentBackground);
  // The card hugs its content; layouts must not squeeze it.
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

  message_ = new QLabel(content_.message, this);
  message_->setObjectName(QStringLiteral("toastMessage"));
  message_->setWordWrap(true);
  message_->setFont(Theme::font(Metrics::textSize));
  message_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

  if (content_.leading) {
    content_.leading->setParent(this);
    // setParent() hides a widget, so it has to be shown again to appear with the card.
    content_.leading->show();
  }
  // The button is created here or not at all; the layout code tests action_ rather than the
  // content, so both conditions are settled once.
  if (showsActionLabel()) {
    action_ = new ToastActionButton(this);
    action_->setObjectName(QStringLiteral("toastAction"));
    action_->setText(content_.actionLabel);
    action_->setFont(Theme::font(Metrics::textSize, QFont::DemiBold));
    action_->setCursor(Qt::PointingHandCursor);
    connect(action_, &QAbstractButton::clicked, this, [this] {
      // The action may delete this card (the toast leaves at once).
      auto action = content_.onActionPressed;
      action();
    });
  }
  applyTheme();
  connect(&ThemeController::instance(), &ThemeController::changed, this, [this] { applyTheme(); });
}

void CustomToast::setMessage(const QString& message) {
  if (message == content_.message) return;
  content_.message = message;
  message_->setText(message);
  // resize() sends no resize event when the new text needs the same size as the old, so the
  // label's rectangle is also set here by hand.
  updateGeometry();
  resize(sizeHint());
  const Layout l = layoutFor(width() - shadowMargins().left() - shadowMargins().right());
  message_->setGeometry(l.message);
  update();
}

bool CustomToast::showsActionLabel() const {
  return !content_.actionLabel.isEmpty() && bool(content_.onActionPressed);
}

QColor CustomToast::glyphColor() const {
  if (content_.iconColor.isValid()) return content_.iconColor;
  const Theme::Colors& c = ThemeController::current().colors;
  return content_.isError ? c.toastErrorGlyph : c.toastSuccessGlyph;
}

void CustomToast::setMaximumCardWidth(int width) {
  maxCardWidth_ = qMax(width, 2 * Metrics::paddingX + Metrics::glyph);
  updateGeometry();
  resize(sizeHint());
}

QMargins CustomToast::shadowMargins() const { return toastShadow().margins(); }

// Takes a limit for the card without its shadow, and returns rectangles in widget coordinates,
// shadow margins included. Feeding the resulting card width back in gives the same layout: a
// message 120 wide gets 121, and on the second pass the room left after paddings, icon and action
// is 121 again. resizeEvent() relies on this, as it starts from the actual width.
CustomToast::Layout CustomToast::layoutFor(int maxCardWidth) const {
  const bool hasLead = content_.leading || content_.icon;
  const int leadWidth = hasLead ? Metrics::glyph + Metrics::gap : 0;
  const QSize actionSize = action_ ? action_->sizeHint() : QSize();
  const int actionWidth = action_ ? Metrics::gap + actionSize.width() : 0;
  // The upper cap bounds the unlimited default; the lower one keeps the text width positive when
  // paddings, icon and action use up the card.
  const int textRoom =
      qMax(1, qMin(maxCardWidth, 1 << 20) - 2 * Metrics::paddingX - leadWidth - actionWidth);
  const QFontMetrics fm(message_->font());
  const int textWidth = qMin(fm.horizontalAdvance(content_.message) + 1, textRoom);
  const int textHeight = message_->heightForWidth(textWidth);
  // Without an action its size is QSize(), whose height is -1 and so cannot win the maximum.
  const int rowHeight = std::max({textHeight, Metrics::glyph, actionSize.height()});

  Layout l;
  l.card = QSize(2 * Metrics::paddingX + leadWidth + textWidth + actionWidth,
                 2 * Metrics::paddingY + rowHeight);
  const QMargins m = shadowMargins();
  int x = m.left() + Metrics::paddingX;
  const int top = m.top() + Metrics::paddingY;
  l.glyph = QRect(x, top + (rowHeight - Metrics::glyph) / 2, Metrics::glyph, Metrics::glyph);
  x += leadWidth;
  l.message = QRect(x, top + (rowHeight - textHeight) / 2, textWidth, textHeight);
  x += textWidth + Metrics::gap;
  if (action_) {
    l.action = QRect(x, top + (rowHeight - actionSize.height()) / 2, actionSize.width(),
                     actionSize.height());
  }
  return l;
}

QSize CustomToast::minimumSizeHint() const { return sizeHint(); }

QSize CustomToast::sizeHint() const {
  const QMargins m = shadowMargins();
  return layoutFor(maxCardWidth_).card.grownBy(m);
}

QRect CustomToast::cardRect() const { return rect().marginsRemoved(shadowMargins()); }

void CustomToast::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const Layout l = layoutFor(width() - shadowMargins().left() - shadowMargins().right());
  message_->setGeometry(l.message);
  if (content_.leading) content_.leading->setGeometry(l.glyph);
  if (action_) action_->setGeometry(l.action);
}

void CustomToast::applyTheme() {
  QPalette p = message_->palette();
  p.setColor(QPalette::WindowText, ThemeController::current().colors.toastText);
  message_->setPalette(p);
  update();
}

void CustomToast::paintEvent(QPaintEvent*) {
  const Theme& theme = ThemeController::current();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF card = cardRect();
  // A card lower than twice the radius becomes a pill: at height 40 a radius of 24 is cut to 20.
  const qreal radius = qMin<qreal>(Metrics::radius, card.height() / 2);
  toastShadow().paint(p, card, radius);
  p.setBrush(theme.colors.toastBackground);
  if (theme.colors.toastBorder.alpha() > 0) {
    QPen hairline(theme.colors.toastBorder);
    hairline.setWidthF(1);
    p.setPen(hairline);
  } else {
    p.setPen(Qt::NoPen);
  }
  // Half a pixel inwards puts the middle of the one-pixel hairline on pixel centres, so it stays
  // sharp and inside the card.
  p.drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
  if (!content_.leading && content_.icon) {
    const Layout l = layoutFor(int(card.width()));
    paintGlyph(p, *content_.icon, l.glyph, Metrics::glyph, glyphColor());
  }
}

}  // namespace app
