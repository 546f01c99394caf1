#pragma once

#include "engine/BinaryMessenger.h"
#include "services/models/File.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

class QObject;
class QWidget;

namespace app {

class ApiClient;
class DictationProvider;
class HotkeyService;
class LibraryProvider;
class MacRecordingProvider;
class Preferences;
class SettingsProvider;
class TagsProvider;
class TeamProvider;
class UploadProvider;

// What the desktop library layout reads and calls: the state holders that
// start-up creates, the runner's messenger, and the views of other features
// that the content panel shows. The app shell fills it once from its
// registry and hands it to ResponsiveLibraryLayout.
struct LibraryLayoutProviders {
  // What the content panel gives the recording view.
  struct RecordingViewArgs {
    QString fileId;
    std::optional<File> file;  // none when the current list does not hold it
    std::optional<qint64> initialTimestamp;  // whole seconds
    bool isInDesktopLayout = true;
  };

  // Views and system dialogs of other features. An empty one is replaced
  // by a plain stand-in (views) or the system's own (dialogs).
  struct Hooks {
    // The Ask AI panel: full mode over the library, or over the file selection.
    std::function<QWidget*(bool fullMode)> askAIPanel;
    std::function<QWidget*()> settingsPanel;
    std::function<QWidget*(const RecordingViewArgs& args)> recordingView;
    // The open panel for one media file; none: cancelled.
    std::function<std::optional<QString>(QWidget* context)> pickMediaFile;
  };

  LibraryProvider& library;
  TeamProvider& teams;
  UploadProvider& uploads;
  SettingsProvider& settings;
  MacRecordingProvider& screenRecording;  // screen with audio
  MacRecordingProvider& audioRecording;   // audio only
  DictationProvider& dictation;
  HotkeyService& hotkeys;
  const engine::BinaryMessenger::Endpoint& messenger;  // the app's side
  Preferences& preferences;  // the sidebar's width and collapsed state
  ApiClient& api;            // the sidebar's retried uploads
  // The voice recorder's changes, as DesktopRecordingActions::Providers takes them.
  std::function<void(QObject* receiver, std::function<void()> onChange)> followRecorder;
  TagsProvider* tags = nullptr;        // folder icons; none: no "Change Icon"
  Hooks hooks;
};

}  // namespace app
