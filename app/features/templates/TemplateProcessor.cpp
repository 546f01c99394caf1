/*
 * Starts template runs and turns their progress into callbacks: started, then a streaming notice,
 * then the final result. run() forwards to a processor when it has one; processTemplate() creates
 * the shared service on first use and awaits it. What a run needs after its wait is held in the
 * coroutine itself, so it does not read the processor again.
 */
#include "features/templates/TemplateProcessor.h"

#include "utils/Logger.h"

#include <memory>
#include <optional>

namespace app {
namespace {

const Logger& logger() {
  static const Logger instance(QStringLiteral("TemplateProcessor"));
  return instance;
}

}  // namespace

TemplateProcessor::TemplateProcessor(TemplateService::Dependencies dependencies)
    : dependencies_(std::move(dependencies)) {}

// Called on the class, not on service_, so it also works if no run ever created a service.
TemplateProcessor::~TemplateProcessor() { TemplateService::cancelPendingToasts(); }

QCoro::Task<> TemplateProcessor::run(TemplateProcessor* runs, QPointer<QWidget> context, QString fileId,
                                     OnCompleted onCompleted, OnStarted onStarted, Template tmpl,
                                     bool mediaAnalysisEnabled, SelectedVideoProvider* holder) {
  if (runs) {
    auto running = runs->processTemplate(std::move(context), std::move(fileId), std::move(onCompleted),
                                         std::move(onStarted), std::move(tmpl), mediaAnalysisEnabled, holder);
    co_await running;
    co_return;
  }
  // onStarted still fires without a processor, but no onCompleted follows.
  if (onStarted) onStarted(tmpl.id, tmpl.title);
  logger().severe(QStringLiteral("❌ Error processing template: ") + tmpl.title, QStringLiteral("no template runs"));
}

QCoro::Task<> TemplateProcessor::processTemplate(QPointer<QWidget> context, QString fileId, OnCompleted onCompleted,
                                                 OnStarted onStarted, Template tmpl, bool mediaAnalysisEnabled,
                                                 SelectedVideoProvider* holder) {
  if (onStarted) onStarted(tmpl.id, tmpl.title);
  if (!service_) service_ = std::make_shared<TemplateService>(dependencies_);
  // This copy keeps the service alive through the wait even if the processor is destroyed
  // meanwhile.
  std::shared_ptr<TemplateService> service = service_;
  if (holder && holder != dependencies_.selectedVideo) {
    // Another screen's holder: a service of its own for this run, so the
    // run reads and writes that recording and never the app's open one.
    TemplateService::Dependencies own = dependencies_;
    own.selectedVideo = holder;
    service = std::make_shared<TemplateService>(std::move(own));
  }
  try {
    // The streaming notice carries the service's key, while the completion below carries the
    // template id, so a receiver has to handle both for one run.
    auto streamingStarted = [onCompleted, title = tmpl.title](const QString& key) {
      logger().info(QStringLiteral("🌊 Streaming started: ") + key);
      if (onCompleted) {
        onCompleted(key, QJsonObject{{QStringLiteral("promptTitle"), title},
                                     {QStringLiteral("responseText"), QString()},
                                     {QStringLiteral("isStreaming"), true}});
      }
    };
    auto running = service->processTemplateWithProvider(context, fileId, mediaAnalysisEnabled, streamingStarted, tmpl);
    const QJsonObject result = co_await running;
    // An error result ends the run without a completion call, so after a failure the caller has
    // had at most the streaming notice.
    if (result.value(QStringLiteral("error")).toBool()) co_return;
    logger().info(QStringLiteral("✅ Template processing completed successfully"));
    if (onCompleted) onCompleted(tmpl.id, result);
  } catch (const std::exception& error) {
    logger().severe(QStringLiteral("❌ Error processing template: ") + tmpl.title, QString::fromUtf8(error.what()));
  }
}

}  // namespace app
