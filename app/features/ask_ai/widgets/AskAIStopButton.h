#pragma once

#include "features/ask_ai/widgets/AskAIRoundButton.h"

namespace app {

// The blue round button that stops the streaming answer; keyed "cancel".
class AskAIStopButton : public AskAIRoundButton {
  Q_OBJECT

 public:
  explicit AskAIStopButton(std::function<void()> onPressed, QWidget* parent = nullptr)
      : AskAIRoundButton(Glyph::stop, std::move(onPressed), parent) {
    setObjectName(QStringLiteral("cancel"));
  }
};

}  // namespace app
