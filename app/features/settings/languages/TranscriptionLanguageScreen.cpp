/*
 * Fills the shared language picker with the texts and the "defaultTranscriptionLanguage" key, the
 * same key as LanguageSection::kTranscriptionKey.
 */
#include "features/settings/languages/TranscriptionLanguageScreen.h"

namespace app {

// Values go in by position; the fourth is true here and false for the output language.
LanguagePickerScreen::Kind TranscriptionLanguageScreen::kind() {
  return {QStringLiteral("Transcription Language"),
          QStringLiteral("Select the language for your transcriptions. Choose \"Auto\" to automatically detect the "
                         "language."),
          "defaultTranscriptionLanguage",
          true,
          QStringLiteral("Language preference updated"),
          QStringLiteral("Failed to update language setting")};
}

// kind() is static, so calling it before the base exists touches no member.
TranscriptionLanguageScreen::TranscriptionLanguageScreen(SettingsProvider& settings, bool wide,
                                                         std::function<void()> onBack, QWidget* parent)
    : LanguagePickerScreen(kind(), settings, wide, std::move(onBack), parent) {
  setObjectName(QStringLiteral("transcriptionLanguageScreen"));
}

}  // namespace app
