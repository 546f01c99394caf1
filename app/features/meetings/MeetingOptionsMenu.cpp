/*
 * Shows a small animated menu as a child widget that covers the whole window, so that clicks
 * outside the card reach it too. Painting and hit testing both start from cardRect, which follows
 * from the anchor, the window width and the entry list. The menu removes itself: choose hides it
 * and schedules its deletion before running an action, while dismiss plays the animation backwards
 * and the finished handler deletes it.
 */
#include "features/meetings/MeetingOptionsMenu.h"

#include "widgets/RoundedPanel.h"
#include "widgets/SoftShadow.h"
#include "widgets/ThemeController.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace app {
namespace {

constexpr qreal kRadius = 10;
constexpr int kPaddingY = 4;
constexpr int kGlyph = 16;

// Fast at first, then slowing: t = 0.5 already gives 1 - 0.5^4 = 0.9375.
qreal quarticOut(qreal t) { return 1 - std::pow(1 - t, 4); }

}  // namespace

const std::vector<MeetingOptionsMenu::Entry>& MeetingOptionsMenu::entries() {
  static const std::vector<Entry> list = {
      {QStringLiteral("launch"), QStringLiteral("Open meeting"), Glyph::externalLink},
      {QStringLiteral("copy"), QStringLiteral("Copy meeting link"), Glyph::copy},
      {QStringLiteral("bot"), QStringLiteral("Join with bot"), Glyph::video},
  };
  return list;
}

// In a window 800 wide, an anchor at 700 would end at 900, so the card moves to 800 - 208 = 592.
// An anchor at 600 ends exactly at 800 and stays.
int MeetingOptionsMenu::leftFor(int anchorX, int windowWidth) {
  return anchorX + kWidth > windowWidth ? windowWidth - kEdgeRoom : anchorX;
}

// The window owns the menu as its parent. The returned pointer is good only until the menu deletes
// itself, so a caller that keeps it needs a QPointer.
MeetingOptionsMenu* MeetingOptionsMenu::open(QWidget* window, QPoint anchor, Actions actions) {
  if (!window) return nullptr;
  auto* menu = new MeetingOptionsMenu(window->window(), anchor, std::move(actions));
  menu->show();
  menu->raise();
  return menu;
}

MeetingOptionsMenu::MeetingOptionsMenu(QWidget* window, QPoint anchor, Actions actions)
    : QWidget(window), anchor_(anchor), actions_(std::move(actions)) {
  setObjectName(QStringLiteral("meetingOptionsMenu"));
  setMouseTracking(true);
  setGeometry(window->rect());
  // The layer is not in a layout, so it has to watch the window to follow its size.
  window->installEventFilter(this);
  animation_.setOnTick([this] { update(); });
  animation_.setOnFinished([this](AnimationController::Status status) {
    // The closing_ test keeps the deletion tied to dismiss, which sets it before reversing.
    if (status == AnimationController::Status::dismissed && closing_) deleteLater();
  });
  animation_.forward();
}

// Three entries give 3 * 36 + 2 * 4 = 116 in height. This is the full-size card, and clicks are
// tested against it even while the animation paints it smaller.
QRect MeetingOptionsMenu::cardRect() const {
  const int height = int(entries().size()) * kEntryHeight + 2 * kPaddingY;
  return {leftFor(anchor_.x(), width()), anchor_.y(), kWidth, height};
}

int MeetingOptionsMenu::entryAt(QPoint point) const {
  const QRect card = cardRect();
  if (!card.contains(point)) return -1;
  // Division rounds toward zero, so the top padding counts as the first entry: (1 - 4) / 36 = 0.
  // In the bottom padding (112 - 4) / 36 = 3, which is past the last entry and gives -1.
  const int index = (point.y() - card.top() - kPaddingY) / kEntryHeight;
  return index >= 0 && index < int(entries().size()) ? index : -1;
}

// The actions are copied to a local first, so they stay valid even if one of them destroys the
// window and this menu with it. An unknown key removes the menu and runs nothing.
void MeetingOptionsMenu::choose(const QString& key) {
  // Removed at once, without the closing animation.
  const Actions actions = actions_;
  hide();
  deleteLater();
  if (key == QLatin1String("launch") && actions.open) actions.open();
  if (key == QLatin1String("copy") && actions.copy) actions.copy();
  if (key == QLatin1String("bot") && actions.joinWithBot) actions.joinWithBot();
}

void MeetingOptionsMenu::dismiss() {
  // A second click during the closing animation must not start the reverse again.
  if (closing_) return;
  closing_ = true;
  animation_.reverse();
}

void MeetingOptionsMenu::mousePressEvent(QMouseEvent* event) {
  event->accept();
  const int index = entryAt(event->position().toPoint());
  if (index >= 0) {
    // Nothing may touch the menu after this call, since the action may have destroyed it.
    choose(entries().at(size_t(index)).key);
  } else if (!cardRect().contains(event->position().toPoint())) {
    // A press on the card that hits no entry does neither and leaves the menu open.
    dismiss();
  }
}

void MeetingOptionsMenu::mouseMoveEvent(QMouseEvent* event) {
  const int index = entryAt(event->position().toPoint());
  // Repaints only when the pointer crosses into another entry, not on each move.
  if (index != hovered_) {
    hovered_ = index;
    setCursor(index >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
  }
}

bool MeetingOptionsMenu::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
  return QWidget::eventFilter(watched, event);
}

void MeetingOptionsMenu::paintEvent(QPaintEvent*) {
  const Theme& theme = ThemeController::current();
  const qreal t = animation_.value();
  const qreal scale = quarticOut(t);
  // Opacity is full at t = 0.6, before the growth ends. At t = 0.3 it is 0.5, while the scale is
  // already about 0.76.
  const qreal opacity = std::min<qreal>(1, t / 0.6);
  if (scale <= 0) return;
  const QRectF card(cardRect());
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setOpacity(opacity);
  // Grows from its top-left corner.
  p.translate(card.topLeft());
  p.scale(scale, scale);
  p.translate(-card.topLeft());
  SoftShadow{theme.colors.modalShadow, 16, QPointF(0, 4)}.paint(p, card, kRadius);
  RoundedPanel::paint(p, card, RoundedPanel::card(kRadius), theme.colors);
  p.setFont(Theme::font(13));
  for (int i = 0; i < int(entries().size()); ++i) {
    const Entry& entry = entries().at(size_t(i));
    // Uses the same padding and entry height as entryAt, so the highlighted row is the one a click
    // chooses.
    const QRectF row(card.left() + 4, card.top() + kPaddingY + i * kEntryHeight, card.width() - 8, kEntryHeight);
    if (i == hovered_) {
      p.setPen(Qt::NoPen);
      p.setBrush(theme.colors.iconButtonHover);
      p.drawRoundedRect(row, 6, 6);
    }
    paintGlyph(p, entry.icon, QRectF(row.left() + 8, row.top(), kGlyph, row.height()), kGlyph, theme.colors.icon);
    p.setPen(theme.colors.text);
    // The label starts 8 + 16 + 10 = 34 into the row, clear of the glyph.
    p.drawText(row.adjusted(8 + kGlyph + 10, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft, entry.label);
  }
}

}  // namespace app
