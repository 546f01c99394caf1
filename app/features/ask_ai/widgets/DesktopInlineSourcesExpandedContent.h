#pragma once

#include <QPointer>
#include <QWidget>

namespace app {

class InlineSourcesDisplay;

// The expanded file list of one sources display, drawn in the owner's own
// area (below an answer's action row); nothing while no display is
// attached. It draws once after its first frame, when the display it
// follows has been laid out, and again on every rebuild(). UI thread only.
class DesktopInlineSourcesExpandedContent : public QWidget {
  Q_OBJECT

 public:
  explicit DesktopInlineSourcesExpandedContent(QWidget* parent = nullptr);

  void attach(InlineSourcesDisplay* display);
  InlineSourcesDisplay* display() const { return display_; }
  // The panel calls it on every toggle of the display.
  void rebuild();
  QWidget* content() const { return content_; }

 private:
  QPointer<InlineSourcesDisplay> display_;
  QPointer<QWidget> content_;
};

}  // namespace app
