#pragma once

#include "engine/BinaryMessenger.h"

#include <QString>
#include <QVariant>

#include <atomic>
#include <memory>
#include <optional>

namespace engine {

// Where a stream handler pushes its events between listen and cancel. Safe
// from any thread; events arrive on the main thread in the order pushed. After
// cancel or end of stream, further events are dropped.
class EventSink {
 public:
  void success(const QVariant& event) const;
  void error(const QString& code, const std::optional<QString>& message = std::nullopt,
             const QVariant& details = {}) const;
  void endOfStream() const;
  bool isActive() const { return active_ && *active_; }

 private:
  friend class EventChannel;
  EventSink(const BinaryMessenger::Endpoint* endpoint, QString channel,
            std::shared_ptr<std::atomic_bool> active)
      : endpoint_(endpoint), channel_(std::move(channel)), active_(std::move(active)) {}
  void send(const QByteArray& message) const;

  const BinaryMessenger::Endpoint* endpoint_;
  QString channel_;
  std::shared_ptr<std::atomic_bool> active_;
};

struct StreamError {
  QString code;
  std::optional<QString> message;
  QVariant details;
};

// The producing side of an event channel.
class StreamHandler {
 public:
  virtual ~StreamHandler() = default;
  virtual std::optional<StreamError> onListen(const QVariant& arguments, std::unique_ptr<EventSink> sink) = 0;
  virtual std::optional<StreamError> onCancel(const QVariant& arguments) = 0;
};

}  // namespace engine
