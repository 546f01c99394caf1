#pragma once

#include "engine/BinaryMessenger.h"
#include "engine/MethodResponse.h"

#include <memory>

namespace engine {

// The handler's side of one call. Copies share one answer: the first answer
// wins, later ones are ignored. A call whose last copy is dropped unanswered is
// answered with the error "CALL_DROPPED", so no caller waits for ever.
// Safe to answer from any thread; the answer is delivered on the main thread.
class MethodResult {
 public:
  explicit MethodResult(BinaryReply reply, QString channel = {}, QString method = {});
  MethodResult() = default;

  void success(const QVariant& value = {}) const;
  void error(const QString& code, const std::optional<QString>& message = std::nullopt,
             const QVariant& details = {}) const;
  void notImplemented() const;
  void respond(const MethodResponse& response) const;
  bool answered() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace engine
