/*
 * Sends lists one after another from a coroutine loop over a shared state. save() fills a single
 * waiting slot and starts drain() only when no loop is running; drain() empties the slot until
 * nothing waits. The coroutine co-owns the state, so it can outlive the VocabularySaver.
 */
#include "features/settings/account/VocabularySaver.h"

#include "utils/FailureText.h"
#include "utils/Logger.h"

#include <optional>

namespace app {
namespace {

const Logger& logger() {
  static const Logger instance(QStringLiteral("VocabularySaver"));
  return instance;
}

}  // namespace

struct VocabularySaver::State {
  Save save;
  Outcome outcome;  // cleared when the owner goes
  std::optional<QStringList> waiting;
  bool running = false;
};

VocabularySaver::VocabularySaver(Save save, Outcome outcome) : state_(std::make_shared<State>()) {
  state_->save = std::move(save);
  state_->outcome = std::move(outcome);
}

VocabularySaver::~VocabularySaver() { state_->outcome = nullptr; }

bool VocabularySaver::isSaving() const { return state_->running; }

void VocabularySaver::save(QStringList terms) {
  state_->waiting = std::move(terms);
  // A running loop finds the new list itself, even one handed in from the outcome callback.
  if (!state_->running) auto run = drain(state_);
}

QCoro::Task<> VocabularySaver::drain(std::shared_ptr<State> state) {
  state->running = true;
  while (state->waiting) {
    QStringList terms = std::move(*state->waiting);
    // A moved-from optional still holds a value, so without this reset the loop would never end.
    state->waiting.reset();
    bool saved = true;
    try {
      auto saving = state->save(std::move(terms));
      co_await saving;
    } catch (...) {
      saved = false;
      logger().warning(QStringLiteral("Vocabulary not saved: ") + describeFailure(std::current_exception()));
    }
    if (state->outcome) state->outcome(saved);
  }
  state->running = false;
}

}  // namespace app
