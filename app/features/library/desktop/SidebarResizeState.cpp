#include "features/library/desktop/SidebarResizeState.h"

#include "services/Preferences.h"
#include "theme.h"
#include "utils/Clock.h"

#include <algorithm>

namespace app {

using M = Theme::LibraryLayout;

SidebarResizeState::SidebarResizeState(Preferences* preferences)
    : preferences_(preferences), sidebarWidth_(M::defaultSidebarWidth), dragWidth_(M::defaultSidebarWidth) {}

SidebarResizeState::~SidebarResizeState() = default;

Preferences& SidebarResizeState::preferences() const { return preferences_ ? *preferences_ : Preferences::shared(); }

void SidebarResizeState::changed() const {
  if (onChanged_) onChanged_();
}

void SidebarResizeState::restore() {
  if (const auto width = preferences().getDouble(QString::fromLatin1(kWidthKey))) sidebarWidth_ = *width;
  if (const auto collapsed = preferences().getBool(QString::fromLatin1(kCollapsedKey))) collapsed_ = *collapsed;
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

std::optional<double> SidebarResizeState::widthForDrag(double width) {
  if (width < M::collapseBelowWidth) return std::nullopt;
  return std::clamp(width, M::minSidebarWidth, M::maxSidebarWidth);
}

void SidebarResizeState::dragMoved(double dx) {
  if (!dragging_) return;  // a drag that collapsed the sidebar ends here
  dragWidth_ += dx;
  if (const auto width = widthForDrag(dragWidth_)) {
    sidebarWidth_ = *width;
  } else {
    // The last clamped width stays: the sidebar comes back at it.
    collapsed_ = true;
    hovering_ = false;
    dragging_ = false;
    preferences().setBool(QString::fromLatin1(kCollapsedKey), true);
  }
  changed();
}

void SidebarResizeState::dragEnded() {
  dragging_ = false;
  preferences().setDouble(QString::fromLatin1(kWidthKey), sidebarWidth_);
  changed();
}

void SidebarResizeState::toggle() {
  collapsed_ = !collapsed_;
  if (!collapsed_) {
    // The handle appears under the pointer that just pressed the toggle.
    hovering_ = false;
    suppressHover_ = Clock::current().singleShot(std::chrono::milliseconds(M::handleHoverSuppressMs), [this] { changed(); });
  }
  preferences().setBool(QString::fromLatin1(kCollapsedKey), collapsed_);
  changed();
}

}  // namespace app
