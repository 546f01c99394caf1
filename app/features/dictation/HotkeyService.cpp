#include "features/dictation/HotkeyService.h"

#include "engine/ChannelNames.h"
#include "engine/MethodChannel.h"
#include "features/desktop_integration/SystemTrayService.h"
#include "features/recording/MacRecordingProvider.h"
#include "features/shell/AppNavigator.h"
#include "utils/Logger.h"

namespace app {
namespace {

const Logger& logger() {
  static const Logger instance(QStringLiteral("HotkeyService"));
  return instance;
}

const QString kWindowControl = QString::fromLatin1(engine::channels::kWindowControl);

}  // namespace

HotkeyService::HotkeyService(const engine::BinaryMessenger::Endpoint& messenger)
    : messenger_(messenger), messengerAlive_(&messenger.messenger()), windowControl_(messenger) {}

HotkeyService::~HotkeyService() {
  if (initialized_ && messengerAlive_) engine::MethodChannel(messenger_, kWindowControl).setMethodCallHandler({});
}

void HotkeyService::initialize(Targets targets) {
  if (initialized_) return;
  initialized_ = true;
  targets_ = std::move(targets);
  if (!targets_.navigatorContext) targets_.navigatorContext = [] { return AppNavigator::currentContext(); };
  engine::MethodChannel(messenger_, kWindowControl)
      .setMethodCallHandler([this](const engine::MethodCall& call, const engine::MethodResult& result) {
        auto handling = [](HotkeyService* self, QString method, QVariant arguments,
                           engine::MethodResult answer) -> QCoro::Task<> {
          auto running = self->handleWindowControlCall(std::move(method), std::move(arguments));
          co_await running;
          answer.success();
        }(this, call.method, call.arguments, result);
      });
  logger().info(QStringLiteral("Window control handler installed"));
}

QCoro::Task<> HotkeyService::handleWindowControlCall(QString method, QVariant arguments) {
  Q_UNUSED(arguments);
  try {
    if (method == QLatin1String("onScreenRecordingHUDClosed") || method == QLatin1String("onAudioRecordingHUDClosed")) {
      const bool screen = method.startsWith(QLatin1String("onScreen"));
      MacRecordingProvider* target = screen ? targets_.screenRecording : targets_.audioRecording;
      if (target) {
        auto closing = target->handleHUDClose();
        co_await closing;
      }
    } else if (method == QLatin1String("onDockIconClicked")) {
      SystemTrayService::updateWindowVisibility(true);
    } else if (method == QLatin1String("stopScreenRecording")) {
      auto stopping = stopRecording(targets_.screenRecording, "screen");
      co_await stopping;
    } else if (method == QLatin1String("stopAudioRecording")) {
      auto stopping = stopRecording(targets_.audioRecording, "audio");
      co_await stopping;
    } else {
      logger().warning(QStringLiteral("Unknown method call: ") + method);
    }
  } catch (const std::exception& e) {
    logger().warning(QStringLiteral("Error handling %1: %2").arg(method, QString::fromUtf8(e.what())));
  }
}

QCoro::Task<> HotkeyService::stopRecording(MacRecordingProvider* target, const char* kind) {
  QWidget* context = targets_.navigatorContext();
  if (!context) {
    logger().warning(QStringLiteral("No navigation context available for stopping %1 recording").arg(QLatin1String(kind)));
    co_return;
  }
  if (!target) co_return;
  auto stopping = target->stopRecording(context);
  co_await stopping;
}

QCoro::Task<QString> HotkeyService::getDictationHotkey() {
  auto call = windowControl_.getDictationHotkey();
  const NativeReply<QString> reply = co_await call;
  if (reply.value) co_return *reply.value;
  if (!reply.isSuccess()) logger().warning(QStringLiteral("Failed to get dictation hotkey: ") + reply.failureCode());
  co_return QStringLiteral("fn");
}

QString HotkeyService::getHotkeyDisplayName(const QString& hotkeyId) {
  if (hotkeyId == QLatin1String("leftOption")) return QStringLiteral("⌥ Left");
  if (hotkeyId == QLatin1String("rightOption")) return QStringLiteral("⌥ Right");
  if (hotkeyId == QLatin1String("f13")) return QStringLiteral("F13");
  if (hotkeyId == QLatin1String("none")) return QString();
  // X11 keyboards have no Fn key event: the runner listens for Right Control
  // in its place, so the hint names that key.
  return QStringLiteral("Right Ctrl");
}

void HotkeyService::handleHotkeyChanged(const QString& hotkeyId) {
  logger().info(QStringLiteral("Hotkey changed to: ") + hotkeyId);
  try {
    if (hotkeyChangeListener) hotkeyChangeListener(hotkeyId);
  } catch (const std::exception& e) {
    logger().warning(QStringLiteral("Error handling hotkey change: ") + QString::fromUtf8(e.what()));
  }
}

}  // namespace app
