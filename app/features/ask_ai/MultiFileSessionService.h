#pragma once

#include "features/ask_ai/MultiFileSession.h"

#include <QCoroTask>
#include <QList>
#include <QString>

namespace app {

class ApiClient;

// Lists and deletes the user's stored multi-recording Ask AI sessions (not
// the chat of one recording, which FileSystemService deletes). Never fails
// towards its callers: a failure gives an empty list or false, with a log line.
class MultiFileSessionService {
 public:
  explicit MultiFileSessionService(ApiClient& client);

  // The first page of at most 50 sessions, in the service's order.
  QCoro::Task<QList<MultiFileSession>> getMultiFileSessions();
  QCoro::Task<bool> deleteMultiFileSession(QString sessionId);

 private:
  ApiClient& client_;
};

}  // namespace app
