#pragma once

#include "utils/Logger.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace app {

// The app's start-up as a list of named steps run top to bottom. A step is
// waited for, started and left running, run in a guard that only logs its
// failure, or started as a deferred initialiser (its own guard, its own log
// line). An observer sees each step begin and end, so a test can record the
// order of the real steps and swap one of them.
class StartupSequence {
 public:
  enum class Kind {
    waited,    // the next step starts when this one has finished
    started,   // started and left running; a failure is logged
    guarded,   // waited, and a failure is logged and start-up goes on
    deferred,  // started and left running; logs "✅ Deferred init completed: <name>" or the failure
  };
  enum class Event { began, finished, failed };

  struct Step {
    QString name;
    Kind kind = Kind::waited;
    std::function<QCoro::Task<>()> run;
  };

  using Observer = std::function<void(const QString& step, Event event)>;

  explicit StartupSequence(const Logger& log);

  void add(QString name, Kind kind, std::function<QCoro::Task<>()> run);
  // A plain action that finishes at once.
  void addAction(QString name, std::function<void()> action);
  // Puts another task in place of the named step; false when there is none.
  bool replace(const QString& name, std::function<QCoro::Task<>()> run);
  const std::vector<Step>& steps() const { return steps_; }
  QStringList stepNames() const;

  void setObserver(Observer observer) { observer_ = std::move(observer); }

  // Runs every step in order. A failing waited step ends the run there and
  // raises; nothing else does.
  QCoro::Task<> run();

 private:
  QCoro::Task<> runStep(Step step);
  // What the step failed with, or none when it ran to its end.
  QCoro::Task<std::optional<QString>> attempt(Step step);
  QCoro::Task<> runDetached(Step step);
  void notify(const QString& step, Event event) const;

  const Logger& log_;
  std::vector<Step> steps_;
  Observer observer_;
};

}  // namespace app
