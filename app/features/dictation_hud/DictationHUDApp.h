#pragma once

#include "engine/BinaryMessenger.h"

#include <QWidget>

#include <memory>

namespace app {

class DictationHUD;
class DictationProvider;

// The root view of the app library's second entry point: the "Dictation
// HUD" application on a transparent ground, holding its own
// DictationProvider for this engine and the DictationHUD panel. The
// provider lives and is disposed of with the view. UI thread only.
class DictationHUDApp : public QWidget {
  Q_OBJECT
 public:
  static constexpr const char* kTitle = "Dictation HUD";

  DictationHUDApp(std::unique_ptr<DictationProvider> dictation, const engine::BinaryMessenger::Endpoint& messenger,
                  QWidget* parent = nullptr);
  ~DictationHUDApp() override;

  DictationProvider& dictation() const { return *dictation_; }
  DictationHUD* hud() const { return hud_; }

 private:
  std::unique_ptr<DictationProvider> dictation_;
  DictationHUD* hud_ = nullptr;
};

}  // namespace app
