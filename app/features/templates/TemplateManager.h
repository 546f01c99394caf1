#pragma once

#include <QJsonObject>
#include <QString>

#include <functional>
#include <optional>

namespace app {

class AnimationManager;

// The detail screen's template result selection. The template picker and
// the delete of a result join it with the templates feature.
class TemplateManager {
 public:
  TemplateManager(QString fileId, AnimationManager& animations, std::function<void()> onLastTemplateDeleted);

  const std::optional<QString>& selectedResultKey() const { return selectedKey_; }
  const std::optional<QJsonObject>& selectedResultData() const { return selectedData_; }

  // Both empty clears the selection.
  void setSelectedResult(std::optional<QString> key, std::optional<QJsonObject> data);
  // Selects the run with a processing placeholder and gives a light tap.
  void onTemplateProcessingStarted(const QString& templateId, const QString& title);

  const QString& fileId() const { return fileId_; }
  void notifyLastTemplateDeleted() const {
    if (onLastTemplateDeleted_) onLastTemplateDeleted_();
  }

 private:
  QString fileId_;
  AnimationManager& animations_;
  std::function<void()> onLastTemplateDeleted_;
  std::optional<QString> selectedKey_;
  std::optional<QJsonObject> selectedData_;
};

}  // namespace app
