/*
 * Lays out and paints the card and forwards presses to callbacks that the owner may set or clear
 * at any time. setEvent() stores the texts and places the child controls; the owner then asks
 * fittingPanelSize() for the room needed and resizes, which places the controls again. Measuring
 * and painting share the same fonts and the same line wrapping, so the height asked for matches
 * what is drawn. Hovering shows or hides three of the controls without changing the size.
 */
#include "runner/hud/CalendarEventHUDView.h"

#include "runner/hud/HUDActionButton.h"
#include "runner/hud/HUDControlButton.h"
#include "runner/hud/HUDIcons.h"
#include "runner/hud/HUDMenuButton.h"
#include "runner/hud/HUDStyle.h"
#include "runner/hud/HUDVisualEffectBackground.h"
#include "runner/hud/HUDContainerStyle.h"

#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <cmath>

namespace runner {

namespace S = HUDStyle::calendar;

namespace {

QFont titleFont() { return HUDStyle::font(S::kTitleFontSize, QFont::DemiBold); }
QFont timeFont() { return HUDStyle::font(S::kTimeFontSize, QFont::Normal); }

// `text` wrapped into `width`, at most `maxLines` lines, the last one elided.
QStringList wrapped(const QString& text, const QFont& font, qreal width, int maxLines) {
  // Each line needs its width set before its length means anything. The last permitted line takes
  // all the remaining text, not just its own share, so that eliding shows there was more. With
  // maxLines 2, a title needing three lines gives one full line and one ending in an ellipsis.
  QTextLayout layout(text, font);
  layout.beginLayout();
  QStringList lines;
  while (true) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    if (lines.size() == maxLines - 1) {
      lines.append(QFontMetricsF(font).elidedText(text.mid(line.textStart()), Qt::ElideRight, width));
      break;
    }
    lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
  }
  layout.endLayout();
  return lines;
}

void callIfSet(const std::function<void()>& action) {
  if (action) action();
}

}  // namespace

// The menu entries and buttons look up their callback when used, so the owner can bind it after
// construction. The controls are children of this widget, which deletes them; the members are
// plain pointers.
CalendarEventHUDView::CalendarEventHUDView(QWidget* parent)
    : QWidget(parent),
      menu_(new HUDMenuButton(
          [this](QMenu& menu) {
            menu.addAction(QStringLiteral("Join Meeting"), this, [this] { callIfSet(onJoinMeeting); })
                ->setObjectName(QStringLiteral("joinMeetingItem"));
            menu.addSeparator();
            menu.addAction(QStringLiteral("Open Vantrel"), this, [this] { callIfSet(onOpenApp); })
                ->setObjectName(QStringLiteral("openAppItem"));
            menu.addAction(QStringLiteral("Change Notification Settings"), this, [this] { callIfSet(onOpenSettings); })
                ->setObjectName(QStringLiteral("openSettingsItem"));
          },
          this)),
      close_(new HUDControlButton(HUDControlButton::ButtonType::close, S::kCloseSize, this)),
      recordScreen_(new HUDActionButton(QStringLiteral("Join & Record Screen"), this)),
      recordAudio_(new HUDActionButton(QStringLiteral("Join & Record Audio"), this)) {
  setObjectName(QStringLiteral("calendarEventHUDView"));
  menu_->setObjectName(QStringLiteral("calendarMenuButton"));
  close_->setObjectName(QStringLiteral("calendarCloseButton"));
  recordScreen_->setObjectName(QStringLiteral("joinAndRecordScreenButton"));
  recordAudio_->setObjectName(QStringLiteral("joinAndRecordAudioButton"));
  setAttribute(Qt::WA_Hover);
  close_->setAction([this] { callIfSet(onDismiss); });
  recordScreen_->setAction([this] { callIfSet(onJoinAndRecordScreen); });
  recordAudio_->setAction([this] { callIfSet(onJoinAndRecordAudio); });
  resize(QSizeF(S::kMinPanelWidth, S::kMinPanelHeight).toSize());
  // The state is already false, so no hover callback runs; the call is here to hide the close
  // control and the two record buttons.
  setHovering(false);
}

CalendarEventHUDView::~CalendarEventHUDView() = default;

// Several spellings share one image: "GoogleMeet" is lowered to "googlemeet" and gives
// "GoogleMeetIcon". An absent or unknown platform gives an empty name.
QString CalendarEventHUDView::platformImageName(const std::optional<QString>& platform) {
  if (!platform) return {};
  const QString key = platform->toLower();
  if (key == QLatin1String("google") || key == QLatin1String("googlemeet") || key == QLatin1String("meet"))
    return QStringLiteral("GoogleMeetIcon");
  if (key == QLatin1String("zoom")) return QStringLiteral("ZoomIcon");
  if (key == QLatin1String("microsoft") || key == QLatin1String("teams")) return QStringLiteral("TeamsIcon");
  if (key == QLatin1String("webex")) return QStringLiteral("WebexIcon");
  return {};
}

QString CalendarEventHUDView::iconName(const std::optional<QString>& platform) {
  const QString own = platformImageName(platform);
  // A known platform is not enough, its image must exist too: "zoom" without a ZoomIcon image
  // falls through to the application's icon.
  if (!own.isEmpty() && HUDIcons::exists(HUDIcons::named(own))) return own;
  if (HUDIcons::exists(HUDIcons::named(QStringLiteral("AppIcon")))) return QStringLiteral("AppIcon");
  return {};
}

QString CalendarEventHUDView::shownTitle() const { return title_.isEmpty() ? QStringLiteral("Upcoming Meeting") : title_; }

void CalendarEventHUDView::setEvent(const QString& title, const QString& timeRange, const std::optional<QString>& platform) {
  title_ = title;
  timeRange_ = timeRange;
  platform_ = platform;
  // A title going from one line to two makes the header taller and moves the button row down, even
  // when the widget's size stays the same.
  placeControls();
  update();
}

QRectF CalendarEventHUDView::cardRect() const {
  const qreal m = HUDStyle::kPanelMargin;
  return QRectF(rect()).adjusted(m, m, -m, -m);
}

// The space between icon and menu button. The width stops at zero when the card is too narrow for
// both.
QRectF CalendarEventHUDView::titleRect() const {
  const QRectF card = cardRect();
  const qreal left = card.left() + S::kInset + S::kIconSize + S::kHeaderSpacing;
  const qreal right = card.right() - S::kInset - HUDStyle::kMenuButtonSize - S::kHeaderSpacing;
  return {left, card.top() + S::kInset, std::max(0.0, right - left), headerHeight()};
}

qreal CalendarEventHUDView::headerHeight() const {
  const QRectF card = cardRect();
  // The same width as in titleRect(), worked out again because titleRect() calls this method and
  // calling it back would never end. At least 1 is passed on, so wrapping always has a positive
  // width.
  const qreal width = card.width() - 2 * S::kInset - S::kIconSize - HUDStyle::kMenuButtonSize - 2 * S::kHeaderSpacing;
  const qreal titleLines = wrapped(shownTitle(), titleFont(), std::max(1.0, width), S::kTitleLines).size();
  const qreal block = titleLines * QFontMetricsF(titleFont()).height() + S::kLineSpacing + QFontMetricsF(timeFont()).height();
  // The icon sets the least height: a 36 high text block beside a 40 high icon gives 40, a 56 high
  // one gives 56.
  return std::max(S::kIconSize, block);
}

// The record buttons count even while hidden, so the panel need not grow when the pointer arrives.
// The header is measured at the present width, not at the width returned. Fractions round up
// before the minimum applies: 371.2 becomes 372, then 400 where that is the least width.
QSize CalendarEventHUDView::fittingPanelSize() const {
  const qreal actions = S::kActionsTopGap + recordScreen_->height();
  const qreal height = 2 * HUDStyle::kPanelMargin + 2 * S::kInset + headerHeight() + actions;
  const qreal width = 2 * HUDStyle::kPanelMargin + 2 * S::kInset + recordScreen_->width() + S::kActionsSpacing +
                      recordAudio_->width();
  return QSizeF(std::max(S::kMinPanelWidth, std::ceil(width)), std::max(S::kMinPanelHeight, std::ceil(height))).toSize();
}

void CalendarEventHUDView::setHovering(bool hovering) {
  // Visibility is set on every call, but the callback runs on a real change only, after the new
  // state is stored and the controls are switched.
  const bool changed = hovering != hovering_;
  hovering_ = hovering;
  close_->setVisible(hovering);
  recordScreen_->setVisible(hovering);
  recordAudio_->setVisible(hovering);
  if (changed && onHoverChanged) onHoverChanged(hovering);
}

void CalendarEventHUDView::placeControls() {
  const QRectF card = cardRect();
  menu_->move(QPointF(card.right() - S::kInset - HUDStyle::kMenuButtonSize, card.top() + S::kInset).toPoint());
  // The offset goes up and left from the card's corner, so the close control starts outside the
  // card, in the panel's margin.
  close_->move(QPointF(card.left() - S::kCloseOffset, card.top() - S::kCloseOffset).toPoint());
  const qreal row = card.top() + S::kInset + headerHeight() + S::kActionsTopGap;
  // The row is built from the right edge. If the card ends at 390, the inset is 10 and the buttons
  // are 150 wide and 8 apart, audio starts at 230 and screen at 72.
  const qreal audioLeft = card.right() - S::kInset - recordAudio_->width();
  recordAudio_->move(QPointF(audioLeft, row).toPoint());
  recordScreen_->move(QPointF(audioLeft - S::kActionsSpacing - recordScreen_->width(), row).toPoint());
}

void CalendarEventHUDView::resizeEvent(QResizeEvent* event) {
  placeControls();
  QWidget::resizeEvent(event);
}

void CalendarEventHUDView::enterEvent(QEnterEvent* event) {
  setHovering(true);
  QWidget::enterEvent(event);
}

void CalendarEventHUDView::leaveEvent(QEvent* event) {
  // Into the open menu is not away from the panel.
  if (!menu_->openMenu()) setHovering(false);
  QWidget::leaveEvent(event);
}

void CalendarEventHUDView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  const QRectF card = cardRect();
  HUDContainerStyle::paint(p, card);

  const QRectF icon(card.left() + S::kInset, card.top() + S::kInset, S::kIconSize, S::kIconSize);
  const QString image = iconName(platform_);
  // An empty name leaves the tile without an image; the function passed along paints a plain
  // background with the video symbol centred on it.
  HUDIcons::paintTile(p, image.isEmpty() ? QString() : HUDIcons::named(image), icon, S::kIconRadius,
                      [&](const QPainterPath& rounded) {
                        p.fillPath(rounded, HUDStyle::buttonBackground());
                        const qreal side = S::kVideoSymbolSize;
                        HUDIcons::paint(p, HUDIcons::kVideo,
                                        QRectF(icon.center() - QPointF(side / 2, side / 2), QSizeF(side, side)));
                      });

  const QRectF text = titleRect();
  const QStringList titleLines = wrapped(shownTitle(), titleFont(), text.width(), S::kTitleLines);
  const QFontMetricsF titleMetrics(titleFont()), timeMetrics(timeFont());
  const qreal block = titleLines.size() * titleMetrics.height() + S::kLineSpacing + timeMetrics.height();
  // Centres title and time beside the icon: a 36 high block in a 40 high header starts 2 lower.
  // When the text is taller than the icon, the header equals the block and the shift is 0.
  qreal y = text.top() + (headerHeight() - block) / 2;
  p.setFont(titleFont());
  p.setPen(HUDStyle::titleColor());
  for (const QString& line : titleLines) {
    p.drawText(QRectF(text.left(), y, text.width(), titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter, line);
    y += titleMetrics.height();
  }
  y += S::kLineSpacing;
  p.setFont(timeFont());
  p.setPen(HUDStyle::white(S::kTimeOpacity));
  // The time range keeps to one line and is elided, since headerHeight() allows for a single line
  // of it.
  p.drawText(QRectF(text.left(), y, text.width(), timeMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
             timeMetrics.elidedText(timeRange_, Qt::ElideRight, text.width()));
}

}  // namespace runner
