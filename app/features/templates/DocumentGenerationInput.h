#pragma once

#include "features/templates/DocumentGenerationInputSlot.h"
#include "services/models/File.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QHBoxLayout;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace app {

class SelectedVideoProvider;
class TemplateProcessor;

// The free-prompt box under a recording's title: the typed instruction runs
// as a one-off template ("custom_<ms>"). Its settings button holds Video
// Analyzer and Scene Detection (recordings of at most 3000 s) and the user's
// output language. UI thread only; every step after a wait checks the box
// is still there.
class DocumentGenerationInput : public QWidget {
  Q_OBJECT

 public:
  static constexpr double kMaxAnalysisSeconds = 3000;

  // What the box asks of others; the settings holder's output-language save
  // and read come in through these, so the box does not depend on its shape.
  struct Services {
    SelectedVideoProvider* provider = nullptr;
    TemplateProcessor* templateRuns = nullptr;  // none: a run only logs
    std::function<QCoro::Task<QString>()> loadOutputLanguage;       // never fails: a code; none: the system's
    std::function<QCoro::Task<bool>(QString code)> saveOutputLanguage;  // true when saved
    std::function<QCoro::Task<QString>(QString prompt)> generateTitle;  // empty: the personal-template service's
    std::function<void(const QString& title, const QString& text)> showAlert;  // empty: a modal with "OK"
  };

  DocumentGenerationInput(DocumentGenerationInputSlot::Args args, Services services, QWidget* parent = nullptr);

  // --- what the box shows, apart from drawing ---
  static QString hintText(const std::optional<File>& file);
  static bool hasVideo(const std::optional<File>& file);
  // Turning a setting on is refused above 3000 s; no duration counts as 0.
  static bool mayTurnOn(const std::optional<File>& file);

  bool videoAnalyzer() const { return videoAnalyzer_; }
  bool sceneDetection() const { return sceneDetection_; }
  bool isTwoRows() const { return videoAnalyzer_ || sceneDetection_; }
  bool isProcessing() const { return processing_; }
  const std::optional<QString>& outputLanguage() const { return outputLanguage_; }
  QLineEdit* field() const { return field_; }
  QToolButton* sendButton() const { return send_; }
  QToolButton* settingsButton() const { return settings_; }
  // The settings menu as it would open now.
  QMenu* buildSettingsMenu();

  void handleVideoModeToggle();
  void handleSceneDetectionToggle();
  QCoro::Task<> updateOutputLanguage(QString code);
  QCoro::Task<> handleTemplateProcessing();
  void showLanguageSelectionDialog();

 private:
  bool toggle(bool& setting, const QString& refusal);
  void relayout();
  QCoro::Task<> loadOutputLanguage();
  void alert(const QString& title, const QString& text);

  DocumentGenerationInputSlot::Args args_;
  Services services_;
  QVBoxLayout* column_;
  QHBoxLayout* top_;
  QHBoxLayout* bottom_;
  QLineEdit* field_;
  QToolButton* settings_;
  QToolButton* send_;
  QPushButton* videoChip_;
  QPushButton* sceneChip_;
  bool videoAnalyzer_ = false;
  bool sceneDetection_ = false;
  bool processing_ = false;
  std::optional<QString> outputLanguage_;
};

}  // namespace app
