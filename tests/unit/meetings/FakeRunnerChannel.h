#pragma once

#include "engine/BinaryMessenger.h"
#include "engine/MethodResponse.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QStringList>
#include <QVariant>

#include <functional>

namespace meetingstest {

// The runner's side of one channel: records what the app calls, answers
// with the scripted value per method (nothing when none is scripted) or
// with an error, and sends runner-to-app calls.
class FakeRunnerChannel {
 public:
  struct Call {
    QString method;
    QVariant arguments;
  };

  FakeRunnerChannel(engine::BinaryMessenger& messenger, const char* channel);
  ~FakeRunnerChannel();

  QStringList methods() const;
  int count(const QString& method) const;
  QList<Call> callsOf(const QString& method) const;

  // Runs the event loop until the app has answered.
  engine::MethodResponse send(const QString& method, const QVariant& arguments = {});

  QList<Call> calls;
  QMap<QString, QVariant> answers;
  QSet<QString> failing;  // answered with the error "UNAVAILABLE"
  std::function<void(const Call&)> onCall;

 private:
  engine::BinaryMessenger& messenger_;
  QString channel_;
};

}  // namespace meetingstest
