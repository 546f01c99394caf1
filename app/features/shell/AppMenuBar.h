#pragma once

#include <QKeySequence>
#include <QMenuBar>

#include <functional>

namespace app {

// The main window's menu bar: "Vantrel", "File", "Edit", "View", "Window"
// and "Help". On Linux it sits inside the window and Ctrl stands in for
// Command. Every own item is always enabled; what it starts is guarded by
// the feature that does the work.
class AppMenuBar : public QMenuBar {
  Q_OBJECT

 public:
  struct Handlers {
    std::function<void()> about;
    std::function<void()> checkForUpdates;
    std::function<void()> settings;
    std::function<void()> quit;
    std::function<void()> audioRecording;
    std::function<void()> screenRecording;
    std::function<void()> dictation;
    std::function<void()> importUrl;
    std::function<void()> uploadRecording;
    std::function<void()> newFolder;
    std::function<void()> toggleCompactMode;
    std::function<void()> toggleFullScreen;
    std::function<void()> minimize;
    std::function<void()> zoom;
    std::function<void()> bringAllToFront;
    std::function<void()> help;
    std::function<void()> visitWebsite;
  };

  // "Check for Updates…" only for direct installs.
  AppMenuBar(Handlers handlers, bool directInstall, QWidget* parent = nullptr);

  // The View menu's full-screen item: what it does in the window's state.
  static QString fullScreenLabel(bool isFullScreen);
  // The platform's full-screen keys, F11 where it has none.
  static QKeySequence fullScreenShortcut();

  // The extensions "Upload Recording..." lets the user pick, in order.
  static const QStringList& uploadExtensions();

  // The Edit menu's standard actions on the text field with the keyboard focus.
  enum class TextAction { undo, redo, cut, copy, paste, selectAll };
  // False when `focus` is no text field (nothing happens then).
  static bool applyTextAction(TextAction action, QWidget* focus);
};

}  // namespace app
