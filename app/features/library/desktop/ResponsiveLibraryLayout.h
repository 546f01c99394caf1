#pragma once

#include "features/library/desktop/LibraryLayoutProviders.h"
#include "features/library/desktop/SidebarResizeState.h"

#include <QPointer>
#include <QWidget>

namespace app {

class DesktopContentPanel;
class DesktopDropHandler;
class DesktopSidebar;
class DropZoneOverlay;

// The home view of the signed-in main window: the sidebar on the left, the
// content panel on the right, a handle that resizes or collapses the
// sidebar, a button that brings it back, the "Ask AI" button over the home
// panel, and the content panel as the drop target for media files. Below
// 768 points of width it lays out as 768 wide.
class ResponsiveLibraryLayout : public QWidget {
  Q_OBJECT

 public:
  explicit ResponsiveLibraryLayout(LibraryLayoutProviders providers, QWidget* parent = nullptr);
  ~ResponsiveLibraryLayout() override;

  // The width the layout is laid out for.
  static int layoutWidth(int givenWidth);
  // The Ask AI button shows while the content panel shows the home panel.
  static bool showsAskAIButton(const LibraryProvider& library);

  SidebarResizeState& resizeState() { return resize_; }
  DesktopSidebar* sidebar() const { return sidebar_; }
  DesktopContentPanel* contentPanel() const { return content_; }
  QWidget* resizeHandle() const { return handle_; }
  QWidget* toggleButton() const { return toggle_; }
  QWidget* askAIButton() const { return askAI_; }
  DesktopDropHandler* dropHandler() const { return drop_; }
  DropZoneOverlay* dropOverlay() const { return overlay_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void relayout();

  LibraryLayoutProviders providers_;
  SidebarResizeState resize_;
  QWidget* canvas_ = nullptr;  // laid out at no less than the minimum width
  DesktopSidebar* sidebar_ = nullptr;
  DesktopContentPanel* content_ = nullptr;
  QWidget* handle_ = nullptr;
  QWidget* toggle_ = nullptr;
  QWidget* askAI_ = nullptr;
  DesktopDropHandler* drop_ = nullptr;
  DropZoneOverlay* overlay_ = nullptr;
};

}  // namespace app
