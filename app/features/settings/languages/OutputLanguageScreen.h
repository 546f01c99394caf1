#pragma once

#include "features/settings/languages/LanguagePickerScreen.h"

namespace app {

// The language of dictation results and template outputs.
class OutputLanguageScreen : public LanguagePickerScreen {
  Q_OBJECT

 public:
  static Kind kind();
  OutputLanguageScreen(SettingsProvider& settings, bool wide, std::function<void()> onBack, QWidget* parent = nullptr);
};

}  // namespace app
