/*
 * Lays three buttons over the player and masks the widget down to their rectangles. The buttons
 * look up their callbacks in props_ at click time, so setProps() can replace them without
 * reconnecting; place() must follow each change of size.
 */
#include "features/detail/MacOsFloatingControls.h"

#include "features/detail/FloatingControlButton.h"

namespace app {

MacOsFloatingControls::MacOsFloatingControls(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("floatingControls"));
  // Only the buttons take the mouse.
  setAttribute(Qt::WA_TransparentForMouseEvents, false);
  close_ = new FloatingControlButton(Glyph::close, QStringLiteral("Close"), [this] {
    if (props_.onClose) props_.onClose();
  }, this);
  close_->setObjectName(QStringLiteral("floatingCloseButton"));
  share_ = new FloatingControlButton(Glyph::share, QStringLiteral("Share"), [this] {
    if (props_.onShare) props_.onShare();
  }, this);
  share_->setObjectName(QStringLiteral("floatingShareButton"));
  toggleChat_ = new FloatingControlButton(Glyph::sidebar, QStringLiteral("Toggle Chat"), [this] {
    if (props_.onToggleChat) props_.onToggleChat();
  }, this);
  toggleChat_->setObjectName(QStringLiteral("floatingToggleChatButton"));
  place();
}

void MacOsFloatingControls::setProps(Props props) {
  props_ = std::move(props);
  toggleChat_->setActive(props_.chatOpen);
}

void MacOsFloatingControls::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  place();
}

void MacOsFloatingControls::place() {
  const int size = FloatingControlButton::kSize;
  close_->move(kInset, kInset);
  toggleChat_->move(width() - kInset - size, kInset);
  // At a width of 800 Toggle Chat starts at 748 and Share at 704, so Share ends at 740, one gap
  // before it.
  share_->move(width() - kInset - 2 * size - kGap, kInset);
  // The layer itself lets clicks through outside its buttons.
  QRegion buttons;
  for (QWidget* b : {static_cast<QWidget*>(close_), static_cast<QWidget*>(share_), static_cast<QWidget*>(toggleChat_)}) {
    buttons += b->geometry();
  }
  // The mask clips painting as well as clicks, so it has to be rebuilt whenever a button moves.
  setMask(buttons);
}

}  // namespace app
