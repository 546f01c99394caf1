#pragma once

#include "features/desktop_integration/PermissionsService.h"
#include "services/Preferences.h"
#include "utils/Clock.h"

#include <QStringList>
#include <QVariantMap>

#include <chrono>
#include <memory>

// Holds the store as a base so that it exists before PermissionsService,
// which keeps a reference to it, is built.
struct OnboardingPermissionsStore {
  std::unique_ptr<app::Preferences> store_ = app::Preferences::inMemory();
};

// The permissions as the test sets them between steps of virtual time. Each
// answer takes `answerDelay` of virtual time; every call lands in `calls`.
class ScriptedOnboardingPermissions : private OnboardingPermissionsStore, public app::PermissionsService {
 public:
  ScriptedOnboardingPermissions() : PermissionsService(nullptr, *store_) {}

  QCoro::Task<QVariantMap> checkPermissions() override {
    calls << QStringLiteral("checkPermissions");
    auto waiting = pause();
    co_await waiting;
    QVariantMap all{{"microphone", microphone}, {"screenCapture", screen}, {"accessibility", accessibility}};
    if (!details.isEmpty()) all.insert(QStringLiteral("details"), details);
    co_return all;
  }
  QCoro::Task<bool> requestMicrophonePermission() override { return reply("requestMicrophonePermission", microphone); }
  QCoro::Task<bool> requestScreenCapturePermission() override { return reply("requestScreenCapturePermission", screen); }
  QCoro::Task<bool> forceRefreshScreenCapturePermission() override { return reply("forceRefreshScreenCapturePermission", screen); }
  QCoro::Task<bool> requestAccessibilityPermission() override { return reply("requestAccessibilityPermission", accessibility); }

  int count(const char* method) const { return int(calls.count(QString::fromLatin1(method))); }

  bool microphone = false;
  bool screen = false;
  bool accessibility = false;
  QVariantMap details;
  std::chrono::milliseconds answerDelay{0};
  QStringList calls;

 private:
  // The value as it is when the answer comes.
  QCoro::Task<bool> reply(const char* method, const bool& value) {
    calls << QString::fromLatin1(method);
    auto waiting = pause();
    co_await waiting;
    co_return value;
  }
  QCoro::Task<> pause() {
    if (answerDelay.count() <= 0) co_return;
    auto sleeping = app::Clock::current().sleep(answerDelay);
    co_await sleeping;
  }
};
