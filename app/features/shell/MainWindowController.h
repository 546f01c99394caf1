#pragma once

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QWidget>

#include <functional>

namespace app {

// The app's hold on the main window: the options it opens with, the show
// sequence, and the close and resize events it reacts to. The window is the
// top-level widget that holds the app's root view.
class MainWindowController : public QObject {
  Q_OBJECT

 public:
  explicit MainWindowController(QObject* parent = nullptr);

  // Finds the window of `inside` (it may get one only later) and listens to it.
  void attach(QWidget* inside);
  QWidget* window() const;

  // Size 1200 by 800, centred, minimum 768 by 500, title "Vantrel"; shown and focused.
  void runShowSequence();
  void showAndFocus();
  void hide();

  std::function<void()> onClose;
  std::function<void(const QSize&)> onResize;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<QWidget> inside_;
  QPointer<QWidget> window_;
};

}  // namespace app
