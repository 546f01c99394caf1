#pragma once

#include <QWidget>

class QLineEdit;

namespace app {

class LibraryProvider;

// The Ask AI view of the content panel. A stand-in until the chat is built:
// the toolbar with its close action and the question field with its hint.
class DesktopAskAIPanel : public QWidget {
  Q_OBJECT

 public:
  // `fullMode`: questions over the whole library; otherwise over the selected files.
  DesktopAskAIPanel(bool fullMode, LibraryProvider& library, QWidget* parent = nullptr);

  static QString inputHint(bool fullMode);
  bool isFullMode() const { return fullMode_; }
  // Close and new start: leave Ask AI mode (full) or selection mode.
  void close();

 private:
  bool fullMode_;
  LibraryProvider& library_;
  QLineEdit* input_ = nullptr;
};

}  // namespace app
