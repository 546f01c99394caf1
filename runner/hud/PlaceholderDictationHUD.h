#pragma once

#include "runner/hud/DictationHUD.h"

namespace runner {

// A panel that keeps its state and draws nothing, until the floating panels
// are drawn. Thread: main thread.
class PlaceholderDictationHUD : public DictationHUD {
 public:
  void showHUD(bool) override {}
  void hideHUD() override {}
  void updateProcessingState(bool) override {}
  void updateTranscriptionText(const QString&) override {}
  QString description() const override { return QStringLiteral("DictationHUD(placeholder)"); }
};

}  // namespace runner
