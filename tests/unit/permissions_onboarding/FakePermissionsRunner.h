#pragma once

#include "engine/BinaryMessenger.h"
#include "engine/ChannelNames.h"
#include "engine/MethodChannel.h"

#include <QStringList>

#include <functional>
#include <map>

// The runner's permissions and window-control channels as a test scripts
// them: each method answers what `answers` holds for it (success with no
// value when nothing is set), and every call lands in `calls` as
// "channel-letter:method" ("p:" permissions, "w:" window control).
class FakePermissionsRunner {
 public:
  using Answer = std::function<engine::MethodResponse()>;

  explicit FakePermissionsRunner(engine::BinaryMessenger& messenger, bool withWindowControl = true)
      : permissions_(messenger.runner(), QString::fromLatin1(engine::channels::kPermissions)),
        windowControl_(messenger.runner(), QString::fromLatin1(engine::channels::kWindowControl)) {
    handle(permissions_, QStringLiteral("p:"));
    if (withWindowControl) handle(windowControl_, QStringLiteral("w:"));
  }
  ~FakePermissionsRunner() {
    permissions_.setMethodCallHandler({});
    windowControl_.setMethodCallHandler({});
  }

  void answer(const QString& method, QVariant value) {
    answers[method] = [value] { return engine::MethodResponse::success(value); };
  }

  std::map<QString, Answer> answers;
  QStringList calls;
  std::map<QString, QVariant> arguments;

 private:
  void handle(const engine::MethodChannel& channel, QString prefix) {
    channel.setMethodCallHandler([this, prefix](const engine::MethodCall& call, const engine::MethodResult& result) {
      calls << prefix + call.method;
      arguments[call.method] = call.arguments;
      const auto it = answers.find(call.method);
      result.respond(it != answers.end() ? it->second() : engine::MethodResponse::success());
    });
  }

  engine::MethodChannel permissions_;
  engine::MethodChannel windowControl_;
};
