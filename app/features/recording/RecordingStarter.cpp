#include "features/recording/RecordingStarter.h"

#include "features/consent/AiConsentDialog.h"
#include "features/recording/MacRecordingProvider.h"

#include <QPointer>
#include <QWidget>

namespace app {

bool RecordingStarter::isBusy(const MacRecordingProvider& provider) {
  return provider.isRecording() || provider.isRecordingModeActive();
}

QCoro::Task<RecordingStarter::Outcome> RecordingStarter::start(MacRecordingProvider& target,
                                                               const MacRecordingProvider& other, QWidget* context,
                                                               AskConsent askConsent) {
  if (isBusy(other)) co_return Outcome::otherKindBusy;
  QPointer<QWidget> asking(context);
  auto consent = askConsent ? askConsent(context) : AiConsentDialog::showConsentIfNeeded(context);
  const bool accepted = co_await consent;
  // The holders live as long as the app; the asking view may be gone.
  if (!accepted || (context && !asking)) co_return Outcome::declined;
  auto starting = target.activateRecordingMode();
  co_await starting;
  co_return Outcome::started;
}

}  // namespace app
