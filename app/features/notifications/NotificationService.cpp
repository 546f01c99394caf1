/*
 * Posts local notifications and turns a tap on one into navigation. initialize() installs a
 * handler on the notification centre; a tap then runs through handleTap() to
 * onSelectNotification(), which parses the payload and asks the navigator to open a recording.
 * Both initialize() and setNavigator() must have run before a tap can navigate, and a tap that
 * comes too early is dropped, not queued.
 */
#include "features/notifications/NotificationService.h"

#include "widgets/navigation/RootNavigator.h"
#include "platform/notifications/UserNotificationCenter.h"
#include "utils/Logger.h"

#include <QGuiApplication>

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <stdexcept>

namespace app {
namespace {

const Logger& logger() {
  static const Logger instance(QStringLiteral("NotificationService"));
  return instance;
}

const QString kTranscriptionReady = QStringLiteral("transcription_ready");

// A text or null value; anything else is a payload of the wrong shape.
std::optional<QString> optionalText(const QJsonObject& object, const QString& key) {
  const QJsonValue value = object.value(key);
  // A missing key reads as undefined, so leaving a key out and sending null mean the same.
  if (value.isUndefined() || value.isNull()) return std::nullopt;
  // A number such as 42 under the key ends here; onSelectNotification() catches the exception and
  // logs it.
  if (!value.isString()) throw std::runtime_error(("\"" + key + "\" is not a text").toStdString());
  return value.toString();
}

}  // namespace

NotificationService::NotificationService() : NotificationService(platform::UserNotificationCenter::current()) {}

NotificationService::NotificationService(platform::UserNotificationCenter& center) : center_(center) {}

NotificationService::~NotificationService() {
  // The installed handler captures this object, so it must be gone before the object is. An
  // instance that never installed one leaves the centre alone.
  if (initialized_) center_.setTapHandler(nullptr);
}

NotificationService& NotificationService::shared() {
  static NotificationService service;
  return service;
}

void NotificationService::show(const QString& title, const QString& body, const QString& payload) {
  platform::NotificationRequest request;
  request.title = title;
  request.body = body;
  request.payload = payload;
  // The callback captures nothing of the service, so it can run whenever the centre has its
  // result.
  center_.add(request, [](const std::optional<QString>& error) {
    if (error) logger().warning(QStringLiteral("⚠️ Notification not shown"), *error);
  });
}

QCoro::Task<> NotificationService::initialize() {
  logger().info(QStringLiteral("🔔 Initializing notification service"));
  // Nothing is asked of the user here: the desktop's notification server
  // needs no permission, and presentation while the app is in front is the
  // server's (alert, sound, badge, banner and list all on; no categories).
  center_.setTapHandler([this](const QString& payload) {
    // The application state is read when the tap arrives, not when the handler is installed.
    handleTap(payload, QGuiApplication::applicationState() != Qt::ApplicationActive);
  });
  initialized_ = true;
  logger().info(QStringLiteral("✅ Notification service initialized"));
  co_return;
}

void NotificationService::handleTap(const QString& payload, bool inBackground) {
  if (!initialized_) return;
  logger().fine((inBackground ? QStringLiteral("👆 Background notification tapped: ")
                              : QStringLiteral("👆 Notification tapped: ")) +
                payload);
  // inBackground changes the log text only; both kinds of tap are handled alike.
  onSelectNotification(payload);
}

void NotificationService::onSelectNotification(const QString& payload) {
  logger().fine(QStringLiteral("👆 Notification selected with payload: ") + payload);
  // A notification without a payload is normal; parsing the empty text would log a false failure.
  if (payload.isEmpty()) return;
  try {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(payload.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) throw std::runtime_error(error.errorString().toStdString());
    if (!document.isObject()) throw std::runtime_error("payload is not a JSON object");
    const QJsonObject object = document.object();
    const std::optional<QString> type = optionalText(object, QStringLiteral("notificationType"));
    std::optional<QString> fileId = optionalText(object, QStringLiteral("fileId"));
    // Used only when fileId is missing or null: {"recordingId":"r1"} gives r1, while an empty
    // fileId counts as given and is dropped below.
    if (!fileId) fileId = optionalText(object, QStringLiteral("recordingId"));
    logger().info(QStringLiteral("🎯 Handling notification tap - Type: ") + type.value_or(QStringLiteral("null")) +
                  QStringLiteral(", FileID: ") + fileId.value_or(QStringLiteral("null")));

    // An absent type compares unequal to the text, so it returns here too.
    if (type != kTranscriptionReady || !fileId || fileId->isEmpty()) return;
    if (!navigator_ || !navigator_->context()) {
      logger().warning(QStringLiteral("⚠️ No navigator context available"));
      return;
    }
    navigator_->pushRecording(*fileId);
    logger().info(QStringLiteral("✅ Navigation triggered to file: ") + *fileId);
  } catch (const std::exception& e) {
    logger().warning(QStringLiteral("⚠️ Failed to handle notification tap"), QString::fromUtf8(e.what()));
  }
}

}  // namespace app
