#pragma once

#include <QWidget>

#include <functional>

namespace app {

class FloatingControlButton;

// The detail actions over the full-screen player: Close in the top-left
// corner, Share and Toggle Chat in the top-right. Covers its parent; clicks
// between the buttons reach what lies below.
class MacOsFloatingControls : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kInset = 16;
  static constexpr int kGap = 8;

  struct Props {
    std::function<void()> onClose;
    std::function<void()> onToggleChat;
    std::function<void()> onShare;
    bool chatOpen = false;
  };

  explicit MacOsFloatingControls(QWidget* parent = nullptr);

  void setProps(Props props);
  FloatingControlButton* closeButton() const { return close_; }
  FloatingControlButton* shareButton() const { return share_; }
  FloatingControlButton* toggleChatButton() const { return toggleChat_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void place();

  Props props_;
  FloatingControlButton* close_;
  FloatingControlButton* share_;
  FloatingControlButton* toggleChat_;
};

}  // namespace app
