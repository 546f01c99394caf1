#pragma once

#include "engine/BinaryMessenger.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

namespace app {

// The app's listener on the runner's level stream,
// "io.vantrel.app.voice_recorder/sound_level". One subscription at a time:
// listen() replaces the running one. Events and errors arrive as signals,
// as the runner sent them. UI thread only.
class SoundLevelClient : public QObject {
  Q_OBJECT
 public:
  explicit SoundLevelClient(const engine::BinaryMessenger::Endpoint& messenger, QObject* parent = nullptr);
  ~SoundLevelClient() override;

  void listen();
  void cancel();
  bool isListening() const { return listening_; }

 signals:
  void event(const QVariant& value);
  void error(const QString& text);

 private:
  const engine::BinaryMessenger::Endpoint& messenger_;
  // The engine may go first at shutdown: then there is nothing to cancel.
  QPointer<engine::BinaryMessenger> messengerAlive_;
  bool listening_ = false;
};

}  // namespace app
