#pragma once

#include <QCoroTask>
#include <QString>

#include <functional>

class QWidget;

namespace app {

class MacRecordingProvider;

// Starts one recording mode from an entry point (the sidebar's new-item menu,
// the menu bar) the way the home panel does: never while the other kind is
// busy, and only once the user has agreed to AI processing.
class RecordingStarter {
 public:
  // The consent prompt; true when consent was given before or is given now.
  using AskConsent = std::function<QCoro::Task<bool>(QWidget* context)>;

  enum class Outcome { started, otherKindBusy, declined };

  // An empty `askConsent` is the consent modal over `context`.
  static QCoro::Task<Outcome> start(MacRecordingProvider& target, const MacRecordingProvider& other,
                                    QWidget* context, AskConsent askConsent);

  // A recording mode is busy while it records or its mode is active.
  static bool isBusy(const MacRecordingProvider& provider);
};

}  // namespace app
