/*
 * Opens the template picker over the detail screen, records which result is selected, and runs
 * deletions that end by choosing the next selection. selectedKey_ and selectedData_ change
 * together through setSelectedResult(), while the results themselves stay in the provider. A
 * deletion is a coroutine that may outlast the manager: it asks the service first, then removes
 * the entry from the provider, waits for the animation, and touches members again only once alive_
 * is checked. Navigation has to run after the provider's removal, since it reads the remaining
 * keys from there.
 */
#include "features/templates/TemplateManager.h"

#include "widgets/detail_kit/HapticFeedback.h"
#include "features/selected_video/SelectedVideoProvider.h"
#include "features/templates/TemplateSelectionSheet.h"
#include "timing/Clock.h"
#include "utils/Logger.h"
#include "widgets/DialogRoute.h"
#include "widgets/ShowToast.h"
#include "widgets/StretchyBottomSheet.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>

namespace app {
namespace {

const Logger& logger() {
  static const Logger instance(QStringLiteral("TemplateManager"));
  return instance;
}

}  // namespace

TemplateManager::TemplateManager(QString fileId, SelectedVideoProvider& provider, AnimateRemoval animateRemoval,
                                 std::function<void()> onLastTemplateDeleted, QWidget* context, ApiClient* apiClient)
    : fileId_(std::move(fileId)),
      provider_(provider),
      animateRemoval_(std::move(animateRemoval)),
      onLastTemplateDeleted_(std::move(onLastTemplateDeleted)),
      context_(context),
      apiClient_(apiClient),
      fileSystem_(std::make_shared<FileSystemService>(apiClient)) {}

// Deletions hold a weak pointer to this flag and read it after their last wait.
TemplateManager::~TemplateManager() { *alive_ = false; }

QWidget* TemplateManager::showTemplateSelectionSheet(TemplateProcessor* templateRuns,
                                                     TemplateProcessor::OnCompleted onCompleted,
                                                     TemplateProcessor::OnStarted onStarted) {
  // Without segments the picker is not built, and the caller gets null even though the other sheet
  // is shown.
  if (provider_.transcript().compactSegments.isEmpty()) {
    showTranscriptUnavailableSheet();
    return nullptr;
  }
  // The close callback is needed to build the sheet, but the route exists only after push(). The
  // shared holder bridges that gap, and its QPointer turns a later close into nothing once the
  // route is gone.
  auto route = std::make_shared<QPointer<DialogRoute>>();
  auto* sheet = new TemplateSelectionSheet(
      provider_, fileId_,
      [route] {
        if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
        if (*route) (*route)->close();
      },
      std::move(onStarted), std::move(onCompleted), templateRuns, apiClient_);
  *route = StretchyBottomSheet::push(context_, sheet, QStringLiteral("Templates"), sheet->closeAction(),
                                     SheetFractions{0.8, 0.2, 0.8});
  return *route;
}

void TemplateManager::showTranscriptUnavailableSheet() {
  auto* body = new QWidget;
  body->setObjectName(QStringLiteral("transcriptUnavailableSheet"));
  auto* column = new QVBoxLayout(body);
  auto* text = new QLabel(QStringLiteral("Check back after the video has been processed"), body);
  text->setObjectName(QStringLiteral("transcriptUnavailableText"));
  text->setAlignment(Qt::AlignCenter);
  text->setWordWrap(true);
  text->setForegroundRole(QPalette::PlaceholderText);
  column->addWidget(text);
  StretchyBottomSheet::push(context_, body, QStringLiteral("Templates will be ready when transcript is available"), {},
                            SheetFractions{0.25, 0.25, 0.8});
}

void TemplateManager::setSelectedResult(std::optional<QString> key, std::optional<QJsonObject> data) {
  selectedKey_ = std::move(key);
  selectedData_ = std::move(data);
}

void TemplateManager::onTemplateProcessingStarted(const QString& templateId, const QString& title) {
  logger().info(QStringLiteral("🔄 Template processing started: ID=") + templateId + QStringLiteral(", Name=") + title);
  setSelectedResult(templateId, QJsonObject{{QStringLiteral("promptTitle"), title},
                                            {QStringLiteral("responseText"), QString()},
                                            {QStringLiteral("isProcessing"), true}});
  HapticFeedback::lightImpact();
}

QCoro::Task<> TemplateManager::deleteTemplate(QString key) {
  const std::weak_ptr<bool> alive = alive_;
  // A local reference is used after the waits because the manager may be gone by then; the
  // provider itself has to outlive the deletion.
  SelectedVideoProvider& provider = provider_;
  logger().info(QStringLiteral("🗑️ Attempting to delete template: ") + key);
  const QJsonObject* entry = provider.postProcess().userPromptResponses.find(key);
  if (!entry) {
    logger().warning(QStringLiteral("⚠️ Template not found for deletion: ") + key);
    co_return;
  }
  // Starts only after the lookup succeeded, so an unknown key causes no animation. The start is
  // matched by a call with true below unless the manager has died.
  animateRemoval(key, false);
  const bool wasSelected = selectedKey_ == key;
  // The order of keys is copied before the removal, since the deleted key's neighbours can't be
  // found afterwards.
  const QStringList before = provider.postProcess().userPromptResponses.keys();
  const QPointer<QWidget> context = context_;
  const std::shared_ptr<FileSystemService> fileSystem = fileSystem_;
  const QString fileId = fileId_;
  bool failed = false;
  try {
    auto deleteTemplateOutputCall = fileSystem->deleteTemplateOutput(fileId, key);
    const bool deleted = co_await deleteTemplateOutputCall;
    if (!deleted) {
      logger().warning(QStringLiteral("⚠️ Failed to delete template from backend: ") + key);
      // Throwing sends a refusal down the same path as a failed request, which skips the removal
      // and leaves the entry in the provider.
      throw std::runtime_error("Failed to delete template from backend");
    }
    provider.removeUserPromptResponse(key);
    // The wait gives the removal animation its 200 ms before the selection moves.
    auto pause = timing::Clock::current().sleep(std::chrono::milliseconds(kDeleteSettleMs));
    co_await pause;
  } catch (const std::exception& e) {
    logger().severe(QStringLiteral("❌ Error deleting template: ") + key, QString::fromUtf8(e.what()));
    failed = true;
  }
  if (alive.expired() || !*alive.lock()) co_return;  // the screen went meanwhile
  if (failed) {
    animateRemoval(key, true);
    ToastOptions options;
    options.isError = true;
    showToast(context, QStringLiteral("Failed to delete template"), options);
    co_return;
  }
  // The selection moves first, so the rebuild the animation's end causes shows it.
  if (wasSelected) handleNavigationAfterDeletion(before, key);
  animateRemoval(key, true);
  HapticFeedback::lightImpact();
  logger().info(QStringLiteral("✅ Successfully deleted template: ") + key);
}

// For before [a, b, c], deleting b gives a, and deleting a gives b because there is no left
// neighbour. If both neighbours have gone too, or deleted was not in before, the first remaining
// key is taken.
std::optional<QString> TemplateManager::keyAfterDeletion(const QStringList& before, const QString& deleted,
                                                         const QStringList& remaining) {
  if (remaining.isEmpty()) return std::nullopt;
  const qsizetype at = before.indexOf(deleted);
  if (at >= 0) {
    if (at > 0 && remaining.contains(before[at - 1])) return before[at - 1];
    if (at + 1 < before.size() && remaining.contains(before[at + 1])) return before[at + 1];
  }
  return remaining.first();
}

void TemplateManager::handleNavigationAfterDeletion(const QStringList& before, const QString& deleted) {
  const auto& outputs = provider_.postProcess().userPromptResponses;
  const std::optional<QString> next = keyAfterDeletion(before, deleted, outputs.keys());
  if (!next) {
    setSelectedResult(std::nullopt, std::nullopt);
    logger().info(QStringLiteral("🔄 No more templates, cleared selection and switching to transcript tab"));
    notifyLastTemplateDeleted();
    return;
  }
  const qsizetype at = before.indexOf(deleted);
  // Works out again which rule chose the key, only to log the fallback.
  const bool neighbour = at >= 0 && ((at > 0 && before[at - 1] == *next) || (at + 1 < before.size() && before[at + 1] == *next));
  if (!neighbour) logger().info(QStringLiteral("🔄 Fallback: navigating to first remaining template: ") + *next);
  const QJsonObject* data = outputs.find(*next);
  // A key whose entry can't be found is still selected, just without data.
  setSelectedResult(*next, data ? std::optional(*data) : std::nullopt);
}

}  // namespace app
