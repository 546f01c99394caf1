#pragma once

#include "services/models/MeetingEventsResponse.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QString>

#include <chrono>
#include <memory>

namespace app {

class ApiClient;
class SecureStorageService;

// The REST client of the user's online meetings, on an API client of its
// own: the signed-in user's stored token is loaded from `keychain` before
// every request and no app-wide hooks run. Nothing is cached between calls.
class MeetingService {
 public:
  explicit MeetingService(SecureStorageService& keychain);
  ~MeetingService();

  // An answer that takes longer is a failure.
  static constexpr std::chrono::seconds kFocusTimeout{30};

  // Raises on a transport failure, on any status but 200, and on a
  // malformed answer; an answer without data is the empty record.
  QCoro::Task<MeetingEventsResponse> getFocusOnlineEvents();
  // The answer's JSON object, whatever the status; raises when the body is
  // not an object.
  QCoro::Task<QJsonObject> joinMyMeeting(QString webLink);

  // The zone name sent as "timeZone", guessed from the local zone's
  // abbreviation now.
  static QString currentTimeZone();
  // The guess itself: a table of abbreviations, then the whole hours of the offset.
  static QString timeZoneFor(const QString& abbreviation, int offsetFromUtcSeconds);

 private:
  std::unique_ptr<ApiClient> client_;
};

}  // namespace app
