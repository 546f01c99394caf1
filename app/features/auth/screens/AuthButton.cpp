/*
 * Paints a pill-shaped button by hand, with fill, outline and label colour chosen by style, and
 * shows a child ring in place of the content while busy. Clicks arrive through
 * QAbstractButton::clicked and reach the stored callback unless the button is busy. Colours are
 * read from the theme on every paint, so a theme change needs only an update().
 */
#include "features/auth/screens/AuthButton.h"

#include "features/auth/AuthMetrics.h"
#include "theme.h"
#include "widgets/ProgressRing.h"
#include "widgets/ThemeController.h"

#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>

// Resources of a static library register only when asked to, outside any namespace.
static void initAuthLogoResources() { Q_INIT_RESOURCE(auth_logos); }

namespace app {

namespace {

using Metrics = AuthMetrics::AuthButton;

}  // namespace

AuthButton::AuthButton(const QString& text, Style style, std::function<void()> onPressed, QWidget* parent)
    : QAbstractButton(parent), style_(style), onPressed_(std::move(onPressed)) {
  setText(text);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  ring_ = new ProgressRing(Metrics::ring, Metrics::ringStroke, this);
  ring_->hide();
  // The button stays enabled while busy, so clicked still fires and is dropped here. The callback
  // is tested too, because calling an empty std::function throws.
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (!busy_ && onPressed_) onPressed_();
  });
  connect(&ThemeController::instance(), &ThemeController::changed, this, qOverload<>(&QWidget::update));
}

// The shared constructor does the set-up; a filled provider_ is what makes paintEvent add a logo.
AuthButton::AuthButton(SocialAuthProvider provider, std::function<void()> onPressed, QWidget* parent)
    : AuthButton(provider.buttonText(), Style::social, std::move(onPressed), parent) {
  provider_ = provider;
}

void AuthButton::setBusy(bool busy) {
  if (busy_ == busy) return;
  busy_ = busy;
  ring_->setVisible(busy);
  update();
}

QSize AuthButton::sizeHint() const { return {Metrics::width, Metrics::height}; }

QPixmap AuthButton::logo(SocialAuthProvider provider, int size, qreal devicePixelRatio) {
  // The static initialiser registers the resources once, on the first call, before the renderer
  // opens its path.
  static const bool registered = (initAuthLogoResources(), true);
  Q_UNUSED(registered);
  const QString path = provider == SocialAuthProvider::google ? QStringLiteral(":/auth/logos/google.svg")
                                                              : QStringLiteral(":/auth/logos/apple.svg");
  QSvgRenderer renderer(path);
  // Allocated in device pixels but drawn in logical ones: size 18 at ratio 2 gives 36 x 36 pixels,
  // while the painter still works in 0 to 18.
  QPixmap pixmap(QSize(size, size) * devicePixelRatio);
  pixmap.setDevicePixelRatio(devicePixelRatio);
  // A new QPixmap holds undefined pixels, and the tint below relies on the area around the shape
  // having zero alpha.
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  renderer.render(&painter, QRectF(0, 0, size, size));
  // The Apple logo follows the appearance: drawn in the text colour.
  if (provider == SocialAuthProvider::apple) {
    // SourceIn keeps the alpha already drawn and replaces the colour, so the fill shows only where
    // the logo is.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRectF(0, 0, size, size), ThemeController::current().colors.text);
  }
  return pixmap;
}

void AuthButton::paintEvent(QPaintEvent*) {
  const Theme& theme = ThemeController::current();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The inset keeps the outline, which is stroked centred on the path, inside the widget. At 280 x
  // 44 the box is 278 x 42 and the radius 21.
  const QRectF box = QRectF(rect()).adjusted(Metrics::border, Metrics::border, -Metrics::border, -Metrics::border);
  const qreal radius = box.height() / 2;
  QColor fill = Qt::transparent;
  QColor label = theme.colors.text;
  QColor border = Qt::transparent;
  switch (style_) {
    case Style::social:
      fill = theme.colors.surface;
      border = theme.colors.modalHairline;
      break;
    case Style::primary:
      fill = theme.colors.primary;
      label = theme.colors.onPrimary;
      break;
    case Style::plain: break;
  }
  if (isDown()) fill = Theme::mix(fill, theme.colors.selectionBackground, 0.5);
  QPainterPath path;
  path.addRoundedRect(box, radius, radius);
  painter.fillPath(path, fill);
  if (border.alpha() > 0) {
    painter.setPen(QPen(border, Metrics::border));
    painter.drawPath(path);
  }
  // The ring is placed at each paint, so it follows the button's size and label colour: at 280 x
  // 44 it sits at (131, 13). Returning here leaves out logo and text.
  if (busy_) {
    ring_->setColor(label);
    ring_->move((width() - Metrics::ring) / 2, (height() - Metrics::ring) / 2);
    return;
  }
  QFont font = Theme::font(Metrics::labelSize, QFont::DemiBold);
  painter.setFont(font);
  const int textWidth = QFontMetrics(font).horizontalAdvance(text());
  int logoSize = 0;
  if (provider_) logoSize = *provider_ == SocialAuthProvider::google ? Metrics::googleLogo : Metrics::appleLogo;
  // Logo, gap and text are centred as one block. With Google and a text 150 wide that is 150 + 20
  // + 10 = 180, so in a 280 wide button the logo starts at 50 and the text at 80.
  const int contentWidth = textWidth + (logoSize ? logoSize + Metrics::logoGap : 0);
  int x = (width() - contentWidth) / 2;
  if (provider_) {
    painter.drawPixmap(QPoint(x, (height() - logoSize) / 2), logo(*provider_, logoSize, devicePixelRatioF()));
    x += logoSize + Metrics::logoGap;
  }
  painter.setPen(label);
  painter.drawText(QRect(x, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

}  // namespace app
