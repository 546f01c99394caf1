/*
 * Turns moves of a resize handle and presses of a toggle into a column's width and collapsed flag.
 * A drag runs through dragStarted, dragMoved and dragEnded: moves add up in a raw width, and the
 * column shows that width clamped until it falls below the collapse limit. Drags and toggles store
 * the collapsed flag as soon as it changes, while the width is stored when the drag ends. Each
 * change ends in the owner's callback, which carries no data, so the owner reads the new state
 * through the getters.
 */
#include "features/library/desktop/SidebarResizeState.h"

#include "features/library/LibraryMetrics.h"
#include "services/Preferences.h"
#include "theme.h"
#include "utils/Clock.h"

#include <algorithm>

namespace app {

using M = LibraryMetrics::LibraryLayout;

SidebarResizeState::Config SidebarResizeState::sidebar() {
  return Config{kWidthKey,           kCollapsedKey,       M::defaultSidebarWidth,     false, M::minSidebarWidth,
                M::maxSidebarWidth, M::collapseBelowWidth, 1, M::handleHoverSuppressMs};
}

SidebarResizeState::SidebarResizeState(Preferences& preferences, Config config)
    : preferences_(preferences),
      config_(config),
      sidebarWidth_(config.defaultWidth),
      dragWidth_(config.defaultWidth),
      collapsed_(config.defaultCollapsed) {}

SidebarResizeState::~SidebarResizeState() = default;

void SidebarResizeState::changed() const {
  if (onChanged_) onChanged_();
}

void SidebarResizeState::restore() {
  // A preference that is missing leaves the constructor's default in place.
  if (const auto width = preferences_.getDouble(QString::fromLatin1(config_.widthKey))) sidebarWidth_ = *width;
  if (const auto collapsed = preferences_.getBool(QString::fromLatin1(config_.collapsedKey))) collapsed_ = *collapsed;
  changed();
}

void SidebarResizeState::handleEntered() {
  if (suppressesHandleHover()) return;
  hovering_ = true;
  changed();
}

void SidebarResizeState::handleLeft() {
  hovering_ = false;
  changed();
}

void SidebarResizeState::dragStarted() {
  dragging_ = true;
  dragWidth_ = sidebarWidth_;
  changed();
}

namespace {

// A width between collapseBelow and minWidth gives minWidth, so the column rests at its minimum
// for a stretch before it collapses. Needs minWidth <= maxWidth, as std::clamp does.
std::optional<double> widthWithin(const SidebarResizeState::Config& config, double width) {
  if (width < config.collapseBelow) return std::nullopt;
  return std::clamp(width, config.minWidth, config.maxWidth);
}

}  // namespace

std::optional<double> SidebarResizeState::widthForDrag(double width) { return widthWithin(sidebar(), width); }

std::optional<double> SidebarResizeState::widthFor(double width) const { return widthWithin(config_, width); }

void SidebarResizeState::dragMoved(double dx) {
  if (!dragging_) return;  // a drag that collapsed the sidebar ends here
  // Added up unclamped: with a maximum of 400, a drag to 430 holds the column at 400 and the first
  // 30 back change nothing. With direction -1 a dx of -10 adds 10.
  dragWidth_ += config_.direction * dx;
  if (const auto width = widthFor(dragWidth_)) {
    sidebarWidth_ = *width;
  } else {
    // The last clamped width stays: the sidebar comes back at it.
    collapsed_ = true;
    hovering_ = false;
    dragging_ = false;
    preferences_.setBool(QString::fromLatin1(config_.collapsedKey), true);
  }
  changed();
}

void SidebarResizeState::dragEnded() {
  dragging_ = false;
  // After a drag that collapsed the column, this stores the last clamped width.
  preferences_.setDouble(QString::fromLatin1(config_.widthKey), sidebarWidth_);
  changed();
}

void SidebarResizeState::toggle() {
  collapsed_ = !collapsed_;
  if (!collapsed_) {
    // The handle appears under the pointer that just pressed the toggle.
    hovering_ = false;
    // While this timer is active handleEntered returns early, and an enter it ignored is not made
    // up for later: the handle lights up at the next enter.
    suppressHover_ = Clock::current().singleShot(std::chrono::milliseconds(config_.hoverSuppressMs), [this] { changed(); });
  }
  preferences_.setBool(QString::fromLatin1(config_.collapsedKey), collapsed_);
  changed();
}

void SidebarResizeState::setCollapsed(bool collapsed) {
  collapsed_ = collapsed;
  if (collapsed) {
    hovering_ = false;
    dragging_ = false;
  }
  preferences_.setBool(QString::fromLatin1(config_.collapsedKey), collapsed_);
  changed();
}

}  // namespace app
