/*
 * Plays the runner's end of one method channel for the tests. The constructor installs a handler
 * that records an incoming call and then picks its reply, while send() goes the other way and
 * blocks until the app has replied. That handler captures this, so the destructor puts an empty
 * one in its place before the object is gone.
 */
#include "FakeRunnerChannel.h"

#include "engine/MethodChannel.h"

#include <QCoroTask>

namespace meetingstest {

FakeRunnerChannel::FakeRunnerChannel(engine::BinaryMessenger& messenger, const char* channel)
    : messenger_(messenger), channel_(QString::fromLatin1(channel)) {
  engine::MethodChannel(messenger_.runner(), channel_)
      .setMethodCallHandler([this](const engine::MethodCall& call, const engine::MethodResult& result) {
        const Call recorded{call.method, call.arguments};
        calls << recorded;
        // The hook runs after recording but before the reply is picked, so it can change answers
        // or failing for this same call.
        if (onCall) onCall(recorded);
        if (failing.contains(call.method)) {
          result.error(QStringLiteral("UNAVAILABLE"), QStringLiteral("runner refused"));
        } else {
          result.success(answers.value(call.method));
        }
      });
}

FakeRunnerChannel::~FakeRunnerChannel() { engine::MethodChannel(messenger_.runner(), channel_).setMethodCallHandler({}); }

QStringList FakeRunnerChannel::methods() const {
  QStringList out;
  for (const Call& call : calls) out << call.method;
  return out;
}

int FakeRunnerChannel::count(const QString& method) const { return int(methods().count(method)); }

QList<FakeRunnerChannel::Call> FakeRunnerChannel::callsOf(const QString& method) const {
  QList<Call> out;
  for (const Call& call : calls) {
    if (call.method == method) out << call;
  }
  return out;
}

engine::MethodResponse FakeRunnerChannel::send(const QString& method, const QVariant& arguments) {
  const engine::MethodChannel channel(messenger_.runner(), channel_);
  return QCoro::waitFor(channel.call(method, arguments));
}

}  // namespace meetingstest
