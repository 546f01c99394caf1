/*
 * Builds a title bar whose tint and separator both follow one animation value. setScrolled() runs
 * that value forward or back, each tick asks for a repaint, and paintEvent() works out the two
 * colours afresh. Theme changes recolour the title's palette and repaint the rest.
 */
#include "widgets/settings_kit/GlassHeader.h"

#include "widgets/IconButton.h"
#include "widgets/ThemeController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace app {

GlassHeader::GlassHeader(const QString& title, std::function<void()> onBack, bool topInset, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("glassHeader"));
  // The desktop has no system safe area; the input is kept for its callers.
  Q_UNUSED(topInset);
  // The total of 57 leaves one unit under the bar for the separator; the bottom margin of 1 keeps
  // the title and button out of it.
  setFixedHeight(kBarHeight + 1);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(8, 0, 8, 1);
  row->setSpacing(0);
  // Tested before the move below empties it. Without an action back_ stays null, which
  // hasBackButton() and the balancing width rely on.
  if (onBack) {
    back_ = new IconButton(Glyph::chevronLeft, QStringLiteral("Back"), std::move(onBack), this);
    back_->setObjectName(QStringLiteral("glassHeaderBack"));
  }
  title_ = new QLabel(title, this);
  title_->setObjectName(QStringLiteral("glassHeaderTitle"));
  title_->setAlignment(Qt::AlignCenter);
  // Markup characters in a title appear as typed.
  title_->setTextFormat(Qt::PlainText);
  title_->setFont(Theme::font(17, QFont::DemiBold));
  // The title stays centred on the bar: a space as wide as the button balances it.
  auto* balance = new QWidget(this);
  balance->setFixedWidth(back_ ? back_->sizeHint().width() : 0);
  if (back_) row->addWidget(back_);
  row->addWidget(title_, 1);
  row->addWidget(balance);
  glass_.setOnTick([this] { update(); });
  connect(&ThemeController::instance(), &ThemeController::changed, this, &GlassHeader::applyTheme);
  // The signal only covers later changes, so the title needs its first colour here.
  applyTheme();
}

void GlassHeader::setTitle(const QString& title) { title_->setText(title); }

QString GlassHeader::title() const { return title_->text(); }

void GlassHeader::setScrolled(bool scrolled) {
  // Repeating the same state must not start the fade again.
  if (scrolled == scrolled_) return;
  scrolled_ = scrolled;
  if (scrolled) {
    glass_.forward();
  } else {
    glass_.reverse();
  }
}

QColor GlassHeader::tintColor() const {
  const bool dark = ThemeController::current().isDark();
  const qreal t = AnimationController::transform(AnimationController::Curve::easeInOut, glass_.value());
  // With t at 0.5 the factor is 0.025, half of the full tint.
  return Theme::faded(dark ? QColor(Qt::black) : QColor(Qt::white), 0.05 * t);
}

QColor GlassHeader::separatorColor() const {
  const bool dark = ThemeController::current().isDark();
  const qreal t = AnimationController::transform(AnimationController::Curve::easeInOut, glass_.value());
  return Theme::faded(dark ? QColor(Qt::white) : QColor(Qt::black), 0.08 * t);
}

void GlassHeader::applyTheme() {
  QPalette p = title_->palette();
  p.setColor(QPalette::WindowText, ThemeController::current().colors.text);
  title_->setPalette(p);
  update();
}

void GlassHeader::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(QRectF(0, 0, width(), kBarHeight), tintColor());
  // Starts at y 56, just below the tinted area, and fills the upper half of the extra unit.
  p.fillRect(QRectF(0, kBarHeight, width(), 0.5), separatorColor());
}

}  // namespace app
