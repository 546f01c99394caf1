/*
 * Shows a load failure as a page with a back arrow, an icon badge, two texts and a retry button.
 * The constructor lays out the widgets and hands both callbacks to the buttons; showMessage()
 * picks the texts and icon for a message. Colours, fonts and the badge are set in applyTheme(),
 * which runs at construction, after each new message and when the theme changes.
 */
#include "features/sharing/SharedErrorView.h"

#include "theme.h"
#include "widgets/DesktopModalActionButton.h"
#include "widgets/Glyph.h"
#include "widgets/IconButton.h"
#include "widgets/ThemeController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace app {

SharedErrorView::SharedErrorView(std::function<void()> onBack, std::function<void()> onRetry, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("sharedErrorView"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 24);
  auto* bar = new QWidget(this);
  bar->setFixedHeight(kHeaderBar);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(8, 0, 8, 0);
  back_ = new IconButton(Glyph::arrowLeft, QStringLiteral("Back"), std::move(onBack), bar);
  back_->setObjectName(QStringLiteral("sharedErrorBack"));
  header_ = new QLabel(QStringLiteral("Shared Content"), bar);
  header_->setAlignment(Qt::AlignCenter);
  row->addWidget(back_);
  row->addWidget(header_, 1);
  // Keeps the title centred against the arrow.
  row->addSpacing(back_->sizeHint().width());
  column->addWidget(bar);
  // Together with the equal stretch at the end, this centres the message block in the space under
  // the bar.
  column->addStretch(1);
  badge_ = new QLabel(this);
  badge_->setObjectName(QStringLiteral("sharedErrorBadge"));
  badge_->setFixedSize(kBadge, kBadge);
  column->addWidget(badge_, 0, Qt::AlignHCenter);
  column->addSpacing(20);
  title_ = new QLabel(this);
  title_->setObjectName(QStringLiteral("sharedErrorTitle"));
  description_ = new QLabel(this);
  description_->setObjectName(QStringLiteral("sharedErrorDescription"));
  description_->setWordWrap(true);
  for (QLabel* l : {title_, description_}) {
    l->setAlignment(Qt::AlignCenter);
    l->setContentsMargins(24, 4, 24, 4);
    column->addWidget(l);
  }
  column->addSpacing(24);
  retry_ = new DesktopModalActionButton(QStringLiteral("Try Again"), std::move(onRetry), this);
  retry_->setObjectName(QStringLiteral("sharedTryAgain"));
  // The width of the content column: the modal button sizes itself to its label otherwise.
  retry_->setMinimumWidth(0);
  retry_->setMaximumWidth(kButtonMaxWidth);
  // Expanding lets the button fill the row, up to the maximum width set above.
  retry_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  auto* buttonRow = new QHBoxLayout;
  buttonRow->setContentsMargins(24, 0, 24, 0);
  buttonRow->addWidget(retry_);
  column->addLayout(buttonRow);
  column->addStretch(1);
  applyTheme();
  // With this view as the context object, Qt drops the connection when the view is destroyed.
  connect(&ThemeController::instance(), &ThemeController::changed, this, [this] { applyTheme(); });
}

void SharedErrorView::showMessage(const QString& message) {
  // Stored before applyTheme() runs, because the badge is drawn from the icon in view_.
  view_ = SharedContentRules::errorView(message);
  title_->setText(view_.title);
  description_->setText(view_.description);
  applyTheme();
}

void SharedErrorView::applyTheme() {
  const Theme& theme = ThemeController::current();
  const qreal ratio = devicePixelRatioF();
  // Sized in device pixels and then marked with the ratio, so drawing below stays in logical
  // units: at ratio 2 the pixmap has twice the pixels per side and the icon stays sharp.
  QPixmap badge(QSize(kBadge, kBadge) * ratio);
  badge.setDevicePixelRatio(ratio);
  badge.fill(Qt::transparent);
  {
    // The painter lives in its own block so that it has finished with the pixmap before the label
    // receives it.
    QPainter p(&badge);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = theme.colors.error;
    // The circle is the error colour at a tenth of its strength; the glyph is painted over it in
    // full colour.
    fill.setAlphaF(0.1);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(QRectF(0, 0, kBadge, kBadge));
    paintGlyph(p, view_.icon, QRectF(0, 0, kBadge, kBadge), kBadgeIcon, theme.colors.error);
  }
  badge_->setPixmap(badge);
  header_->setFont(theme.text.titleMedium.font());
  title_->setFont(theme.text.titleLarge.font());
  description_->setFont(theme.text.bodyMedium.font());
  const QColor muted = Theme::mix(theme.colors.windowBackground, theme.colors.text, 0.65);
  for (QLabel* l : {header_, title_, description_}) {
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, l == description_ ? muted : theme.colors.text);
    l->setPalette(pal);
  }
  update();
}

void SharedErrorView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // Reads the theme at each paint, so the update() in applyTheme() is enough to change the ground.
  p.fillRect(rect(), ThemeController::current().colors.windowBackground);
}

}  // namespace app
