#pragma once

#include "features/desktop_integration/ManualUpdateCheck.h"
#include "features/recording/RecordingStarter.h"
#include "features/shell/AppProviders.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QWidget;

namespace app {

class UrlLauncher;

// What the menu bar's recording, dictation, upload and web items do. Each
// works through the same holders as the library's own buttons, and says in
// a toast why when it cannot do its job: no item is silent.
class AppMenuActions {
 public:
  struct Hooks {
    // The root navigator's current context; none: the item does nothing.
    std::function<QWidget*()> context;
    // The open panel for one media file; empty: the system's own.
    std::function<std::optional<QString>(QWidget* context)> pickMediaFile;
    UrlLauncher* browser = nullptr;  // none: no page opens (the item's failure toast)
    // The runner's updater; empty: SoftwareUpdateService.
    ManualUpdateCheck::Check checkForUpdates;
  };

  AppMenuActions(const AppProviders& providers, Hooks hooks);

  QCoro::Task<> audioRecording();
  QCoro::Task<> screenRecording();
  QCoro::Task<> dictation();
  // Picks one media file and uploads it like a file dropped on the library.
  QCoro::Task<> uploadRecording();
  QCoro::Task<> checkForUpdates();
  void help();
  void visitWebsite();

  // The service's public website; its help page is the "/help" path.
  static QUrl websiteUrl();
  static QUrl helpUrl();

 private:
  QCoro::Task<> startRecording(MacRecordingProvider* target, MacRecordingProvider* other, bool screen);
  void openPage(const QUrl& url, const QString& failureToast);
  void toast(const QString& message) const;

  AppProviders providers_;
  Hooks hooks_;
};

}  // namespace app
