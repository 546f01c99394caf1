#pragma once

#include "services/NetworkStatus.h"
#include "services/socket/SocketMessage.h"

#include <QCoroTask>
#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace app {

class ApiClient;
class AppState;
class LibraryProvider;
class NetworkStatusService;
class SelectedVideoProvider;
class SocketService;
class TeamProvider;
class UploadProvider;

// Opens the service's update connection while there is an access token and
// closes it when the token goes (AppState passes every token change on),
// and routes each pushed message to the library, the open recording, the
// link imports and the initial data. It also opens the connection again
// when the network comes back and when a refreshed token arrives while the
// connection is down, so that updates do not stay off after the client
// gave up or the server refused an expired token.
class SocketProvider : public QObject {
  Q_OBJECT

 public:
  struct Services {
    ApiClient* apiClient = nullptr;
    NetworkStatusService* networkStatus = nullptr;
    // Runs its callback once the first screen is painted; the first
    // connection waits for it (its web socket loads the TLS backend, even
    // for ws://, and the token comes just before the library is drawn).
    // None: the first connection opens at once.
    std::function<void(std::function<void()> ready)> afterFirstFrame;
  };

  SocketProvider(AppState& appState, LibraryProvider& library, SelectedVideoProvider& selectedVideo,
                 TeamProvider& teams, Services services, QObject* parent = nullptr);
  ~SocketProvider() override;

  // The root view's instances after its first frame; another AppState reconnects.
  void updateProviders(AppState& appState, LibraryProvider& library, SelectedVideoProvider& selectedVideo,
                       TeamProvider& teams, UploadProvider* uploads);
  // Drops the connection and opens a new one with the current token.
  void reconnect();
  void dispose();

  bool hasConnection() const { return service_ != nullptr; }
  bool isConnected() const;

  // The router: what every pushed message goes through, in arrival order.
  void route(const SocketMessage& message);

 signals:
  void changed();

 protected:
  bool event(QEvent* event) override;

 private:
  void open();
  void openAfterPendingFrames();
  void listenTo(AppState* appState);
  std::optional<QString> currentToken() const;
  void onTokenMaybeChanged();
  void onNetworkStatusChanged();

  void handleFileUpdate(const QJsonValue& payload);
  void handleJobUpdate(const QJsonValue& payload);
  void handleImportUpdate(const QJsonValue& payload);
  QCoro::Task<> handleUsageUpdate();
  bool isSelectedTeam(const QString& teamId) const;
  bool isOpenRecording(const QString& fileId) const;

  ApiClient& api_;
  QPointer<NetworkStatusService> networkStatus_;
  QPointer<AppState> appState_;
  QPointer<LibraryProvider> library_;
  QPointer<SelectedVideoProvider> selectedVideo_;
  QPointer<TeamProvider> teams_;
  QPointer<UploadProvider> uploads_;
  QMetaObject::Connection appStateConnection_;
  std::unique_ptr<SocketService> service_;
  QString serviceToken_;  // the token the connection uses
  bool openPending_ = false;
  std::function<void(std::function<void()> ready)> afterFirstFrame_;  // until it was asked
  NetworkStatus lastNetworkStatus_ = NetworkStatus::checking;
};

}  // namespace app
