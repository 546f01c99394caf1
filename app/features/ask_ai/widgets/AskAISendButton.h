#pragma once

#include "features/ask_ai/widgets/AskAIRoundButton.h"

namespace app {

// The blue round button that sends the question; keyed "send".
class AskAISendButton : public AskAIRoundButton {
  Q_OBJECT

 public:
  explicit AskAISendButton(std::function<void()> onPressed, QWidget* parent = nullptr)
      : AskAIRoundButton(Glyph::arrowUp, std::move(onPressed), parent) {
    setObjectName(QStringLiteral("send"));
  }
};

}  // namespace app
