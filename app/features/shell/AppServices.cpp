/*
 * Gathers the process-wide clients into one AppServices. The values fill the struct by position,
 * so they must follow the order of its members. As those are references, copying the result shares
 * the same clients and duplicates none.
 */
#include "features/shell/AppServices.h"

#include "features/ai_text/FileSharer.h"
#include "features/settings/account/ImagePicker.h"
#include "services/AnalyticsService.h"
#include "services/ApiClient.h"
#include "services/AuthCallbackRelay.h"
#include "services/NetworkStatusService.h"
#include "services/Preferences.h"
#include "services/RemoteConfigService.h"
#include "services/UrlLauncher.h"

namespace app {

AppServices AppServices::process() {
  return AppServices{ApiClient::instance(),           Preferences::shared(),           AnalyticsService::instance(),
                     RemoteConfigService::instance(), NetworkStatusService::instance(), UrlLauncher::system(),
                     AuthCallbackRelay::shared(),     FileSharer::system(),
                     ImagePicker::system()};
}

}  // namespace app
