/*
 * Builds a themed card with a title above an initially empty body that subclasses fill with rings,
 * status lines and their own widgets. Fonts and colours are set in one place, which runs at
 * construction, on each theme change and after each helper adds something, so new parts match the
 * rest. The background is read from the theme at paint time. Body height limits apply only once a
 * subclass asks for them.
 */
#include "widgets/SheetCard.h"

#include "theme.h"
#include "widgets/DialogRoute.h"
#include "widgets/ProgressRing.h"
#include "widgets/ThemeController.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace app {
namespace {

using Metrics = Theme::Sheet;

constexpr qreal kRingStroke = 2;

}  // namespace

SheetCard::SheetCard(const QString& title, const QString& objectName, QWidget* parent)
    : QWidget(parent), title_(new QLabel(title, this)), body_(new QWidget(this)), bodyLayout_(new QVBoxLayout(body_)) {
  setObjectName(objectName);
  title_->setObjectName(objectName + QStringLiteral("Title"));
  title_->setAlignment(Qt::AlignCenter);
  body_->setObjectName(objectName + QStringLiteral("Body"));
  bodyLayout_->setContentsMargins(0, 0, 0, 0);
  bodyLayout_->setSpacing(0);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(Metrics::padding, Metrics::padding, Metrics::padding, Metrics::padding);
  column->setSpacing(0);
  column->addWidget(title_);
  column->addWidget(body_, 1);
  column->addSpacing(Metrics::smallGap);
  connect(&ThemeController::instance(), &ThemeController::changed, this, &SheetCard::applyTheme);
  applyTheme();
}

// The width is fixed by the theme metrics; only the height follows the content.
QSize SheetCard::sizeHint() const { return QSize(Metrics::width, QWidget::sizeHint().height()); }

bool SheetCard::mounted() const {
  const DialogRoute* route = DialogRoute::of(const_cast<SheetCard*>(this));
  // A card that is in no route counts as mounted.
  return !route || !route->isClosed();
}

void SheetCard::capBody() {
  // A card that is its own window has no outer height to measure against and gets no cap. The cap
  // is a snapshot, so this has to be called again when the window's height changes.
  const int windowCap = window() != this ? int(window()->height() * Metrics::maxBodyShare) : QWIDGETSIZE_MAX;
  // The cap wins over the minimum: with a minimum of 400 and a share of 80 %, a window 450 high
  // gives 360 for both bounds, while one 1000 high gives 400 to 800.
  body_->setMinimumHeight(std::min(Metrics::minBodyHeight, windowCap));
  body_->setMaximumHeight(std::max(body_->minimumHeight(), windowCap));
}

ProgressRing* SheetCard::addSpinner(const QString& objectName) {
  auto* ring = new ProgressRing(2 * Metrics::spinnerRadius, kRingStroke, body_);
  ring->setObjectName(objectName);
  bodyLayout_->addWidget(ring, 0, Qt::AlignHCenter);
  // A new ring is white until the theme pass gives it the hint colour.
  applyTheme();
  return ring;
}

QWidget* SheetCard::addStatus(const QString& text, const QString& objectName) {
  auto* box = new QWidget(body_);
  box->setObjectName(objectName);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(new ProgressRing(2 * Metrics::smallSpinnerRadius, kRingStroke, box), 0, Qt::AlignHCenter);
  auto* label = new QLabel(text, box);
  label->setAlignment(Qt::AlignCenter);
  column->addWidget(label);
  // Kept as a plain pointer for later theme passes, so the label has to live as long as the card.
  statusLabels_ << label;
  bodyLayout_->addWidget(box);
  applyTheme();
  return box;
}

void SheetCard::applyTheme() {
  const Theme::Colors& c = ThemeController::current().colors;
  title_->setFont(Theme::font(Metrics::titleSize, QFont::DemiBold));
  QPalette title = title_->palette();
  title.setColor(QPalette::WindowText, c.sheetText);
  title_->setPalette(title);
  for (QLabel* label : statusLabels_) {
    label->setFont(Theme::font(Metrics::statusSize));
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, c.sheetText);
    label->setPalette(p);
  }
  // The search is recursive, so it also reaches the rings nested in status boxes.
  for (ProgressRing* ring : findChildren<ProgressRing*>()) ring->setColor(c.sheetHint);
  update();
}

void SheetCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(ThemeController::current().colors.sheetBackground);
  painter.drawRoundedRect(rect(), Metrics::radius, Metrics::radius);
}

}  // namespace app
