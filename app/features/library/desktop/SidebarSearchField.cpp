/*
 * Places a frameless line edit on a rounded field painted by hand, with a glyph to its left and a
 * clear control to its right. The edit's textChanged signal is the single path for changes: the
 * clear control merely empties the edit, and the signal then hides the control and tells the
 * owner. A theme change reaches the edit through its palette and the painted parts through a
 * repaint that reads the current theme.
 */
#include "features/library/desktop/SidebarSearchField.h"

#include "features/library/LibraryMetrics.h"
#include "widgets/Glyph.h"
#include "widgets/ThemeController.h"

#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>

namespace app {
namespace {

using M = LibraryMetrics::LibraryLayout;

// The round clear control.
class ClearDot : public QWidget {
 public:
  explicit ClearDot(QWidget* parent, std::function<void()> onClick) : QWidget(parent), onClick_(std::move(onClick)) {
    setObjectName(QStringLiteral("searchClearButton"));
    setCursor(Qt::PointingHandCursor);
    setFixedSize(M::searchClearSize, M::searchClearSize);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const Theme& theme = ThemeController::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::faded(theme.colors.text, M::searchClearOpacity));
    p.drawEllipse(rect());
    paintGlyph(p, Glyph::close, rect(), M::searchClearGlyph, theme.colors.windowBackground);
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    // Acts on release, so dragging off the dot before letting go cancels the click.
    if (rect().contains(event->position().toPoint()) && onClick_) onClick_();
  }

 private:
  std::function<void()> onClick_;
};

}  // namespace

SidebarSearchField::SidebarSearchField(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("sidebarSearch"));
  setFixedHeight(M::searchHeight);
  edit_ = new QLineEdit(this);
  edit_->setObjectName(QStringLiteral("searchField"));
  edit_->setPlaceholderText(QStringLiteral("Search"));
  edit_->setFrame(false);
  edit_->setFont(Theme::font(M::menuEntryTextSize));
  clear_ = new ClearDot(this, [this] { edit_->clear(); });
  // The edit starts empty and has sent no textChanged yet that would hide the control.
  clear_->hide();
  connect(edit_, &QLineEdit::textChanged, this, [this](const QString& text) {
    clear_->setVisible(!text.isEmpty());
    if (onChanged_) onChanged_(text);
  });
  connect(&ThemeController::instance(), &ThemeController::changed, this, &SidebarSearchField::applyTheme);
  // The signal reports later theme changes only, so the first colours are set here.
  applyTheme();
}

QString SidebarSearchField::text() const { return edit_->text(); }

QSize SidebarSearchField::sizeHint() const { return {M::pickerMenuMinWidth, M::searchHeight}; }

void SidebarSearchField::applyTheme() {
  const Theme& theme = ThemeController::current();
  QPalette p = ThemeController::instance().palette();
  // An opaque base would cover the rounded fill that paintEvent draws beneath the edit.
  p.setColor(QPalette::Base, Qt::transparent);
  p.setColor(QPalette::Text, theme.colors.textFieldText);
  p.setColor(QPalette::PlaceholderText, theme.colors.textFieldPlaceholder);
  edit_->setPalette(p);
  edit_->setAttribute(Qt::WA_TranslucentBackground);
  update();
}

void SidebarSearchField::resizeEvent(QResizeEvent*) {
  const int left = M::searchPaddingX + M::searchGlyph + M::searchGap;
  // Room for the clear control is kept even while it is hidden, so the edit keeps its width when
  // typing starts. With a padding of 8, a control of 16 and a gap of 6, the edit ends 30 before
  // the right edge.
  const int right = M::searchPaddingX + M::searchClearSize + M::searchGap;
  edit_->setGeometry(left, 0, width() - left - right, height());
  clear_->move(width() - M::searchPaddingX - M::searchClearSize, (height() - M::searchClearSize) / 2);
}

void SidebarSearchField::paintEvent(QPaintEvent*) {
  const Theme& theme = ThemeController::current();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(theme.colors.textFieldFill);
  p.drawRoundedRect(QRectF(rect()), M::searchRadius, M::searchRadius);
  paintGlyph(p, Glyph::search, QRectF(M::searchPaddingX, 0, M::searchGlyph, height()), M::searchGlyph,
             theme.colors.textFieldPlaceholder);
}

}  // namespace app
