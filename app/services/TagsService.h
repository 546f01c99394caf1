#pragma once

#include <QCoroTask>
#include <QString>

namespace app {

class ApiClient;

// Saves the user's tags (small text values the service keeps per user).
class TagsService {
 public:
  explicit TagsService(ApiClient& client);

  // POST "/account/tag" {"key", "value"}; true only for status 200. Never raises.
  QCoro::Task<bool> addTagToUser(QString key, QString value);

 private:
  ApiClient& client_;
};

}  // namespace app
