#pragma once

#include "features/chat/ChatInterface.h"
#include "features/chat/ChatInterfaceView.h"
#include "features/detail/DetailSection.h"

#include <QPointer>

namespace app {

// The recording detail screen's chat: the first props build the chat and
// its view, later ones rebuild the chat's inputs. UI thread only; the
// holders behind `deps` outlive the page.
class RecordingChatPage : public DetailChat {
  Q_OBJECT

 public:
  RecordingChatPage(ChatInterfaceView::Deps deps, ChatInterface::Backends backends, QWidget* parent = nullptr);

  void setProps(const DetailChatProps& props) override;
  ChatInterface* chat() const { return chat_; }
  ChatInterfaceView* view() const { return view_; }

 private:
  ChatInterface::Inputs inputsFrom(const DetailChatProps& props) const;

  ChatInterfaceView::Deps deps_;
  ChatInterface::Backends backends_;
  QString fileId_;
  QPointer<ChatInterface> chat_;
  QPointer<ChatInterfaceView> view_;
};

}  // namespace app
