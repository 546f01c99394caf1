/*
 * Keeps at most one SocketService, tied to the token that ApiClient holds, and turns its messages
 * into calls on the providers. Changes of AppState, of the network status and of the provider
 * instances lead to open(), either through reconnect() or, when a token appears, through an event
 * posted to this object. Messages enter at route(), which picks a handler by type; the handlers
 * parse the payload and act through QPointers, so a provider that is gone is skipped. dispose()
 * cancels a pending opening as well as the connection.
 */
#include "features/socket/SocketProvider.h"

#include "features/session/AppState.h"
#include "features/library/LibraryProvider.h"
#include "features/selected_video/SelectedVideoProvider.h"
#include "features/team/TeamProvider.h"
#include "features/upload/UploadProvider.h"
#include "services/ApiClient.h"
#include "services/NetworkStatusService.h"
#include "services/models/JsonReadError.h"
#include "services/socket/FileUpdatePayload.h"
#include "services/socket/ImportPayload.h"
#include "services/socket/JobUpdatePayload.h"
#include "services/socket/SocketService.h"
#include "utils/Logger.h"

#include <QCoreApplication>
#include <QEvent>

#include <algorithm>
#include <stdexcept>

namespace app {
namespace {

// Used in the constructor's initialiser list, so a missing service throws before a reference is
// bound to it.
template <typename T>
T& required(T* pointer, const char* what) {
  if (!pointer) throw std::invalid_argument(what);
  return *pointer;
}

const Logger& logger() {
  static const Logger instance(QStringLiteral("SocketProvider"));
  return instance;
}

QString errorText(const std::exception& error) {
  // The cast gives null for other exception types, which fall back to what().
  if (const auto* read = dynamic_cast<const JsonReadError*>(&error)) return read->message();
  return QString::fromUtf8(error.what());
}

// What an "import" status does to the link import; none: nothing.
enum class ImportEffect { none, update, remove };

struct ImportMapping {
  ImportEffect effect = ImportEffect::none;
  ImportStatus status = ImportStatus::pending;
};

// Upper and lower case count as the same: "DONE" and "done" both remove the import. An unknown
// status returns the default mapping, whose effect is none, so the import stays as it is.
ImportMapping importMapping(const QString& status) {
  const QString s = status.toLower();
  if (s == QLatin1String("pending")) return {ImportEffect::update, ImportStatus::pending};
  if (s == QLatin1String("downloading")) return {ImportEffect::update, ImportStatus::downloading};
  if (s == QLatin1String("processing")) return {ImportEffect::update, ImportStatus::processing};
  if (s == QLatin1String("completed") || s == QLatin1String("done") || s == QLatin1String("failed") ||
      s == QLatin1String("error")) {
    // The status keeps its default here; handleImportUpdate() reads it for updates alone.
    return {ImportEffect::remove};
  }
  return {};
}

}  // namespace

SocketProvider::SocketProvider(AppState& appState, LibraryProvider& library, SelectedVideoProvider& selectedVideo,
                               TeamProvider& teams, Services services, QObject* parent)
    : QObject(parent),
      api_(required(services.apiClient, "SocketProvider needs an ApiClient")),
      networkStatus_(&required(services.networkStatus, "SocketProvider needs a NetworkStatusService")),
      library_(&library),
      selectedVideo_(&selectedVideo),
      teams_(&teams),
      afterFirstFrame_(std::move(services.afterFirstFrame)) {
  logger().info(QStringLiteral("🚀 SocketProvider constructor called"));
  // Taken before the first change signal, so that onNetworkStatusChanged() compares with the real
  // starting status and not with the field's default.
  lastNetworkStatus_ = networkStatus_->status();
  connect(networkStatus_, &NetworkStatusService::changed, this, &SocketProvider::onNetworkStatusChanged);
  // With a token already there this opens at once, without the wait of openAfterPendingFrames().
  // Without one it just logs, and the listener set up next picks the token up when it comes.
  open();
  listenTo(&appState);
}

SocketProvider::~SocketProvider() { dispose(); }

void SocketProvider::listenTo(AppState* appState) {
  // The old connection goes first, so that one AppState at a time drives the socket.
  disconnect(appStateConnection_);
  appState_ = appState;
  if (appState) appStateConnection_ = connect(appState, &AppState::changed, this, &SocketProvider::onTokenMaybeChanged);
}

void SocketProvider::updateProviders(AppState& appState, LibraryProvider& library, SelectedVideoProvider& selectedVideo,
                                     TeamProvider& teams, UploadProvider* uploads) {
  // Compared before listenTo() overwrites the pointer. If the former AppState was destroyed, the
  // QPointer reads null, so the new one counts as different.
  const bool otherAppState = &appState != appState_.data();
  if (otherAppState) listenTo(&appState);
  library_ = &library;
  selectedVideo_ = &selectedVideo;
  teams_ = &teams;
  uploads_ = uploads;
  // Reconnects after the pointers above are replaced, so messages of the new connection reach the
  // new providers.
  if (otherAppState) {
    logger().info(QStringLiteral("🔄 Reconnecting socket due to provider updates"));
    reconnect();
  }
}

// An empty token counts as none, so callers have a single case to test for "signed out".
std::optional<QString> SocketProvider::currentToken() const {
  const auto& token = api_.token();
  if (!token || token->isEmpty()) return std::nullopt;
  return token;
}

bool SocketProvider::isConnected() const { return service_ && service_->isConnected(); }

void SocketProvider::open() {
  const auto token = currentToken();
  if (!token) {
    logger().warning(QStringLiteral("⚠️ Cannot initialize socket: No authentication token"));
    return;
  }
  logger().info(QStringLiteral("🔌 Opening socket connection"));
  emit changed();
  // Remembered so that onTokenMaybeChanged() can tell a refreshed token from a signal that left it
  // unchanged.
  serviceToken_ = *token;
  service_ = std::make_unique<SocketService>([this](const SocketMessage& message) { route(message); }, *token);
}

namespace {
// A type registered with Qt is unique in the process, so event() cannot take another event for
// this one.
const QEvent::Type kOpenEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
}  // namespace

void SocketProvider::openAfterPendingFrames() {
  // The first socket of the process sets up TLS (some 10 ms), and the token
  // usually arrives just before the library is drawn: posted below the
  // priority of the frames already asked for, the window paints first.
  openPending_ = true;
  // The exchange empties the member, so the hook is used once: when the callback enters this
  // method again, it falls through to the posted event.
  if (auto afterFirstFrame = std::exchange(afterFirstFrame_, nullptr)) {
    QPointer<SocketProvider> self(this);
    afterFirstFrame([self] {
      // The callback may come after this object is destroyed or disposed; the two checks cover one
      // case each.
      if (self && self->openPending_) self->openAfterPendingFrames();
    });
    return;
  }
  // Qt delivers posted events by priority; LowEventPriority is -1, so this one at -2 waits behind
  // events already queued at -1 or above.
  QCoreApplication::postEvent(this, new QEvent(kOpenEvent), Qt::LowEventPriority - 1);
}

bool SocketProvider::event(QEvent* event) {
  if (event->type() != kOpenEvent) return QObject::event(event);
  // Disposed meanwhile: nothing opens any more.
  if (!openPending_) return true;
  openPending_ = false;
  // Things may have changed since the event was posted: reconnect() may have opened a service, or
  // the token may be gone. Either way nothing is opened here.
  if (!service_ && currentToken()) open();
  return true;
}

// Without a token this ends with no service at all, since open() returns early. A pending opening
// is left alone; its event finds the new service and does nothing.
void SocketProvider::reconnect() {
  if (service_) service_->dispose();
  service_.reset();
  open();
}

void SocketProvider::dispose() {
  // An event or first-frame callback still on its way checks this flag, so clearing it is what
  // cancels the opening.
  openPending_ = false;
  disconnect(appStateConnection_);
  if (networkStatus_) disconnect(networkStatus_, nullptr, this, nullptr);
  if (service_) service_->dispose();
  service_.reset();
}

// Runs on each AppState change, whether or not the token is involved, so the same token with a
// service in place must fall through all three branches.
void SocketProvider::onTokenMaybeChanged() {
  const auto token = currentToken();
  if (token && !service_) {
    // An opening is already on its way, and it reads the current token when it runs; asking again
    // would post a second event.
    if (openPending_) return;
    logger().info(QStringLiteral("📱 Initializing socket due to token change"));
    openAfterPendingFrames();
  } else if (!token && service_) {
    logger().info(QStringLiteral("🔌 Disposing socket due to token removal"));
    service_->dispose();
    service_.reset();
    emit changed();
  } else if (token && service_ && *token != serviceToken_) {
    // A refreshed token: a live connection keeps going and uses it for its
    // next attempts; one that is down opens again with it.
    serviceToken_ = *token;
    if (service_->isConnected()) {
      service_->setToken(*token);
    } else {
      logger().info(QStringLiteral("🔄 Reconnecting socket with the refreshed token"));
      reconnect();
    }
  }
}

void SocketProvider::onNetworkStatusChanged() {
  const NetworkStatus status = networkStatus_->status();
  // Going from checking to online is no return, so the first successful check after start does not
  // drop a connection that is still being made.
  const bool cameBack = status == NetworkStatus::online &&
                        (lastNetworkStatus_ == NetworkStatus::offline || lastNetworkStatus_ == NetworkStatus::serverDown);
  lastNetworkStatus_ = status;
  // With no service there was no token either, and the token path opens the connection when one
  // arrives.
  if (cameBack && service_ && !service_->isConnected()) {
    logger().info(QStringLiteral("🌐 Back online - reconnecting socket"));
    reconnect();
  }
}

// ------------------------------------------------------------------ router

void SocketProvider::route(const SocketMessage& message) {
  logger().fine(QStringLiteral("📨 Received socket message: ") + message.type);
  const QString& type = message.type;
  if (type == QLatin1String("file")) {
    handleFileUpdate(message.payload);
  } else if (type == QLatin1String("usage")) {
    // The payload only has to be present; its content is not read, as the handler loads the data
    // afresh. The returned task is dropped and runs on by itself.
    if (!message.payload.isNull() && teams_ && teams_->selectedTeam()) handleUsageUpdate();
  } else if (type == QLatin1String("job")) {
    handleJobUpdate(message.payload);
  } else if (type == QLatin1String("rag")) {
    if (!message.payload.isNull()) logger().info(QStringLiteral("📚 Received RAG update"));
  } else if (type == QLatin1String("import")) {
    // A "pong" matches no branch and is ignored without a warning.
    handleImportUpdate(message.payload);
  } else if (type != QLatin1String("pong")) {
    logger().warning(QStringLiteral("⚠️ Unknown message type: ") + type);
  }
}

bool SocketProvider::isSelectedTeam(const QString& teamId) const {
  return teams_ && teams_->selectedTeam() && teams_->selectedTeam()->teamId == teamId;
}

bool SocketProvider::isOpenRecording(const QString& fileId) const {
  return selectedVideo_ && selectedVideo_->file() && selectedVideo_->file()->id == fileId;
}

// The cases are tried in order and the first match ends the work: the open recording is loaded
// again whatever its team, then updates of other teams are dropped, then a pending item is
// replaced by the real file, then a listed file still importing is refreshed, and otherwise the
// new name is all that is passed on.
void SocketProvider::handleFileUpdate(const QJsonValue& payload) {
  if (payload.isNull()) return;
  try {
    // Reading the payload can throw; the catch below keeps one malformed message from unwinding
    // into the socket's callback.
    const FileUpdatePayload update = FileUpdatePayload::fromJson(payload);
    const QString& id = update.fileId;
    if (isOpenRecording(id)) {
      logger().info(QStringLiteral("📄 Updating current file: ") + id);
      selectedVideo_->getFile(id);
      return;
    }
    if (!isSelectedTeam(update.teamId) || !library_) return;
    logger().info(QStringLiteral("📝 File processing completed: ") + update.name);
    if (library_->getPendingItem(id)) {
      logger().info(QStringLiteral("🎙️ Finalizing pending item for: ") + id);
      library_->removePendingItem(id);
      library_->refreshSpecificFile(id);
      return;
    }
    const QList<File>& listed = library_->files().data;
    const auto file = std::find_if(listed.cbegin(), listed.cend(), [&](const File& f) { return f.id == id; });
    if (file != listed.cend() && file->isImporting()) {
      logger().info(QStringLiteral("🔄 Refreshing specific file after import completion: ") + id);
      library_->refreshSpecificFile(id);
      if (uploads_) uploads_->removeImport(id);
      return;
    }
    library_->updateFile(id, update.name);
  } catch (const std::exception& error) {
    logger().severe(QStringLiteral("❌ Error handling file update"), errorText(error));
  }
}

void SocketProvider::handleJobUpdate(const QJsonValue& payload) {
  if (payload.isNull()) return;
  try {
    const JobUpdatePayload update = JobUpdatePayload::fromJson(payload);
    // Other job kinds, and jobs of recordings that are not open, have nothing to redraw here.
    if (!isOpenRecording(update.recordingId) || update.job != QLatin1String("transcribe")) return;
    logger().info(QStringLiteral("🔄 Updating job status for file: ") + update.recordingId);
    selectedVideo_->getFile(update.recordingId);
  } catch (const std::exception& error) {
    logger().severe(QStringLiteral("❌ Error handling job update"), errorText(error));
  }
}

void SocketProvider::handleImportUpdate(const QJsonValue& payload) {
  if (payload.isNull()) return;
  try {
    const ImportPayload update = ImportPayload::fromJson(payload);
    if (!isSelectedTeam(update.teamId)) return;
    logger().info(QStringLiteral("📥 Import update: %1 (%2) - status: %3").arg(update.name, update.fileId, update.status));
    // Null until updateProviders() hands one over, and import updates before that have no list to
    // change.
    if (!uploads_) return;
    const ImportMapping mapping = importMapping(update.status);
    if (mapping.effect == ImportEffect::update) uploads_->updateImportStatus(update.fileId, mapping.status);
    if (mapping.effect == ImportEffect::remove) uploads_->removeImport(update.fileId);
  } catch (const std::exception& error) {
    logger().severe(QStringLiteral("❌ Error handling import update"), errorText(error));
  }
}

QCoro::Task<> SocketProvider::handleUsageUpdate() {
  // After the wait below no member is touched, so the coroutine can finish even when this provider
  // is already gone.
  QPointer<AppState> appState = appState_;
  if (!appState) co_return;
  try {
    auto refresh = appState->refreshAndCacheInitialData();
    const bool refreshed = co_await refresh;
    if (refreshed) logger().info(QStringLiteral("✅ Startup cache updated after usage update"));
  } catch (const std::exception& error) {
    logger().severe(QStringLiteral("❌ Error handling usage update"), errorText(error));
  }
}

}  // namespace app
