/*
 * Places the sidebar, content panel, resize handle, toggle and Ask AI button by hand inside a
 * canvas child. relayout works out the whole geometry from the widget's size, the resize state and
 * the library's flags; resize events, sidebar state changes and library changes all lead to it.
 * Drags over the content panel are caught by an event filter and passed to the drop handler, whose
 * dragging signal drives the overlay. The constructor has to create the children before it hooks
 * up and restores the resize state, because relayout uses them without null checks.
 */
#include "features/library/desktop/ResponsiveLibraryLayout.h"

#include "features/library/LibraryMetrics.h"
#include "features/library/LibraryProvider.h"
#include "features/library/desktop/ResizeHandle.h"
#include "features/library/desktop/DesktopContentPanel.h"
#include "features/library/desktop/DesktopSidebar.h"
#include "features/library/drop/DesktopDropHandler.h"
#include "features/library/drop/DropZoneOverlay.h"
#include "utils/Logger.h"
#include "widgets/ColorTransition.h"
#include "widgets/IconButton.h"
#include "widgets/ThemeController.h"

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace app {
namespace {

using M = LibraryMetrics::LibraryLayout;

// The logger is built on the first call, so it does not depend on the order in which static
// objects are initialized.
Logger& log() {
  static Logger logger(QStringLiteral("ResponsiveLibraryLayout"));
  return logger;
}

// A width as the console shows a real number: "700.0", "700.5".
QString realText(double value) {
  // Other values get QString's default of six significant digits, so 1234.5678 becomes "1234.57".
  return value == std::floor(value) ? QString::number(value, 'f', 1) : QString::number(value);
}

// "Ask AI" over the home panel: the sparkle and the label on an accent pill.
class AskAIButton : public QWidget {
 public:
  AskAIButton(std::function<void()> onTap, QWidget* parent)
      : QWidget(parent), onTap_(std::move(onTap)),
        ground_(M::menuHoverMs, AnimationController::Curve::easeInOut, [this] { update(); }) {
    setObjectName(QStringLiteral("askAIButton"));
    setCursor(Qt::PointingHandCursor);
    // A theme change sets the new colour at once; only hover and press changes fade. The
    // constructor's own refresh also sets the font, which sizeHint measures with.
    connect(&ThemeController::instance(), &ThemeController::changed, this, [this] { refresh(false); });
    refresh(false);
  }

  QSize sizeHint() const override {
    const QFontMetrics fm(font());
    // The padding, glyph and gap used here are the ones paintEvent places things by, so the two
    // must change together or the label no longer fits the pill.
    const int w = M::askAIButtonPaddingX * 2 + M::askAIButtonGlyph + M::askAIButtonGap +
                  fm.horizontalAdvance(QStringLiteral("Ask AI"));
    return {w, M::askAIButtonHeight};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const Theme& theme = ThemeController::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(ground_.value());
    // Half the height as the corner radius turns both ends into semicircles.
    const qreal r = height() / 2.0;
    p.drawRoundedRect(QRectF(rect()), r, r);
    const QRectF glyph(M::askAIButtonPaddingX, 0, M::askAIButtonGlyph, height());
    paintGlyph(p, Glyph::sparkle, glyph, M::askAIButtonGlyph, theme.colors.onPrimary);
    p.setFont(font());
    p.setPen(theme.colors.onPrimary);
    p.drawText(rect().adjusted(int(glyph.right()) + M::askAIButtonGap, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
               QStringLiteral("Ask AI"));
  }
  void enterEvent(QEnterEvent*) override {
    hovered_ = true;
    refresh(true);
  }
  void leaveEvent(QEvent*) override {
    hovered_ = false;
    pressed_ = false;
    refresh(true);
  }
  void mousePressEvent(QMouseEvent*) override {
    pressed_ = true;
    refresh(true);
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    // The widget that took the press also gets the release, even outside its bounds, so sliding
    // off before letting go cancels the tap. The callback comes last because entering Ask AI mode
    // makes this button one that relayout hides.
    const bool inside = rect().contains(event->position().toPoint());
    pressed_ = false;
    refresh(true);
    if (inside && onTap_) onTap_();
  }

 private:
  void refresh(bool animated) {
    setFont(Theme::font(M::menuEntryTextSize, QFont::DemiBold));
    const QColor accent = ThemeController::current().colors.primary;
    // Pressed wins over hovered, since the pointer is normally over the button while it is held
    // down.
    const qreal strength = pressed_ ? M::askAIPressedOpacity : hovered_ ? M::askAIHoverOpacity : 1.0;
    ground_.setTarget(Theme::faded(accent, strength), animated);
  }

  std::function<void()> onTap_;
  bool hovered_ = false;
  bool pressed_ = false;
  ColorTransition ground_;
};

}  // namespace

// With a minimum of 768, a given width of 500 yields 768 and a given width of 900 stays 900.
int ResponsiveLibraryLayout::layoutWidth(int givenWidth) { return std::max(givenWidth, M::minimumLayoutWidth); }

// Full screen is not considered here; relayout adds that condition itself.
bool ResponsiveLibraryLayout::showsAskAIButton(const LibraryProvider& library) {
  return !library.isAskAIMode() && !library.isSelectionMode() && !library.isShowingSettings() &&
         !library.selectedFileId();
}

// resize_ reads the preferences from the member, not from the parameter, which has been moved from
// by then. This relies on providers_ being declared before resize_ in the class.
ResponsiveLibraryLayout::ResponsiveLibraryLayout(LibraryLayoutProviders providers, QWidget* parent)
    : QWidget(parent), providers_(std::move(providers)), resize_(providers_.preferences) {
  setObjectName(QStringLiteral("responsiveLibraryLayout"));
  setAttribute(Qt::WA_TranslucentBackground);
  canvas_ = new QWidget(this);
  canvas_->setObjectName(QStringLiteral("libraryCanvas"));

  sidebar_ = new DesktopSidebar(providers_, canvas_);
  content_ = new DesktopContentPanel(providers_, canvas_);
  // Qt delivers drag events only to widgets that accept drops, so the filter installed next would
  // see none without this.
  content_->setAcceptDrops(true);
  content_->installEventFilter(this);
  drop_ = new DesktopDropHandler(providers_.library, providers_.teams, providers_.uploads, this);
  overlay_ = new DropZoneOverlay(content_);
  content_->setDropOverlay(overlay_);
  connect(drop_, &DesktopDropHandler::draggingChanged, overlay_, &DropZoneOverlay::setDragging);

  handle_ = new ResizeHandle(resize_, QStringLiteral("sidebarResizeHandle"), canvas_);
  auto* toggle = new IconButton(Glyph::sidebar, QString(), [this] { resize_.toggle(); }, canvas_);
  toggle->setObjectName(QStringLiteral("sidebarToggleButton"));
  toggle_ = toggle;
  askAI_ = new AskAIButton([this] { providers_.library.enterAskAIMode(); }, canvas_);

  // The callback is in place before restore runs. The relayout at the end gives the first geometry
  // whether or not restore reports a change.
  resize_.setOnChanged([this] { relayout(); });
  connect(&providers_.library, &LibraryProvider::changed, this, &ResponsiveLibraryLayout::relayout);
  resize_.restore();
  relayout();
}

ResponsiveLibraryLayout::~ResponsiveLibraryLayout() {
  // The QWidget base deletes the child widgets only after this class's members are gone. Cutting
  // the callback and the filter first keeps late changes and events from reaching a half-destroyed
  // layout.
  resize_.setOnChanged({});
  content_->removeEventFilter(this);
}

void ResponsiveLibraryLayout::resizeEvent(QResizeEvent*) { relayout(); }

void ResponsiveLibraryLayout::relayout() {
  const int given = width();
  // Only a window really narrower than the layout is worth a line: a widget
  // not shown yet has Qt's default size, and a part of the window is not it.
  const int windowWidth = window()->width();
  if (given < M::minimumLayoutWidth && isVisible() && windowWidth < M::minimumLayoutWidth) {
    log().warning(QStringLiteral("⚠️ ResponsiveLibraryLayout: Width below minimum (%1 < %2), forcing desktop layout")
                      .arg(realText(windowWidth), realText(M::minimumLayoutWidth)));
  }
  const int w = layoutWidth(given);
  const int h = height();
  canvas_->setGeometry(0, 0, w, h);
  const LibraryProvider& library = providers_.library;
  const bool fullScreen = library.isFullScreen();
  // Full screen only overrides the collapsed state and does not alter it, so leaving full screen
  // brings back the sidebar or the toggle as it was.
  const bool sidebarShown = !fullScreen && !resize_.isCollapsed();
  // The width is rounded once and shared, so the panels meet without a gap or overlap: 280.6
  // becomes 281, where the sidebar ends and the content starts.
  const int sidebarWidth = sidebarShown ? int(std::lround(resize_.sidebarWidth())) : 0;

  sidebar_->setVisible(sidebarShown);
  if (sidebarShown) sidebar_->setGeometry(0, 0, sidebarWidth, h);
  content_->setGeometry(sidebarWidth, 0, w - sidebarWidth, h);
  content_->setSeparatorShown(sidebarShown);

  handle_->setVisible(sidebarShown);
  if (sidebarShown) {
    // The handle straddles the border, so it can be grabbed from either side: 8 wide at a border
    // of 280, it covers 276 to 284. It is raised because it overlaps both panels.
    handle_->setGeometry(sidebarWidth - M::handleWidth / 2, 0, M::handleWidth, h);
    handle_->raise();
    handle_->update();
  }
  // Outside full screen exactly one of the handle and the toggle shows.
  const bool showToggle = !fullScreen && resize_.isCollapsed();
  toggle_->setVisible(showToggle);
  if (showToggle) {
    const QSize s = toggle_->sizeHint();
    toggle_->setGeometry(M::toggleInset, h - M::toggleInset - s.height(), s.width(), s.height());
    toggle_->raise();
  }
  const bool showAskAI = !fullScreen && showsAskAIButton(library);
  askAI_->setVisible(showAskAI);
  if (showAskAI) {
    const QSize s = askAI_->sizeHint();
    askAI_->setGeometry(w - M::askAIButtonRight - s.width(), M::askAIButtonTop, s.width(), s.height());
    askAI_->raise();
  }
}

// The handler works on the panel's own event object, so what it accepts or ignores holds for the
// panel. Returning true keeps the panel from handling the drag a second time; other events go
// through untouched.
bool ResponsiveLibraryLayout::eventFilter(QObject* watched, QEvent* event) {
  if (watched == content_) {
    switch (event->type()) {
      case QEvent::DragEnter:
        drop_->dragEnterEvent(static_cast<QDragEnterEvent*>(event));
        return true;
      case QEvent::DragMove:
        drop_->dragMoveEvent(static_cast<QDragMoveEvent*>(event));
        return true;
      case QEvent::DragLeave:
        drop_->dragLeaveEvent(static_cast<QDragLeaveEvent*>(event));
        return true;
      case QEvent::Drop:
        drop_->dropEvent(static_cast<QDropEvent*>(event), this);
        return true;
      default:
        break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace app
