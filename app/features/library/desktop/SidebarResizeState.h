#pragma once

#include "utils/ClockTimer.h"

#include <functional>
#include <optional>
#include <memory>

namespace app {

class Preferences;

// The sidebar's width and collapsed state as the layout's resize handle and
// toggle button change them, kept in the preferences "desktop_sidebar_width"
// and "desktop_sidebar_collapsed".
class SidebarResizeState {
 public:
  static constexpr const char* kWidthKey = "desktop_sidebar_width";
  static constexpr const char* kCollapsedKey = "desktop_sidebar_collapsed";

  // Without a store the app's shared one serves.
  explicit SidebarResizeState(Preferences* preferences = nullptr);
  ~SidebarResizeState();
  SidebarResizeState(const SidebarResizeState&) = delete;
  SidebarResizeState& operator=(const SidebarResizeState&) = delete;

  // After every change, so the layout follows.
  void setOnChanged(std::function<void()> onChanged) { onChanged_ = std::move(onChanged); }

  double sidebarWidth() const { return sidebarWidth_; }
  double dragWidth() const { return dragWidth_; }
  bool isCollapsed() const { return collapsed_; }
  bool isDraggingHandle() const { return dragging_; }
  bool isHoveringHandle() const { return hovering_; }
  bool suppressesHandleHover() const { return suppressHover_.isActive(); }
  // The accent line in the handle's middle.
  bool showsHandleLine() const { return hovering_ || dragging_; }

  // The stored values replace the defaults; the width is used as stored.
  void restore();

  void handleEntered();
  void handleLeft();
  void dragStarted();
  void dragMoved(double dx);
  void dragEnded();
  // The toggle button: collapse or expand.
  void toggle();

  // The width a drag of `width` gives: clamped, or none when it collapses.
  static std::optional<double> widthForDrag(double width);

 private:
  Preferences& preferences() const;
  void changed() const;

  Preferences* preferences_;
  std::function<void()> onChanged_;
  double sidebarWidth_;
  double dragWidth_;
  bool collapsed_ = false;
  bool dragging_ = false;
  bool hovering_ = false;
  ClockTimer suppressHover_;
};

}  // namespace app
