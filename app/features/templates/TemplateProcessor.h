#pragma once

#include "features/templates/Template.h"
#include "features/templates/TemplateService.h"

#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>

namespace app {

// The entry point of template runs for the screens: one TemplateService for
// the life of the process, made at the first run from what start-up
// installed. UI thread only.
class TemplateProcessor {
 public:
  // Given first ("template_<id>_streaming", the streaming notice) after the
  // first piece, then (template id, result) for a success; nothing more after
  // a failure, which the state holder already shows.
  using OnCompleted = std::function<void(const QString& keyOrId, const QJsonObject& result)>;
  using OnStarted = std::function<void(const QString& templateId, const QString& title)>;

  // Start-up installs what runs use; a later install takes effect at the next run.
  static void install(TemplateService::Dependencies dependencies);
  static bool isInstalled();
  // Runs started afterwards only log; runs under way keep their service.
  static void uninstall();

  // Completes when the run has ended; never fails. Both callbacks may be empty.
  // `holder` is the recording's state holder the run reads and writes; none:
  // the installed one (a screen with a holder of its own passes it).
  static QCoro::Task<> processTemplate(QPointer<QWidget> context, QString fileId, OnCompleted onCompleted,
                                       OnStarted onStarted, Template tmpl, bool mediaAnalysisEnabled = false,
                                       SelectedVideoProvider* holder = nullptr);
};

}  // namespace app
