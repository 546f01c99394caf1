#pragma once

#include "engine/BinaryMessenger.h"
#include "engine/MethodCall.h"
#include "engine/MethodResult.h"

#include <QObject>
#include <QPointer>

#include <memory>

namespace app {

class ApiClient;
class MultipartUploadService;
class StorageHttpClient;

// The app's side of "io.vantrel.app.upload_service": a native sender runs a
// multipart upload fed with bytes (init, parts, complete, abort, pulse) and
// can reset the voice recorder's shown duration. Open uploads live in memory
// only, from a successful init to a successful completion or an abort.
// UI thread only; calls for one upload may overlap.
class UploadServiceChannelHandler : public QObject {
  Q_OBJECT
 public:
  UploadServiceChannelHandler(const engine::BinaryMessenger::Endpoint& messenger, ApiClient& api,
                              StorageHttpClient* storage = nullptr, QObject* parent = nullptr);
  ~UploadServiceChannelHandler() override;

  // Puts the handler on the channel; again later, it replaces itself.
  void initialize();

  // Milliseconds since the epoch of the last timer reset; 0 before any.
  qint64 timerReset() const { return timerReset_; }
  int activeSessionCount() const;

 signals:
  // A timer reset at a new millisecond.
  void timerResetChanged(qint64 millisecondsSinceEpoch);

 private:
  struct State;

  void handle(const engine::MethodCall& call, const engine::MethodResult& result);
  void resetRecordingTimer();

  const engine::BinaryMessenger::Endpoint& messenger_;
  QPointer<engine::BinaryMessenger> messengerAlive_;
  std::shared_ptr<State> state_;  // shared with the calls in flight
  bool registered_ = false;
  qint64 timerReset_ = 0;
};

}  // namespace app
