#pragma once

#include "features/templates/Template.h"
#include "features/templates/TemplateService.h"

#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <memory>

namespace app {

// The entry point of template runs for the screens: one TemplateService,
// made at the first run from the dependencies it was built with. Start-up
// owns the one the screens are given. UI thread only.
class TemplateProcessor {
 public:
  // Given first ("template_<id>_streaming", the streaming notice) after the
  // first piece, then (template id, result) for a success; nothing more after
  // a failure, which the state holder already shows.
  using OnCompleted = std::function<void(const QString& keyOrId, const QJsonObject& result)>;
  using OnStarted = std::function<void(const QString& templateId, const QString& title)>;

  explicit TemplateProcessor(TemplateService::Dependencies dependencies);
  // Runs under way keep their service; the toasts still waiting to show go.
  ~TemplateProcessor();
  TemplateProcessor(const TemplateProcessor&) = delete;
  TemplateProcessor& operator=(const TemplateProcessor&) = delete;

  // Completes when the run has ended; never fails. Both callbacks may be empty.
  // `holder` is the recording's state holder the run reads and writes; none:
  // the dependencies' one (a screen with a holder of its own passes it).
  QCoro::Task<> processTemplate(QPointer<QWidget> context, QString fileId, OnCompleted onCompleted,
                                OnStarted onStarted, Template tmpl, bool mediaAnalysisEnabled = false,
                                SelectedVideoProvider* holder = nullptr);
  // The same through `runs`; without one the run only logs.
  static QCoro::Task<> run(TemplateProcessor* runs, QPointer<QWidget> context, QString fileId,
                           OnCompleted onCompleted, OnStarted onStarted, Template tmpl,
                           bool mediaAnalysisEnabled = false, SelectedVideoProvider* holder = nullptr);

 private:
  TemplateService::Dependencies dependencies_;
  std::shared_ptr<TemplateService> service_;
};

}  // namespace app
