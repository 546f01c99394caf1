#pragma once

#include "features/settings/SettingsRouteStack.h"

#include <QWidget>

#include <optional>

namespace app {

class OptionItem;
class SettingsProvider;
class TeamProvider;

// The "Preferences" card: the transcription and output languages, the
// custom vocabulary, the dictation history and the meetings list, each
// opening its page on the host's navigator. The two languages are read from
// the recorder settings (the cached preferences when the service cannot
// say) and read again once after each succeeded settings write.
class LanguageSection : public QWidget {
  Q_OBJECT

 public:
  static constexpr const char* kTranscriptionKey = "defaultTranscriptionLanguage";
  static constexpr const char* kOutputKey = "outputLanguage";

  // `desktop` picks the panel's navigator and the compact look; `teams` may be null.
  LanguageSection(SettingsProvider& settings, TeamProvider* teams, bool dark, bool desktop, QWidget* parent = nullptr);

  // The rows' values, as shown.
  QString transcriptionValue() const;
  QString outputValue() const;
  QString vocabularyValue() const;
  bool isLoading() const { return transcriptionLoading_ || outputLoading_; }
  int reloads() const { return reloads_; }

  // "<n> terms" counts the lines that are not blank; "None" for none.
  static QString vocabularyText(const QString& vocabulary);
  SettingsRouteStack::Key navigatorKey() const;

 private:
  QCoro::Task<> loadTranscription();
  QCoro::Task<> loadOutput();
  void loadVocabulary();
  // After each rebuild: one reload per succeeded status, and the vocabulary in step.
  void refreshAfterFrame();
  void render();

  SettingsProvider& settings_;
  TeamProvider* teams_;
  bool desktop_;
  std::optional<QString> transcription_;
  std::optional<QString> output_;
  bool transcriptionLoading_ = true;
  bool outputLoading_ = true;
  QString vocabulary_;
  bool refreshQueued_ = false;
  int reloads_ = 0;
  OptionItem* transcriptionRow_;
  OptionItem* outputRow_;
  OptionItem* vocabularyRow_;
};

}  // namespace app
