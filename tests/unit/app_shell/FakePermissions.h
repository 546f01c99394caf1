#pragma once

#include "features/desktop_integration/PermissionsService.h"
#include "services/Preferences.h"

#include <memory>

// Holds the store as a base so that it exists before PermissionsService,
// which keeps a reference to it, is built.
struct FakePermissionsStore {
  std::unique_ptr<app::Preferences> store_ = app::Preferences::inMemory();
};

// Permissions as the test sets them, with a record of what the home view asked.
class FakePermissions : private FakePermissionsStore, public app::PermissionsService {
 public:
  FakePermissions() : PermissionsService(nullptr, *store_) {}

  QCoro::Task<bool> hasCompletedOnboarding() override { co_return completed; }
  QCoro::Task<> markOnboardingComplete() override {
    ++marks;
    completed = true;
    co_return;
  }
  QCoro::Task<> resetOnboardingState() override {
    ++resets;
    completed = false;
    co_return;
  }
  QCoro::Task<QVariantMap> checkPermissions() override {
    ++checks;
    co_return granted;
  }

  bool completed = false;
  QVariantMap granted{{"microphone", true}, {"screenCapture", true}, {"accessibility", true}};
  int checks = 0;
  int resets = 0;
  int marks = 0;
};
