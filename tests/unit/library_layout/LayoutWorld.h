#pragma once

#include "features/dictation/DictationProvider.h"
#include "features/dictation/HotkeyService.h"
#include "features/library/LibraryProvider.h"
#include "features/library/desktop/LibraryLayoutProviders.h"
#include "RecordingFakes.h"
#include "features/recording/MacRecordingProvider.h"
#include "features/settings/SettingsProvider.h"
#include "features/team/TeamProvider.h"
#include "features/upload/UploadProvider.h"
#include "services/ApiClient.h"
#include "services/AuthCallbackRelay.h"
#include "services/AuthService.h"
#include "services/Preferences.h"
#include "services/UrlLauncher.h"
#include "services/models/TeamFromAPI.h"

#include "engine/BinaryMessenger.h"

#include <QJsonObject>
#include <QUrl>

namespace layouttest {

inline constexpr const char* kTeam = "team_4b81d0e2";

// A browser that opens nothing and keeps what it was asked to open.
class NoBrowser : public app::UrlLauncher {
 public:
  bool openUrl(const QUrl& url) override {
    opened << url;
    return true;
  }
  QList<QUrl> opened;
};

// An upload state that records what it is asked and does nothing more.
class RecordingUploads : public app::UploadProvider {
 public:
  struct Call {
    QString path, teamId, folderId, name;
  };
  QCoro::Task<bool> uploadFile(QString path, QString teamId, QString folderId, QString name) override {
    calls.push_back({path, teamId, folderId, name});
    co_return true;
  }
  std::vector<Call> calls;
};

// Every state holder the library layout reads, made the way start-up makes
// them, with the demo team selected. The API client and the store are the caller's.
struct LayoutWorld {
  LayoutWorld(app::ApiClient& api, app::Preferences& preferences)
      : api(api), preferences(preferences), auth(api, browser, relay), teams(auth, preferences),
        library(preferences, &api), settings({.rest = api}) {
    teams.setTeams({app::TeamFromAPI::fromJson(QJsonObject{
        {"_id", "id_team"}, {"teamId", kTeam}, {"name", "Demo Team"}, {"createdAt", "2024-01-08T09:12:44Z"}})});
  }

  app::LibraryLayoutProviders providers() {
    app::LibraryLayoutProviders p{library, teams, uploads, settings, screen, audio, dictation, hotkeys,
                                  messenger.app(), preferences, api};
    p.hooks.pickMediaFile = [this](QWidget*) { return pickedFile; };
    return p;
  }

  // The consent prompt's answer, counted each time it is asked.
  std::function<QCoro::Task<bool>(QWidget*)> askConsent() {
    return [this](QWidget*) -> QCoro::Task<bool> {
      ++consentAsked;
      co_return consent;
    };
  }

  app::ApiClient& api;
  app::Preferences& preferences;
  bool consent = true;
  int consentAsked = 0;
  NoBrowser browser;
  app::AuthCallbackRelay relay;
  app::AuthService auth;
  app::TeamProvider teams;
  app::LibraryProvider library;
  RecordingUploads uploads;
  app::SettingsProvider settings;
  engine::BinaryMessenger messenger;
  recordingtest::ScriptedPermissions permissions;
  // The holders ask for the consent themselves, as in the app.
  app::MacRecordingProvider::Services recordingServices() {
    return recordingtest::recordingServices(&messenger.app(), &permissions, &teams, &library, askConsent());
  }
  app::MacRecordingProvider screen{app::MacRecordingMode::screenWithAudio, recordingServices()};
  app::MacRecordingProvider audio{app::MacRecordingMode::audioOnly, recordingServices()};
  recordingtest::ScriptedDictationRecorder microphone;
  app::DictationProvider dictation{recordingtest::dictationServices(&messenger.app(), &permissions, &microphone)};
  app::HotkeyService hotkeys{messenger.app()};
  std::optional<QString> pickedFile;
};

}  // namespace layouttest
