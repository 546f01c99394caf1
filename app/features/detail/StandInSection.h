#pragma once

#include "features/detail/DetailSection.h"

class QLabel;

namespace app {


// The chat column until the chat feature lands: its title and the
// suggested questions, read-only.
class StandInChat : public DetailChat {
  Q_OBJECT

 public:
  explicit StandInChat(QWidget* parent = nullptr);
  void setProps(const DetailChatProps& props) override;
  const DetailChatProps& props() const { return props_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  DetailChatProps props_;
  QLabel* body_;
};

}  // namespace app
