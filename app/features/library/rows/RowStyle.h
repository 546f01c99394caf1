#pragma once

#include "theme.h"

#include <QColor>
#include <QPainter>
#include <QWidget>

namespace app {

// The library rows' metrics and the tints they derive from the theme's
// roles, in one place for the four row kinds.
struct RowStyle {
  static constexpr int thumbnail = 40;
  static constexpr qreal thumbnailRadius = 8;
  static constexpr int paddingX = 16;
  static constexpr int paddingY = 12;
  static constexpr int compactPaddingY = 8;
  static constexpr int gap = 12;  // thumbnail to text
  static constexpr int lineGap = 2;  // title to detail line
  static constexpr int titleSize = 14;
  static constexpr int detailSize = 12;
  static constexpr int badgeMinSize = 5;  // the percentage inside a ring, at the least
  static constexpr qreal badgeClearance = 0.5;  // between its ink and the ring's stroke
  static constexpr qreal detailOpacity = 0.5;
  static constexpr qreal progressRowOpacity = 0.6;
  static constexpr qreal mediaGlyphOpacity = 0.5;
  static constexpr qreal stateTintOpacity = 0.15;
  static constexpr qreal trackOpacity = 0.2;
  static constexpr int mediaGlyph = 20;
  static constexpr int stateGlyph = 20;
  static constexpr int checkGlyph = 20;
  static constexpr int retryIcon = 14;
  static constexpr int smallSpinner = 16;
  static constexpr int largeRing = 28;
  static constexpr int progressRing = 20;
  static constexpr qreal ringStroke = 2;
  static constexpr qreal divider = 0.5;

  // Tints over the row, by the appearance.
  static QColor hoverTint(const Theme& t) { return Theme::faded(t.colors.text, t.isDark() ? 0.05 : 0.03); }
  static QColor selectedTint(const Theme& t) { return Theme::faded(t.colors.text, t.isDark() ? 0.10 : 0.05); }
  static QColor checkedTint(const Theme& t) { return Theme::faded(t.colors.primary, t.isDark() ? 0.20 : 0.15); }
  static QColor faintSquare(const Theme& t) { return Theme::faded(t.colors.text, t.isDark() ? 0.08 : 0.05); }
  static QColor dividerColor(const Theme& t) { return Theme::faded(t.colors.text, 0.1); }
  static QColor detailColor(const Theme& t) { return Theme::faded(t.colors.text, detailOpacity); }
  // Black at 40 %, as the dialogs' barrier.
  static QColor veil(const Theme& t) { return t.colors.modalBarrier; }
  static QColor accent(const Theme& t) { return t.colors.primary; }
  static QColor red(const Theme& t) { return t.colors.recordRed; }
  static QColor orange(const Theme& t) { return t.colors.warning; }

  // The thin line along a row's bottom edge.
  static void paintDivider(QPainter& p, const QWidget& row, const Theme& t) {
    p.setPen(QPen(dividerColor(t), divider));
    const qreal y = row.height() - divider / 2;
    p.drawLine(QPointF(0, y), QPointF(row.width(), y));
  }
};

}  // namespace app
