#pragma once

#include "features/settings/languages/LanguagePickerScreen.h"

namespace app {

// The language the service transcribes new recordings in, or "Auto".
class TranscriptionLanguageScreen : public LanguagePickerScreen {
  Q_OBJECT

 public:
  static Kind kind();
  TranscriptionLanguageScreen(SettingsProvider& settings, bool wide, std::function<void()> onBack,
                              QWidget* parent = nullptr);
};

}  // namespace app
