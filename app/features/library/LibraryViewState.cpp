/*
 * Holds the library's view modes as plain flags and keeps their combinations in order. An
 * operation that opens one mode also clears some of the others before it emits changed(), so a
 * listener reads a finished state. The flags live as long as the object; compact mode alone is
 * also kept in Preferences, read in the constructor and written at each toggle.
 */
#include "features/library/LibraryViewState.h"

#include "features/library/LibraryLog.h"
#include "services/Preferences.h"

namespace app {

using library_log::logger;

namespace {

const QString kCompactModeKey = QStringLiteral("library_compact_mode");

QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

}  // namespace

LibraryViewState::LibraryViewState(Preferences& preferences, QObject* parent)
    : QObject(parent), preferences_(preferences) {
  loadCompactModePreference();
}

// Both values are compared, so the open recording at a new timestamp still counts as a change.
// Selection mode is left as it is.
void LibraryViewState::setSelectedFileId(std::optional<QString> fileId, std::optional<qint64> initialTimestamp) {
  if (fileId == selectedFileId_ && initialTimestamp == initialTimestamp_) return;
  selectedFileId_ = std::move(fileId);
  initialTimestamp_ = initialTimestamp;
  isShowingSettings_ = false;
  isFullScreen_ = false;
  isAskAIMode_ = false;
  emit changed();
}

void LibraryViewState::showSettings(QString route) {
  isShowingSettings_ = true;
  settingsRoute_ = std::move(route);
  selectedFileId_.reset();
  isFullScreen_ = false;
  isAskAIMode_ = false;
  if (isSelectionMode_) {
    isSelectionMode_ = false;
    selectedFileIds_.clear();
  }
  emit changed();
}

void LibraryViewState::hideSettings() {
  isShowingSettings_ = false;
  emit changed();
}

void LibraryViewState::setFullScreen(bool on) {
  if (on == isFullScreen_) return;
  isFullScreen_ = on;
  if (on) isShowingSettings_ = false;
  emit changed();
}

void LibraryViewState::exitFullScreen() {
  if (!isFullScreen_) return;
  isFullScreen_ = false;
  emit changed();
}

void LibraryViewState::enterSelectionMode() {
  isSelectionMode_ = true;
  selectedFileId_.reset();
  isShowingSettings_ = false;
  emit changed();
}

void LibraryViewState::exitSelectionMode() {
  isSelectionMode_ = false;
  selectedFileIds_.clear();
  emit changed();
}

void LibraryViewState::toggleFileSelection(const QString& fileId) {
  // removeOne() tests and removes in one call. Starting from nothing, toggling "a" enters
  // selection mode, and toggling "a" again empties the list and leaves it.
  if (selectedFileIds_.removeOne(fileId)) {
    if (selectedFileIds_.isEmpty()) isSelectionMode_ = false;
  } else {
    selectedFileIds_.append(fileId);
    if (!isSelectionMode_) {
      isSelectionMode_ = true;
      selectedFileId_.reset();
      isShowingSettings_ = false;
    }
  }
  emit changed();
}

// The open recording and the settings flag stay as they are, so exitAskAIMode() brings back what
// was shown before.
void LibraryViewState::enterAskAIMode() {
  isAskAIMode_ = true;
  isSelectionMode_ = false;
  selectedFileIds_.clear();
  emit changed();
}

void LibraryViewState::exitAskAIMode() {
  isAskAIMode_ = false;
  emit changed();
}

void LibraryViewState::toggleCompactMode() {
  isCompactMode_ = !isCompactMode_;
  emit changed();
  // The flag and the signal come first: the list switches even when the write fails, and only the
  // stored value stays behind.
  if (preferences_.setBool(kCompactModeKey, isCompactMode_)) {
    logger().fine(QStringLiteral("💾 Saved compact mode preference: ") + boolText(isCompactMode_));
  } else {
    logger().warning(QStringLiteral("⚠️ Failed to save compact mode preference: the preferences could not be written"));
  }
}

void LibraryViewState::loadCompactModePreference() {
  const std::optional<bool> stored = preferences_.getBool(kCompactModeKey);
  // Nothing stored keeps the default, false, and sends no signal.
  if (!stored) return;
  isCompactMode_ = *stored;
  emit changed();
  logger().fine(QStringLiteral("✅ Loaded compact mode preference: ") + boolText(*stored));
}

void LibraryViewState::clear() {
  selectedFileId_.reset();
  isSelectionMode_ = false;
  selectedFileIds_.clear();
  isAskAIMode_ = false;
}

}  // namespace app
