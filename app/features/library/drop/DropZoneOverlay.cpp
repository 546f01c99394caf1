#include "features/library/drop/DropZoneOverlay.h"

#include "theme.h"
#include "widgets/Glyph.h"
#include "widgets/ThemeController.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

namespace app {
namespace {

constexpr qreal kVeilOpacity = 0.85;
constexpr qreal kBorder = 2;
constexpr qreal kRadius = 12;
constexpr int kInset = 8;  // the border stands off the panel's edges
constexpr int kCardWidth = 320;
constexpr int kCardHeight = 150;
constexpr int kGlyph = 36;
constexpr int kTitleSize = 16;
constexpr int kSubtitleSize = 13;
constexpr int kGap = 10;
constexpr qreal kSubtitleOpacity = 0.6;

}  // namespace

DropZoneOverlay::DropZoneOverlay(QWidget* parent) : QWidget(parent), fade_(kFadeMs) {
  setObjectName(QStringLiteral("dropZoneOverlay"));
  // The drop lands on the panel below; the overlay only shows.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  fade_.setOnTick([this] {
    setVisible(fade_.value() > 0);
    update();
  });
  if (parent) {
    parent->installEventFilter(this);
    setGeometry(parent->rect());
  }
  hide();
  connect(&ThemeController::instance(), &ThemeController::changed, this, qOverload<>(&QWidget::update));
}

void DropZoneOverlay::setDragging(bool dragging) {
  if (dragging == dragging_) return;
  dragging_ = dragging;
  if (dragging) {
    raise();
    show();
    fade_.forward();
  } else {
    fade_.reverse();
  }
}

bool DropZoneOverlay::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parent() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
  return QWidget::eventFilter(watched, event);
}

void DropZoneOverlay::paintEvent(QPaintEvent*) {
  const qreal opacity = fade_.value();
  if (opacity <= 0) return;
  const Theme& theme = ThemeController::current();
  const Theme::Colors& c = theme.colors;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setOpacity(opacity);
  const QRectF zone = QRectF(rect()).adjusted(kInset, kInset, -kInset, -kInset);
  p.setPen(QPen(c.primary, kBorder));
  p.setBrush(Theme::faded(c.windowBackground, kVeilOpacity));
  p.drawRoundedRect(zone, kRadius, kRadius);

  QRectF card(0, 0, kCardWidth, kCardHeight);
  card.moveCenter(zone.center());
  p.setPen(QPen(c.modalHairline, theme.isDark() ? 1 : 0.5));
  p.setBrush(c.modalBackground);
  p.drawRoundedRect(card, kRadius, kRadius);

  const QFont title = Theme::font(kTitleSize, QFont::DemiBold);
  const QFont subtitle = Theme::font(kSubtitleSize);
  const int titleHeight = QFontMetrics(title).height();
  const int subtitleHeight = QFontMetrics(subtitle).height();
  const qreal contentHeight = kGlyph + kGap + titleHeight + kGap / 2 + subtitleHeight;
  qreal y = card.center().y() - contentHeight / 2;
  paintGlyph(p, Glyph::upload, QRectF(card.left(), y, card.width(), kGlyph), kGlyph, c.primary);
  y += kGlyph + kGap;
  p.setFont(title);
  p.setPen(c.text);
  p.drawText(QRectF(card.left(), y, card.width(), titleHeight), Qt::AlignCenter, QStringLiteral("Drop to import"));
  y += titleHeight + kGap / 2;
  p.setFont(subtitle);
  p.setPen(Theme::faded(c.text, kSubtitleOpacity));
  p.drawText(QRectF(card.left(), y, card.width(), subtitleHeight), Qt::AlignCenter,
             QStringLiteral("MP4, MOV, MKV, AVI, MP3, WAV, M4A, OGG..."));
}

}  // namespace app
