/*
 * Fills the shared language picker with the texts and the "outputLanguage" key for dictation and
 * template outputs, the same key as LanguageSection::kOutputKey.
 */
#include "features/settings/languages/OutputLanguageScreen.h"

namespace app {

// The values go in by position, so their order must match what Kind expects.
LanguagePickerScreen::Kind OutputLanguageScreen::kind() {
  return {QStringLiteral("Output Language"),
          QStringLiteral("Choose the language for dictation and template outputs. This can be different from your "
                         "transcription language."),
          "outputLanguage",
          false,
          QStringLiteral("Output language updated"),
          QStringLiteral("Failed to update output language")};
}

OutputLanguageScreen::OutputLanguageScreen(SettingsProvider& settings, bool wide, std::function<void()> onBack,
                                           QWidget* parent)
    : LanguagePickerScreen(kind(), settings, wide, std::move(onBack), parent) {
  // Names this picker apart from the transcription one, which shares its base.
  setObjectName(QStringLiteral("outputLanguageScreen"));
}

}  // namespace app
