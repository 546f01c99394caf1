#pragma once

#include "engine/BinaryMessenger.h"
#include "engine/MethodCall.h"
#include "engine/MethodResponse.h"
#include "engine/MethodResult.h"

#include <QCoroTask>

#include <functional>

namespace engine {

using MethodCallHandler = std::function<void(const MethodCall& call, const MethodResult& result)>;

// A named method channel on one side of the messenger. A light handle: the
// registration lives in the messenger, so the object may go out of scope.
class MethodChannel {
 public:
  MethodChannel(const BinaryMessenger::Endpoint& endpoint, QString name);

  const QString& name() const { return name_; }

  // Main thread only. An empty handler unregisters.
  void setMethodCallHandler(MethodCallHandler handler) const;

  // Safe from any thread; onResponse runs on the main thread. Throws CodecError
  // when the arguments cannot be encoded.
  void invokeMethod(const QString& method, const QVariant& arguments = {},
                    std::function<void(const MethodResponse&)> onResponse = {}) const;

  // The awaitable form of invokeMethod.
  QCoro::Task<MethodResponse> call(const QString& method, const QVariant& arguments = {}) const;

 private:
  const BinaryMessenger::Endpoint* endpoint_;
  QString name_;
};

}  // namespace engine
