#pragma once

#include "features/detail/EditableTitle.h"
#include "widgets/settings_kit/PanelToolbar.h"

#include <functional>

namespace app {

class IconButton;

// The bar above the detail view in the desktop layout: Close, the editable
// title between 16-point margins, Share, an 8-point gap and Toggle Chat
// (shown active while the chat column is open).
class MacOsVideoToolbar : public PanelToolbar {
  Q_OBJECT

 public:
  struct Props {
    std::function<void()> onClose;
    std::function<void()> onToggleChat;
    std::function<void()> onShare;
    bool chatOpen = false;
    QString title;
    // Renames to the trimmed title; gives the stored name, or nothing on failure.
    EditableTitle::Commit onTitleChanged;
  };

  explicit MacOsVideoToolbar(QWidget* parent = nullptr);

  void setProps(Props props);
  EditableTitle* titleField() const { return title_; }
  IconButton* closeButton() const { return close_; }
  IconButton* shareButton() const { return share_; }
  IconButton* toggleChatButton() const { return toggleChat_; }

 private:
  Props props_;
  IconButton* close_;
  EditableTitle* title_;
  IconButton* share_;
  IconButton* toggleChat_;
};

}  // namespace app
