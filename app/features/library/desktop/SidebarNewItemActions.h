#pragma once

#include "features/library/desktop/LibraryLayoutProviders.h"

#include <QCoroTask>
#include <QString>

class QWidget;

namespace app {

// The six ways the sidebar's new-item menu adds something to the library.
// Each catches its own failures and only logs them. Recordings start only
// after the one-time AI consent.
class SidebarNewItemActions {
 public:
  enum class Action { audioRecording, screenRecording, importUrl, dictation, uploadRecording, newFolder };

  explicit SidebarNewItemActions(const LibraryLayoutProviders& providers);

  // A recording mode is busy while it records or its mode is active.
  static bool isBusy(const MacRecordingProvider& provider);
  bool isScreenBusy() const { return isBusy(providers_.screenRecording); }
  bool isAudioBusy() const { return isBusy(providers_.audioRecording); }

  // Runs one action without waiting for it.
  void run(Action action, QWidget* context);

  // Both ask for the one-time AI consent over `context` first.
  QCoro::Task<> handleAudioRecording(QWidget* context);
  QCoro::Task<> handleScreenRecording(QWidget* context);
  QCoro::Task<> handleImportURL(QWidget* context);
  // Says that dictation is not available yet, over `context`.
  QCoro::Task<> handleDictation(QWidget* context);
  QCoro::Task<> handleUploadRecording(QWidget* context);
  QCoro::Task<> handleNewFolder(QWidget* context);

  // Where the library's desktop views put new items.
  QString currentTeamId() const;
  QString openFolderId() const;

 private:
  LibraryLayoutProviders providers_;
};

}  // namespace app
