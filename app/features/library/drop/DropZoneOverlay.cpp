/*
 * Draws a fading veil with a centred card over the parent widget. setDragging flips the flag and
 * starts the fade in one direction or the other; from then on the fade's ticks decide whether the
 * widget is visible, and paintEvent uses the same fade value as the opacity of the whole picture.
 * An event filter on the parent keeps the veil as large as the parent.
 */
#include "features/library/drop/DropZoneOverlay.h"

#include "features/library/LibraryMetrics.h"
#include "theme.h"
#include "widgets/Glyph.h"
#include "widgets/ThemeController.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

namespace app {
namespace {

using Metrics = LibraryMetrics::DropZone;

}  // namespace

DropZoneOverlay::DropZoneOverlay(QWidget* parent) : QWidget(parent), fade_(Metrics::fadeMs) {
  setObjectName(QStringLiteral("dropZoneOverlay"));
  // The drop lands on the panel below; the overlay only shows.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  fade_.setOnTick([this] {
    // Visibility follows the fade value, not the dragging flag, so a veil that fades out stays
    // visible until a tick finds the value at 0.
    setVisible(fade_.value() > 0);
    update();
  });
  if (parent) {
    // Qt does not resize a child with its parent by itself: the filter follows later resizes, and
    // the line below sets the size to begin with.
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
    // Siblings created or raised since the last drag would otherwise cover the veil.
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
  const QRectF zone = QRectF(rect()).adjusted(Metrics::inset, Metrics::inset, -Metrics::inset, -Metrics::inset);
  p.setPen(QPen(c.primary, Metrics::border));
  p.setBrush(Theme::faded(c.windowBackground, Metrics::veilOpacity));
  p.drawRoundedRect(zone, Metrics::radius, Metrics::radius);

  QRectF card(0, 0, Metrics::cardWidth, Metrics::cardHeight);
  card.moveCenter(zone.center());
  p.setPen(QPen(c.modalHairline, theme.isDark() ? 1 : 0.5));
  p.setBrush(c.modalBackground);
  p.drawRoundedRect(card, Metrics::radius, Metrics::radius);

  const QFont title = Theme::font(Metrics::titleSize, QFont::DemiBold);
  const QFont subtitle = Theme::font(Metrics::subtitleSize);
  const int titleHeight = QFontMetrics(title).height();
  const int subtitleHeight = QFontMetrics(subtitle).height();
  // Glyph, title and subtitle are centred as one block: their heights and gaps are summed, and y
  // starts half that sum above the card's centre.
  const qreal contentHeight = Metrics::glyph + Metrics::gap + titleHeight + Metrics::gap / 2 + subtitleHeight;
  qreal y = card.center().y() - contentHeight / 2;
  paintGlyph(p, Glyph::upload, QRectF(card.left(), y, card.width(), Metrics::glyph), Metrics::glyph, c.primary);
  y += Metrics::glyph + Metrics::gap;
  p.setFont(title);
  p.setPen(c.text);
  p.drawText(QRectF(card.left(), y, card.width(), titleHeight), Qt::AlignCenter, QStringLiteral("Drop to import"));
  y += titleHeight + Metrics::gap / 2;
  p.setFont(subtitle);
  p.setPen(Theme::faded(c.text, Metrics::subtitleOpacity));
  p.drawText(QRectF(card.left(), y, card.width(), subtitleHeight), Qt::AlignCenter,
             QStringLiteral("MP4, MOV, MKV, AVI, MP3, WAV, M4A, OGG..."));
}

}  // namespace app
