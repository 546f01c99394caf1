#pragma once

#include "features/templates/TemplateProcessor.h"
#include "services/FileSystemService.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace app {

class ApiClient;
class SelectedVideoProvider;

// The detail screen's template results: the picker (or the sheet that says
// templates wait for the transcript), which result is selected, and the
// deletion of a result with the rule for what to show next. A plain object
// that lives and dies with the screen; a deletion under way when it dies
// stops touching it. UI thread only.
class TemplateManager {
 public:
  static constexpr int kDeleteSettleMs = 200;  // the chip's delete animation

  // The screen's animation of a result going: called with done false when a
  // deletion starts, with done true when it ends either way.
  using AnimateRemoval = std::function<void(const QString& key, bool done)>;

  // `context` is the screen (sheets and toasts go over its window); `apiClient`
  // is required (a null one raises std::invalid_argument).
  TemplateManager(QString fileId, SelectedVideoProvider& provider, AnimateRemoval animateRemoval,
                  std::function<void()> onLastTemplateDeleted, QWidget* context, ApiClient* apiClient);
  ~TemplateManager();
  TemplateManager(const TemplateManager&) = delete;
  TemplateManager& operator=(const TemplateManager&) = delete;

  void setContext(QWidget* context) { context_ = context; }
  const QString& fileId() const { return fileId_; }
  const std::optional<QString>& selectedResultKey() const { return selectedKey_; }
  const std::optional<QJsonObject>& selectedResultData() const { return selectedData_; }

  // The selection sheet, its runs going through `templateRuns` (none: they
  // only log), or the transcript-unavailable sheet while the recording has
  // no transcript segments. Answers the sheet's route.
  QWidget* showTemplateSelectionSheet(TemplateProcessor* templateRuns, TemplateProcessor::OnCompleted onCompleted,
                                      TemplateProcessor::OnStarted onStarted);

  // Both empty clears the selection.
  void setSelectedResult(std::optional<QString> key, std::optional<QJsonObject> data);
  // Selects the run with a processing placeholder and gives a light tap.
  void onTemplateProcessingStarted(const QString& templateId, const QString& title);

  // Deletes one result on the service, then from the holder; a refusal keeps
  // it and says "Failed to delete template". Never fails.
  QCoro::Task<> deleteTemplate(QString key);

  // What to select after `deleted` went: its left neighbour in `before` when
  // still there, else its right one, else the first of `remaining`; none
  // when nothing remains.
  static std::optional<QString> keyAfterDeletion(const QStringList& before, const QString& deleted,
                                                 const QStringList& remaining);

 private:
  void showTranscriptUnavailableSheet();
  void handleNavigationAfterDeletion(const QStringList& before, const QString& deleted);
  void animateRemoval(const QString& key, bool done) const {
    if (animateRemoval_) animateRemoval_(key, done);
  }
  void notifyLastTemplateDeleted() const {
    if (onLastTemplateDeleted_) onLastTemplateDeleted_();
  }

  QString fileId_;
  SelectedVideoProvider& provider_;
  AnimateRemoval animateRemoval_;
  std::function<void()> onLastTemplateDeleted_;
  QPointer<QWidget> context_;
  ApiClient* apiClient_;
  // Shared with a deletion under way, which may outlive the manager.
  std::shared_ptr<FileSystemService> fileSystem_;
  std::optional<QString> selectedKey_;
  std::optional<QJsonObject> selectedData_;
  // Cleared when the manager dies, so a deletion under way leaves it alone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace app
