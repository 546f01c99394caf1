/*
 * Turns a written time stamp into a button that shows it in a uniform shape and reports its time
 * on a click. Setters store the state and call refresh(), which works out the two target colours
 * and passes them to the colour transitions; paintEvent() draws their present values. The text
 * goes through cleaned() both for display and for the time, but the two are parsed separately:
 * display keeps text it cannot read, while the time counts unreadable parts as 0.
 */
#include "widgets/TimestampButton.h"

#include "widgets/Glyph.h"
#include "widgets/ThemeController.h"

#include <QMouseEvent>
#include <QPainter>

namespace app {
namespace {

using Metrics = Theme::Timestamp;

// The parts of a cleaned time stamp as whole numbers; empty when any part is not one.
QList<int> numbers(const QString& cleanedText) {
  QList<int> out;
  for (const QString& part : cleanedText.split(QLatin1Char(':'))) {
    bool ok = false;
    const int n = part.toInt(&ok);
    // An empty part fails toInt() too, so "1::2" yields an empty list and displayText() leaves it
    // as it is.
    if (!ok || n < 0) return {};
    out << n;
  }
  return out;
}

// Pads to at least two digits without cutting longer numbers: 5 becomes "05" and 123 stays "123".
QString pad(int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }

}  // namespace

TimestampButton::TimestampButton(const QString& timestamp, std::function<void(Duration)> onTap,
                                 QWidget* parent)
    : QAbstractButton(parent),
      onTap_(std::move(onTap)),
      background_(Metrics::fadeMs, AnimationController::Curve::easeInOut, [this] { update(); }),
      foreground_(Metrics::fadeMs, AnimationController::Curve::easeInOut, [this] { update(); }) {
  setObjectName(QStringLiteral("timestampButton"));
  setCursor(Qt::PointingHandCursor);
  setFont(Theme::font(Metrics::textSize));
  setFocusPolicy(Qt::NoFocus);
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (!onTap_) return;
    // The copy keeps the callable alive while it runs, even if it calls setOnTap() or destroys the
    // button.
    auto onTap = onTap_;
    onTap(tapDuration());
  });
  // The controller already sends a series of blended themes, so each one is taken over at once
  // rather than faded to again.
  connect(&ThemeController::instance(), &ThemeController::changed, this, [this] { refresh(false); });
  setTimestamp(timestamp);
}

void TimestampButton::setTimestamp(const QString& timestamp) {
  timestamp_ = timestamp;
  setText(displayText(timestamp));
  setAccessibleName(text());
  updateGeometry();
  refresh(false);
}

void TimestampButton::setDuration(std::optional<Duration> duration) { duration_ = duration; }

void TimestampButton::setActive(bool active) {
  active_ = active;
  refresh(true);
}

void TimestampButton::setShowIconOnly(bool iconOnly) {
  iconOnly_ = iconOnly;
  updateGeometry();
  refresh(false);
}

TimestampButton::Duration TimestampButton::tapDuration() const {
  // The test is whether a duration was set, not its size, so an explicit zero still wins over the
  // text.
  return duration_ ? *duration_ : parseDuration(timestamp_);
}

QString TimestampButton::cleaned(const QString& timestamp) {
  QString out;
  for (const QChar c : timestamp) {
    if (c.isSpace() || c == u'[' || c == u']' || c == u'(' || c == u')') continue;
    out += c;
  }
  return out;
}

QString TimestampButton::displayText(const QString& timestamp) {
  const QString text = cleaned(timestamp);
  const QList<int> n = numbers(text);
  // Zero hours are dropped: "[1:2:3]" gives "01:02:03", while "0:5:7" gives "05:07". Minutes are
  // not carried into hours, so "75:3" stays "75:03".
  if (n.size() == 3 && n[0] > 0) return pad(n[0]) + u':' + pad(n[1]) + u':' + pad(n[2]);
  if (n.size() == 3) return pad(n[1]) + u':' + pad(n[2]);
  if (n.size() == 2) return pad(n[0]) + u':' + pad(n[1]);
  return text;
}

TimestampButton::Duration TimestampButton::parseDuration(const QString& timestamp) {
  const QStringList parts = cleaned(timestamp).split(QLatin1Char(':'));
  QList<qint64> n;
  for (const QString& part : parts) n << part.toLongLong();  // not a number: 0
  qint64 seconds = 0;
  if (n.size() == 3) {
    // "1:02:03" gives 3600 + 120 + 3 = 3723 seconds, returned as 3,723,000 ms. A lone number such
    // as "90" falls to the last branch and counts as seconds.
    seconds = n[0] * 3600 + n[1] * 60 + n[2];
  } else if (n.size() == 2) {
    seconds = n[0] * 60 + n[1];
  } else {
    seconds = n.value(0);
  }
  return std::chrono::seconds(seconds);
}

QColor TimestampButton::targetBackground() const {
  if (iconOnly_ || !active_) return Qt::transparent;
  return ThemeController::current().colors.timestampPill;
}

QColor TimestampButton::targetForeground() const {
  const Theme::Colors& c = ThemeController::current().colors;
  // The icon look takes precedence over active, and active over pressed, so an active pill keeps
  // its text colour while held down.
  if (iconOnly_) return pressed_ ? c.timestampGlyphPressed : c.timestampGlyph;
  if (active_) return c.timestampPillText;
  return pressed_ ? c.timestampTextPressed : c.timestampText;
}

void TimestampButton::refresh(bool animated) {
  background_.setTarget(targetBackground(), animated);
  foreground_.setTarget(targetForeground(), animated);
  // Text or icon mode may have changed while both colours stayed the same, so a repaint is asked
  // for in any case.
  update();
}

QSize TimestampButton::sizeHint() const {
  if (iconOnly_) return QSize(Metrics::glyph + 2 * Metrics::paddingY, Metrics::glyph + 2 * Metrics::paddingY);
  const QFontMetrics fm(font());
  return QSize(fm.horizontalAdvance(text()) + 2 * Metrics::paddingX, fm.height() + 2 * Metrics::paddingY);
}

void TimestampButton::mousePressEvent(QMouseEvent* event) {
  QAbstractButton::mousePressEvent(event);
  if (event->button() != Qt::LeftButton) return;
  pressed_ = true;
  refresh(true);
}

void TimestampButton::mouseReleaseEvent(QMouseEvent* event) {
  // The state is cleared before the base class runs, because that call can emit clicked and the
  // handler may destroy the button. No member is touched after it.
  pressed_ = false;
  refresh(true);
  QAbstractButton::mouseReleaseEvent(event);
}

void TimestampButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (iconOnly_) {
    paintGlyph(p, Glyph::playCircle, rect(), Metrics::glyph, foreground_.value());
    return;
  }
  p.setPen(Qt::NoPen);
  p.setBrush(background_.value());
  // Half the height as corner radius makes the ends full half circles.
  const qreal radius = height() / 2.0;
  p.drawRoundedRect(QRectF(rect()), radius, radius);
  p.setFont(font());
  p.setPen(foreground_.value());
  p.drawText(rect(), Qt::AlignCenter, text());
}

}  // namespace app
