/*
 * Paints a pill button whose size, colours and clickability derive mainly from its action, its
 * loading flag and its icon. Each setter that can change the size or the enabled state ends in
 * refresh(), which brings the enabled state, cursor, ring and fixed size into line. The
 * destructive flag affects colour alone, so its setter just repaints.
 */
#include "widgets/DesktopModalActionButton.h"

#include "widgets/ProgressRing.h"
#include "widgets/ThemeController.h"

#include <QPainter>

namespace app {

using Metrics = Theme::ModalButton;

DesktopModalActionButton::DesktopModalActionButton(const QString& label,
                                                   std::function<void()> onPressed,
                                                   QWidget* parent)
    : QAbstractButton(parent), onPressed_(std::move(onPressed)) {
  setObjectName(QStringLiteral("modalActionButton"));
  setText(label);
  setFont(Theme::font(Metrics::labelSize, QFont::DemiBold));
  ring_ = new ProgressRing(Metrics::ringSize, Metrics::ringStroke, this);
  ring_->hide();
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (!acceptsTaps()) return;
    // A copy runs, so the callable stays alive if the action replaces onPressed_ or deletes the
    // button.
    auto action = onPressed_;
    action();
  });
  connect(&ThemeController::instance(), &ThemeController::changed, this, [this] { update(); });
  refresh();
}

void DesktopModalActionButton::setOnPressed(std::function<void()> onPressed) {
  onPressed_ = std::move(onPressed);
  refresh();
}

void DesktopModalActionButton::setIcon(std::optional<Glyph> icon) {
  icon_ = icon;
  refresh();
}

void DesktopModalActionButton::setLoading(bool loading) {
  loading_ = loading;
  refresh();
}

void DesktopModalActionButton::setDestructive(bool destructive) {
  destructive_ = destructive;
  update();
}

void DesktopModalActionButton::refresh() {
  setEnabled(acceptsTaps());
  setCursor(acceptsTaps() ? Qt::PointingHandCursor : Qt::ArrowCursor);
  ring_->setVisible(loading_);
  // Centres the ring by sizeHint(), not by the current width, which still belongs to the previous
  // state until setFixedSize() below.
  ring_->move((sizeHint().width() - Metrics::ringSize) / 2, (Metrics::height - Metrics::ringSize) / 2);
  setFixedSize(sizeHint());
  update();
}

QColor DesktopModalActionButton::fillColor() const {
  const Theme::Colors& c = ThemeController::current().colors;
  const QColor base = destructive_ ? c.modalDestructive : c.modalAction;
  // Loading is tested first, so a loading button without an action gets the loading tint.
  if (loading_) return Theme::faded(base, Metrics::loadingOpacity);
  if (!onPressed_) return Theme::faded(base, Metrics::disabledOpacity);
  return base;
}

QColor DesktopModalActionButton::labelColor() const {
  const QColor label = ThemeController::current().colors.modalActionLabel;
  return onPressed_ ? label : Theme::faded(label, Metrics::disabledLabelOpacity);
}

// Has to match what paintEvent() draws: with side paddings of 16, a glyph of 16, a gap of 6 and a
// label of 60, the width is 32 + 22 + 60 = 114. While loading, label and icon do not count.
QSize DesktopModalActionButton::sizeHint() const {
  if (loading_) return QSize(Metrics::loadingWidth, Metrics::height);
  const int iconWidth = icon_ ? Metrics::glyph + Metrics::glyphGap : 0;
  return QSize(2 * Metrics::actionPaddingX + iconWidth + fontMetrics().horizontalAdvance(text()),
               Metrics::height);
}

void DesktopModalActionButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(fillColor());
  p.drawRoundedRect(QRectF(rect()), Metrics::radius, Metrics::radius);
  if (loading_) return;
  ring_->setColor(labelColor());
  QRectF content = QRectF(rect()).adjusted(Metrics::actionPaddingX, 0, -Metrics::actionPaddingX, 0);
  if (icon_) {
    paintGlyph(p, *icon_, QRectF(content.left(), 0, Metrics::glyph, height()), Metrics::glyph,
               labelColor());
    // The label is centred in what is left after the icon.
    content.setLeft(content.left() + Metrics::glyph + Metrics::glyphGap);
  }
  p.setFont(font());
  p.setPen(labelColor());
  p.drawText(content, Qt::AlignCenter, text());
}

}  // namespace app
