#pragma once

#include "features/library/desktop/LibraryLayoutProviders.h"

#include <QPointer>
#include <QWidget>

#include <optional>

namespace app {

class DropZoneOverlay;

// The right side of the desktop layout: one view chosen from the library's
// view modes (Ask AI, selection, settings, the home panel or the open
// recording), on a plain background with a separator on its left edge
// while the sidebar is shown.
class DesktopContentPanel : public QWidget {
  Q_OBJECT

 public:
  enum class View { askAIFull, askAISelection, selectionActions, settings, recordingActions, recording };

  struct Modes {
    bool isAskAIMode = false;
    bool isSelectionMode = false;
    bool hasSelectedFiles = false;
    bool isShowingSettings = false;
    bool hasSelectedFile = false;
  };

  // The first matching mode wins.
  static View chooseView(const Modes& modes);
  static Modes modesOf(const LibraryProvider& library);
  // What the recording view is given; a new key builds a new view.
  static LibraryLayoutProviders::RecordingViewArgs recordingArgs(const LibraryProvider& library);

  DesktopContentPanel(const LibraryLayoutProviders& providers, QWidget* parent = nullptr);
  ~DesktopContentPanel() override;

  View shownView() const { return shownView_; }
  QWidget* shownWidget() const { return shown_; }
  bool isHovering() const { return isHovering_; }
  void setSeparatorShown(bool shown);
  bool showsSeparator() const { return separator_; }
  // Laid over the shown view by the layout's drop region.
  void setDropOverlay(DropZoneOverlay* overlay);

 signals:
  void hoveringChanged(bool hovering);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void rebuild();
  QWidget* build(View view);
  void place();
  void setHovering(bool hovering);

  LibraryLayoutProviders providers_;
  View shownView_ = View::recordingActions;
  std::optional<std::pair<QString, std::optional<qint64>>> shownRecording_;
  QPointer<QWidget> shown_;
  QPointer<DropZoneOverlay> overlay_;
  bool separator_ = true;
  bool isHovering_ = false;
};

}  // namespace app
