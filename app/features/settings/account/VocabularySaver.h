#pragma once

#include <QCoroTask>
#include <QStringList>

#include <functional>
#include <memory>

namespace app {

// Saves whole vocabulary lists one at a time. Each save carries the whole
// list, so an older one landing after a newer one would drop terms on the
// service: a list handed in while one is in flight waits, and a later list
// replaces the waiting one. Runs on after its owner is gone, so the last
// list still reaches the service. UI thread only.
class VocabularySaver {
 public:
  // Raises when the service refuses.
  using Save = std::function<QCoro::Task<>(QStringList terms)>;
  // Told of each save's outcome while the owner lives.
  using Outcome = std::function<void(bool saved)>;

  VocabularySaver(Save save, Outcome outcome);
  ~VocabularySaver();

  void save(QStringList terms);
  bool isSaving() const;

 private:
  struct State;
  static QCoro::Task<> drain(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

}  // namespace app
