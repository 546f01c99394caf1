#pragma once

#include "utils/ClockTimer.h"

#include <functional>
#include <optional>
#include <memory>

namespace app {

class Preferences;

// A side column's width and collapsed state as its resize handle and toggle
// change them, kept in two preferences. The library's sidebar is the
// default; the recording detail view's chat column is another use (its
// handle on the left edge, so moving left widens).
class SidebarResizeState {
 public:
  static constexpr const char* kWidthKey = "desktop_sidebar_width";
  static constexpr const char* kCollapsedKey = "desktop_sidebar_collapsed";

  struct Config {
    const char* widthKey;
    const char* collapsedKey;
    double defaultWidth;
    bool defaultCollapsed;
    double minWidth;
    double maxWidth;
    double collapseBelow;  // a drag to a narrower width collapses
    int direction;         // +1: moving right widens; -1: moving left widens
    int hoverSuppressMs;   // after the toggle opens the column
  };
  static Config sidebar();

  explicit SidebarResizeState(Preferences& preferences, Config config = sidebar());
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
  // A collapse or reopening the layout decides (a narrow window); stored.
  void setCollapsed(bool collapsed);

  // The width a drag of `width` gives: clamped, or none when it collapses.
  static std::optional<double> widthForDrag(double width);
  std::optional<double> widthFor(double width) const;
  const Config& config() const { return config_; }

 private:
  void changed() const;

  Preferences& preferences_;
  Config config_;
  std::function<void()> onChanged_;
  double sidebarWidth_;
  double dragWidth_;
  bool collapsed_ = false;
  bool dragging_ = false;
  bool hovering_ = false;
  ClockTimer suppressHover_;
};

}  // namespace app
