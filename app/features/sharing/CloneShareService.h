#pragma once

#include "services/models/CloneShareResult.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <optional>

namespace app {

class ApiClient;

// Clone-share links: reads their token and asks the service for a copy of
// the shared file in the user's library. UI thread.
class CloneShareService {
 public:
  explicit CloneShareService(ApiClient& apiClient);

  // "vantrel://clone-share?shareToken=..." or a web link whose fragment holds
  // "clone-share" and a "shareToken" query. None for any other link, or an
  // empty token. Never fails.
  static std::optional<QString> parseCloneShareToken(const QUrl& link);

  // POST /clone-share/<token> with the user's bearer token. Always completes
  // with a result and never raises. The token comes from any link, so it is
  // sent as one path segment; one that cannot be a segment ("", ".", "..")
  // is refused without a request.
  QCoro::Task<CloneShareResult> importSharedFile(QString token);

 private:
  ApiClient& api_;
};

}  // namespace app
