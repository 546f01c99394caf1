#pragma once

#include "features/desktop_integration/SoftwareUpdateService.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace app {

// A check the user asked for. The runner's updater shows no window of its
// own here, so the outcome its reports give (up to date, the version found,
// or the error) is told once; background checks stay silent.
class ManualUpdateCheck {
 public:
  // The updater's verdict may take a slow feed's whole time-out and a retry.
  static constexpr std::chrono::minutes kVerdictDeadline{2};
  using Notify = std::function<void(const QString& message, bool isError)>;
  using Check = std::function<QCoro::Task<SoftwareUpdateService::CheckResult>()>;

  // Runs `check` (the updater's check with its window by default) and tells
  // its outcome through `notify`; ends once told or at the deadline.
  static QCoro::Task<> run(Notify notify, Check check = {});

  // What the user is told for a published state; none for a state that is
  // no verdict (checking, idle).
  static std::optional<QString> verdictText(SoftwareUpdateState state, const QString& detail);
  // What the user is told when the check was not taken.
  static QString refusalText(const SoftwareUpdateService::CheckResult& result);
};

}  // namespace app
