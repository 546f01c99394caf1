#include "features/templates/TemplateManager.h"

#include "features/detail/HapticFeedback.h"

namespace app {

TemplateManager::TemplateManager(QString fileId, AnimationManager& animations, std::function<void()> onLastTemplateDeleted)
    : fileId_(std::move(fileId)), animations_(animations), onLastTemplateDeleted_(std::move(onLastTemplateDeleted)) {}

void TemplateManager::setSelectedResult(std::optional<QString> key, std::optional<QJsonObject> data) {
  selectedKey_ = std::move(key);
  selectedData_ = std::move(data);
}

void TemplateManager::onTemplateProcessingStarted(const QString& templateId, const QString& title) {
  setSelectedResult(templateId, QJsonObject{{QStringLiteral("promptTitle"), title},
                                            {QStringLiteral("responseText"), QString()},
                                            {QStringLiteral("isProcessing"), true}});
  HapticFeedback::lightImpact();
}

}  // namespace app
