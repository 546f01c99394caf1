#pragma once

#include "services/models/LocalRecording.h"

#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QScrollArea;
class QVBoxLayout;

namespace app {

class ApiClient;
class AudioPlayer;
class LibraryProvider;
class LocalRecordingsService;
class StorageBackupRow;
class TeamProvider;
class UploadProvider;

// "Storage": the local backup copies of the last recordings, each played
// (one at a time), uploaded again into the open team and folder, or
// deleted. Everything shown comes from the local list; only a re-upload
// talks to the service. An upload outlives the screen: the upload rows and
// the library still hear of it, the screen's own state does not. UI thread.
class StorageScreen : public QWidget {
  Q_OBJECT

 public:
  struct Services {
    TeamProvider& teams;
    LibraryProvider& library;
    UploadProvider& uploads;
    LocalRecordingsService& localRecordings;
    ApiClient& api;  // the uploads' client
  };

  // `onBack` closes the screen; the header with it shows only below the desktop width.
  StorageScreen(Services services, bool desktop, std::function<void()> onBack, QWidget* parent = nullptr);
  ~StorageScreen() override;

  bool isLoading() const { return loading_; }
  const QList<LocalRecording>& recordings() const { return recordings_; }
  const std::optional<QString>& playingId() const { return playingId_; }
  bool isUploading(const QString& id) const { return uploading_.value(id, false); }

  QCoro::Task<> loadRecordings();
  // Plays `recording`, or stops it when it is the one playing.
  void togglePlayback(const LocalRecording& recording);
  QCoro::Task<> uploadAgain(LocalRecording recording);
  // The confirmation, then the deletion when it was confirmed.
  QCoro::Task<> confirmDelete(LocalRecording recording);
  QCoro::Task<> deleteRecording(LocalRecording recording);

  // "This will delete "<name>". This action cannot be undone.", with a name
  // over 32 characters cut to 32 and "...".
  static QString deleteConfirmationText(const QString& name);
  // The name the upload goes under: the title with the backup file's own
  // extension (a screen recording's copy is an .mp4, a voice memo's .m4a).
  static QString uploadFileName(const LocalRecording& recording);
  // A fresh upload id: the time in ms, later than any handed out before.
  static QString nextUploadId();

 private:
  void rebuild();
  void closeRowActions(StorageBackupRow* except);
  void onPlayerState(bool completed, bool playing);
  void showRowStates();

  Services services_;
  bool desktop_;
  QScrollArea* scroll_ = nullptr;
  QList<LocalRecording> recordings_;
  bool loading_ = true;
  std::unique_ptr<AudioPlayer> player_;
  std::optional<QString> playingId_;
  std::optional<QString> startingId_;  // loaded, waiting for playback to start
  QMap<QString, bool> uploading_;
  QList<QPointer<StorageBackupRow>> rows_;
  bool scrolled_ = false;
};

}  // namespace app
