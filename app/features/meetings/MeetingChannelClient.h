#pragma once

#include "engine/BinaryMessenger.h"
#include "engine/MethodChannel.h"
#include "utils/Logger.h"

#include <QCoroTask>
#include <QPointer>
#include <QVariant>

#include <optional>

namespace app {

// One runner channel of the meeting and calendar features, as both use it:
// a failed call never reaches the caller, it is logged at severe level and
// reads as no answer. Also owns the channel's runner-to-app handler, which
// it removes again when it goes.
class MeetingChannelClient {
 public:
  MeetingChannelClient(const engine::BinaryMessenger::Endpoint& messenger, QString channel, const Logger& log);
  ~MeetingChannelClient();
  MeetingChannelClient(const MeetingChannelClient&) = delete;
  MeetingChannelClient& operator=(const MeetingChannelClient&) = delete;

  // The answer's value (invalid for an empty answer), or none after logging
  // "<failurePrefix>: <error>".
  QCoro::Task<std::optional<QVariant>> call(QString method, QVariant arguments, QString failurePrefix) const;

  // Every runner call is answered with success after `handler` ran.
  void setHandler(std::function<void(const engine::MethodCall&)> handler);

 private:
  const engine::BinaryMessenger::Endpoint& messenger_;
  QPointer<engine::BinaryMessenger> messengerAlive_;
  QString channel_;
  const Logger& log_;
  bool registered_ = false;
};

}  // namespace app
