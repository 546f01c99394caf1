/*
 * Answers the app's request for a screen to record: asks the recorder for a choice, stores the
 * chosen display back in the recorder and describes it to the app, or passes on the recorder's
 * error.
 */
#include "runner/channels/ScreenCaptureChannel.h"

#include "engine/ChannelNames.h"
#include "runner/recording/Recorder.h"

namespace runner {

ScreenCaptureChannel::ScreenCaptureChannel(const engine::BinaryMessenger::Endpoint& messenger, Recorder& recorder)
    : MethodChannelHandler(messenger, engine::channels::kScreenCapture, QStringLiteral("🖥️ Screen capture method called: ")),
      recorder_(recorder) {
  addMethod(QStringLiteral("selectScreenCaptureContent"),
            [this](const engine::MethodCall&, const engine::MethodResult& result) {
              const auto choice = recorder_.selectScreenCaptureContent();
              // Returning on an error also guards the std::get below, which throws when the
              // variant holds the other type.
              if (const auto* error = std::get_if<RecordingError>(&choice)) {
                result.error(QStringLiteral("SELECTION_ERROR"), error->description());
                return;
              }
              const SelectedDisplay display = std::get<SelectedDisplay>(choice);
              // Set before the answer goes out, so the recorder already has the display when the
              // app hears of it.
              recorder_.setSelectedDisplay(display);
              result.success(QVariantMap{{QStringLiteral("type"), QStringLiteral("display")},
                                         {QStringLiteral("displayName"), QStringLiteral("Display %1").arg(display.displayId)},
                                         {QStringLiteral("displayID"), qint64(display.displayId)}});
            });
}

}  // namespace runner
