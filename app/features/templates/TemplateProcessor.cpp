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

struct Installed {
  std::optional<TemplateService::Dependencies> dependencies;
  // Runs under way keep the service they started with.
  std::shared_ptr<TemplateService> service;
};

Installed& installed() {
  static Installed* state = new Installed();  // lives until the process ends
  return *state;
}

}  // namespace

void TemplateProcessor::install(TemplateService::Dependencies dependencies) {
  installed().dependencies = std::move(dependencies);
  installed().service.reset();
}

void TemplateProcessor::uninstall() {
  installed().dependencies.reset();
  installed().service.reset();
  TemplateService::cancelPendingToasts();
}

bool TemplateProcessor::isInstalled() { return installed().dependencies.has_value(); }

QCoro::Task<> TemplateProcessor::processTemplate(QPointer<QWidget> context, QString fileId, OnCompleted onCompleted,
                                                 OnStarted onStarted, Template tmpl, bool mediaAnalysisEnabled,
                                                 SelectedVideoProvider* holder) {
  if (onStarted) onStarted(tmpl.id, tmpl.title);
  if (!installed().dependencies) {
    logger().severe(QStringLiteral("❌ Error processing template: ") + tmpl.title, QStringLiteral("not installed"));
    co_return;
  }
  if (!installed().service) installed().service = std::make_shared<TemplateService>(*installed().dependencies);
  std::shared_ptr<TemplateService> service = installed().service;
  if (holder && holder != installed().dependencies->selectedVideo) {
    // Another screen's holder: a service of its own for this run, so the
    // run reads and writes that recording and never the app's open one.
    TemplateService::Dependencies own = *installed().dependencies;
    own.selectedVideo = holder;
    service = std::make_shared<TemplateService>(std::move(own));
  }
  try {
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
    if (result.value(QStringLiteral("error")).toBool()) co_return;
    logger().info(QStringLiteral("✅ Template processing completed successfully"));
    if (onCompleted) onCompleted(tmpl.id, result);
  } catch (const std::exception& error) {
    logger().severe(QStringLiteral("❌ Error processing template: ") + tmpl.title, QString::fromUtf8(error.what()));
  }
}

}  // namespace app
