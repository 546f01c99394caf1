#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace app {

class Preferences;

// How the desktop library is shown, apart from what it holds: the recording
// in the content panel, the settings, full screen, selection, Ask AI and the
// compact list (kept under "library_compact_mode"). Every operation emits
// changed() but where noted.
class LibraryViewState : public QObject {
  Q_OBJECT

 public:
  // Reads the compact-mode preference of `preferences` (which outlives it) at once.
  explicit LibraryViewState(Preferences& preferences, QObject* parent = nullptr);

  const std::optional<QString>& selectedFileId() const { return selectedFileId_; }
  std::optional<qint64> initialTimestamp() const { return initialTimestamp_; }  // whole seconds
  bool isShowingSettings() const { return isShowingSettings_; }
  // The settings page asked for with the settings ("/meeting-detection"); empty: the main page.
  const QString& settingsRoute() const { return settingsRoute_; }
  bool isFullScreen() const { return isFullScreen_; }
  bool isCompactMode() const { return isCompactMode_; }
  bool isSelectionMode() const { return isSelectionMode_; }
  const QStringList& selectedFileIds() const { return selectedFileIds_; }  // in the order chosen
  bool isAskAIMode() const { return isAskAIMode_; }
  bool isFileSelected(const QString& fileId) const { return selectedFileIds_.contains(fileId); }

  // The same id and timestamp again notify nobody.
  void setSelectedFileId(std::optional<QString> fileId, std::optional<qint64> initialTimestamp = std::nullopt);
  void showSettings(QString route = QString());
  void hideSettings();
  // No change, no notification (also for exitFullScreen).
  void setFullScreen(bool on);
  void exitFullScreen();
  void enterSelectionMode();
  void exitSelectionMode();
  void toggleFileSelection(const QString& fileId);
  void enterAskAIMode();
  void exitAskAIMode();
  void toggleCompactMode();
  // Sign-out: the shown recording, the selection and Ask AI. Settings, full
  // screen, the timestamp and the compact list stay. Does not notify: the
  // owner does, once for all it clears.
  void clear();

 signals:
  void changed();

 private:
  void loadCompactModePreference();

  Preferences& preferences_;
  std::optional<QString> selectedFileId_;
  std::optional<qint64> initialTimestamp_;
  bool isShowingSettings_ = false;
  QString settingsRoute_;
  bool isFullScreen_ = false;
  bool isCompactMode_ = false;
  bool isSelectionMode_ = false;
  QStringList selectedFileIds_;
  bool isAskAIMode_ = false;
};

}  // namespace app
