/*
 * Covers the window with a transparent child widget and lists files on a card inside it, reporting
 * each removal through a callback. It works on its own copies of the ids, the cache and the
 * unavailable set. rebuildRows() makes the rows anew from them at construction, on a theme change
 * and after a removal, and place() then fits the card to its rows where their number may have
 * changed. A resize of the window also leads to place(), and dismiss() ends the overlay by
 * deleting it.
 */
#include "features/ask_ai/widgets/FilesPopoverOverlay.h"

#include "features/ai_text/FileChip.h"
#include "widgets/Glyph.h"
#include "widgets/ProgressRing.h"
#include "widgets/ThemeController.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

namespace app {
namespace {

constexpr int kPad = 12;
constexpr int kRowGap = 8;
constexpr int kIcon = 16;
constexpr int kRemoveGlyph = 14;
constexpr int kTitlePixels = 14;
constexpr int kRowPixels = 13;
constexpr qreal kRadius = 12;
constexpr qreal kStroke = 1.5;
constexpr int kNameCut = 22;
constexpr int kNameLimit = 25;

// The card: filled and rounded, painted by itself.
class PopoverCard : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    const Theme& theme = ThemeController::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // Inset by half a pixel, so the one-pixel outline falls on whole pixels and is not cut off at
    // the widget's edge.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
    p.fillPath(path, theme.colors.modalBackground);
    p.setPen(QPen(theme.colors.modalHairline, 1));
    p.drawPath(path);
  }
};

}  // namespace

FilesPopoverOverlay::FilesPopoverOverlay(QStringList ids, QHash<QString, File> cache,
                                         std::function<void(const QString&)> onRemove, QWidget* window,
                                         QSet<QString> unavailable)
    : QWidget(window),
      ids_(std::move(ids)),
      cache_(std::move(cache)),
      unavailable_(std::move(unavailable)),
      onRemove_(std::move(onRemove)) {
  setObjectName(QStringLiteral("filesPopover"));
  card_ = new PopoverCard(this);
  card_->setObjectName(QStringLiteral("filesPopoverCard"));
  auto* column = new QVBoxLayout(card_);
  column->setContentsMargins(kPad, kPad, kPad, kPad);
  column->setSpacing(kRowGap);
  title_ = new QLabel(QStringLiteral("Selected Files"), card_);
  QFont titleFont = ThemeController::current().text.titleMedium.font();
  titleFont.setPixelSize(kTitlePixels);
  titleFont.setWeight(QFont::DemiBold);
  title_->setFont(titleFont);
  column->addWidget(title_);
  rows_ = new QVBoxLayout;
  rows_->setSpacing(kRowGap);
  column->addLayout(rows_);
  rebuildRows();
  connect(&ThemeController::instance(), &ThemeController::changed, this, [this] { rebuildRows(); });
  // A child outside any layout does not follow its parent's size, so the window's resizes are
  // watched to cover it again.
  window->installEventFilter(this);
  place();
  // A child added to a window already on screen stays hidden until it is shown, and raise() puts
  // it above its siblings.
  show();
  raise();
}

QString FilesPopoverOverlay::rowName(const QString& name) {
  // A name of 25 characters stays whole; one of 26 becomes 22 plus three dots, so a cut name is
  // never longer than the longest whole one.
  return name.size() > kNameLimit ? name.left(kNameCut) + QStringLiteral("...") : name;
}

void FilesPopoverOverlay::rebuildRows() {
  while (QLayoutItem* item = rows_->takeAt(0)) {
    if (QWidget* old = item->widget()) {
      // A click on a row's own remove button can lead here, so the row must outlive that signal
      // and is deleted later. Hiding it takes it off the card until then.
      old->hide();
      old->deleteLater();
    }
    // takeAt() hands the layout item over to the caller; deleting it does not delete the widget it
    // held.
    delete item;
  }
  const Theme& theme = ThemeController::current();
  QPalette ink = card_->palette();
  ink.setColor(QPalette::WindowText, theme.colors.text);
  card_->setPalette(ink);
  title_->setPalette(ink);
  for (const QString& id : std::as_const(ids_)) {
    auto* row = new QWidget(card_);
    row->setObjectName(QStringLiteral("filesPopoverRow"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    const auto known = cache_.constFind(id);
    auto* text = new QLabel(row);
    QFont font = theme.text.bodyMedium.font();
    font.setPixelSize(kRowPixels);
    // The cache wins: an id that is both cached and marked unavailable shows its name. An id in
    // neither is still loading and gets a spinner in place of the icon.
    if (known == cache_.constEnd() && unavailable_.contains(id)) {
      font.setItalic(true);
      text->setText(FileChip::unavailableText());
    } else if (known == cache_.constEnd()) {
      auto* spinner = new ProgressRing(kIcon, kStroke, row);
      spinner->setColor(theme.colors.icon);
      line->addWidget(spinner);
      font.setItalic(true);
      text->setText(QStringLiteral("Loading..."));
    } else {
      auto* icon = new QLabel(row);
      icon->setPixmap(glyphPixmap(FileChip::isAudioOnly(*known) ? Glyph::audio : Glyph::video, kIcon,
                                  theme.colors.primary, devicePixelRatioF()));
      line->addWidget(icon);
      text->setText(rowName(known->name));
    }
    text->setFont(font);
    text->setPalette(ink);
    line->addWidget(text, 1);
    auto* remove = new QToolButton(row);
    remove->setObjectName(QStringLiteral("filesPopoverRemove"));
    remove->setAutoRaise(true);
    remove->setToolTip(QStringLiteral("Remove"));
    remove->setIcon(QIcon(glyphPixmap(Glyph::close, kRemoveGlyph, theme.colors.icon, devicePixelRatioF())));
    // The id is captured by value, as the list the loop refers to changes when a row is removed.
    connect(remove, &QToolButton::clicked, this, [this, id] { this->remove(id); });
    line->addWidget(remove);
    rows_->addWidget(row);
  }
}

void FilesPopoverOverlay::remove(const QString& id) {
  // The callback runs before the list changes, and also for an id that is not listed. removeAll()
  // then drops duplicates of the id as well, so one click can take away several rows.
  if (onRemove_) onRemove_(id);
  ids_.removeAll(id);
  if (ids_.isEmpty()) {
    dismiss();
    return;
  }
  rebuildRows();
  place();
}

void FilesPopoverOverlay::dismiss() {
  hide();
  // Deletion waits for the event loop, because this is reached from the overlay's own mouse
  // handler and from a button inside it.
  deleteLater();
}

QRect FilesPopoverOverlay::cardRect() const { return card_->geometry(); }

void FilesPopoverOverlay::place() {
  QWidget* window = parentWidget();
  if (!window) return;
  setGeometry(window->rect());
  // Narrow windows keep a 12-pixel margin on both sides: one 300 wide gives a card of 276 at x =
  // 12, while one 800 wide gives the full 320 at x = 240.
  const int width = std::min(kMaxCardWidth, window->width() - 2 * kPad);
  card_->setFixedWidth(width);
  card_->adjustSize();
  const int height = card_->sizeHint().height();
  // The card grows upwards from a fixed bottom edge: in a window 600 high, a card of 120 starts at
  // 600 - 80 - 120 = 400.
  card_->setGeometry((window->width() - width) / 2, window->height() - kBottomGap - height, width, height);
}

void FilesPopoverOverlay::paintEvent(QPaintEvent*) {}

void FilesPopoverOverlay::mousePressEvent(QMouseEvent* event) {
  // Accepting the press keeps it from reaching the window below. Presses that the card and its
  // children ignore arrive here too, hence the test of the position before closing.
  event->accept();
  if (!card_->geometry().contains(event->position().toPoint())) dismiss();
}

bool FilesPopoverOverlay::eventFilter(QObject* watched, QEvent* event) {
  // The resize is only observed; the event still goes on to the window itself.
  if (watched == parentWidget() && event->type() == QEvent::Resize) place();
  return QWidget::eventFilter(watched, event);
}

}  // namespace app
