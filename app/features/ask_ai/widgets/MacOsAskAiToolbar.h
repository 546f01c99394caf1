#pragma once

#include "widgets/settings_kit/PanelToolbar.h"

#include <functional>

class QLabel;

namespace app {

class IconButton;

// The toolbar of the desktop Ask AI panel: Close, the title centred on one
// line, History, and New Chat only when it is offered and has an action.
// UI thread only.
class MacOsAskAiToolbar : public PanelToolbar {
  Q_OBJECT

 public:
  struct Args {
    std::function<void()> onClose;
    std::function<void()> onNewChat;  // none: no New Chat button
    std::function<void()> onHistory;
    QString title;
    bool showNewChat = false;
  };

  explicit MacOsAskAiToolbar(Args args, QWidget* parent = nullptr);

  void setTitle(const QString& title);
  QString title() const { return title_; }
  // What the label shows in its width.
  QString shownTitle() const;
  bool hasNewChatButton() const { return newChat_ != nullptr; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void elide();

  QString title_;
  QLabel* label_ = nullptr;
  IconButton* newChat_ = nullptr;
};

}  // namespace app
