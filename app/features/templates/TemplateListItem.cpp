/*
 * Builds and paints one picker row by hand: a title line, up to two body lines and a divider, with
 * no child labels. The constructor fixes the height from the font metrics, and paintEvent() lays
 * the text out from the same paddings and fonts, so the two have to change together. Hover only
 * tints the background, while the processing flag, fixed at construction, adds the ring, narrows
 * the text and blocks taps. Clicks and context menus go out through the two callbacks.
 */
#include "features/templates/TemplateListItem.h"

#include "widgets/ProgressRing.h"
#include "widgets/ThemeController.h"

#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

namespace app {
namespace {

constexpr int kPadH = 16;
constexpr int kPadV = 10;
constexpr int kLineGap = 3;
constexpr int kRing = 20;

}  // namespace

TemplateListItem::TemplateListItem(Template tmpl, bool processing, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), template_(std::move(tmpl)), processing_(processing), onTap_(std::move(onTap)) {
  setObjectName(QStringLiteral("templateRow_") + template_.id);
  setAttribute(Qt::WA_Hover);
  setCursor(processing_ ? Qt::ArrowCursor : Qt::PointingHandCursor);
  setToolTip(template_.title);
  const QFontMetrics title(Theme::font(14, QFont::DemiBold));
  const QFontMetrics body(Theme::font(13));
  // Room for two body lines is reserved even when the text needs one, so rows share one height
  // whatever their text.
  setFixedHeight(2 * kPadV + title.height() + kLineGap + 2 * body.lineSpacing());
  if (processing_) {
    auto* ring = new ProgressRing(kRing, 2, this);
    ring->setObjectName(QStringLiteral("templateRowProgress"));
    ring->setColor(ThemeController::current().colors.primary);
    // Only the size counts here; resizeEvent() moves the ring to the right edge once the row's
    // width is known.
    ring->setGeometry(0, 0, kRing, kRing);
  }
}

QString TemplateListItem::secondLine(const Template& tmpl) {
  return tmpl.description.isEmpty() ? tmpl.prompt : tmpl.description;
}

void TemplateListItem::setOnContextMenu(std::function<void(const QPoint&)> onContextMenu) {
  onContextMenu_ = std::move(onContextMenu);
}

void TemplateListItem::mouseReleaseEvent(QMouseEvent* event) {
  // The release has to land inside the row, so dragging off it before letting go cancels the tap.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && !processing_ && onTap_) {
    const auto tap = onTap_;  // the tap may close the sheet that owns this row
    tap();
    return;
  }
  QWidget::mouseReleaseEvent(event);
}

void TemplateListItem::contextMenuEvent(QContextMenuEvent* event) {
  if (!onContextMenu_) return QWidget::contextMenuEvent(event);
  onContextMenu_(event->globalPos());
}

void TemplateListItem::enterEvent(QEnterEvent*) {
  hovered_ = true;
  update();
}

void TemplateListItem::leaveEvent(QEvent*) {
  hovered_ = false;
  update();
}

void TemplateListItem::paintEvent(QPaintEvent*) {
  const Theme& theme = ThemeController::current();
  QPainter p(this);
  if (hovered_ && !processing_) p.fillRect(rect(), Theme::faded(theme.colors.text, 0.04));
  // A processing row gives up 20 + 12 = 32 pixels on the right, which keeps the text clear of the
  // ring.
  const int right = processing_ ? kRing + 12 : 0;
  const QRect text = rect().adjusted(kPadH, kPadV, -kPadH - right, -kPadV);
  const QFont titleFont = Theme::font(14, QFont::DemiBold);
  const QFontMetrics tm(titleFont);
  p.setFont(titleFont);
  p.setPen(theme.colors.text);
  p.drawText(QRect(text.left(), text.top(), text.width(), tm.height()), Qt::AlignLeft | Qt::AlignVCenter,
             tm.elidedText(template_.title, Qt::ElideRight, text.width()));
  const QFont bodyFont = Theme::font(13);
  const QFontMetrics bm(bodyFont);
  p.setFont(bodyFont);
  p.setPen(Theme::faded(theme.colors.text, 0.6));
  // Two lines at most: the first wraps by word, the second is cut with an ellipsis.
  const QString second = secondLine(template_).simplified();
  const int top = text.top() + tm.height() + kLineGap;
  QString first = second;
  QString rest;
  if (bm.horizontalAdvance(second) > text.width()) {
    // Steps back from one space to the previous one until the head fits; with no space left
    // lastIndexOf() gives -1 and the loop ends.
    int cut = second.size();
    while (cut > 0 && bm.horizontalAdvance(second.left(cut)) > text.width()) cut = second.lastIndexOf(QLatin1Char(' '), cut - 1);
    // A first word wider than the row leaves no space to break at, so the text is cut in half, 41
    // characters at 20, and drawing elides a half that is still too wide.
    if (cut <= 0) cut = qMax(1, int(second.size() / 2));
    first = second.left(cut);
    rest = second.mid(cut).trimmed();
  }
  p.drawText(QRect(text.left(), top, text.width(), bm.lineSpacing()), Qt::AlignLeft,
             bm.elidedText(first, Qt::ElideRight, text.width()));
  if (!rest.isEmpty()) {
    p.drawText(QRect(text.left(), top + bm.lineSpacing(), text.width(), bm.lineSpacing()), Qt::AlignLeft,
               bm.elidedText(rest, Qt::ElideRight, text.width()));
  }
  p.fillRect(QRect(kPadH, height() - 1, width() - kPadH, 1), theme.colors.modalHairline);
}

void TemplateListItem::resizeEvent(QResizeEvent*) {
  if (auto* ring = findChild<ProgressRing*>()) ring->move(width() - kPadH - kRing, (height() - kRing) / 2);
}

}  // namespace app
