#pragma once

#include <QCoroTask>

#include <optional>

namespace sessionsupport {

// Runs a task to its end; the failure it raised, when it is of type E.
template <typename E>
std::optional<E> failureOf(QCoro::Task<> task) {
  auto wrapper = [](QCoro::Task<> inner) -> QCoro::Task<std::optional<E>> {
    try {
      co_await inner;
    } catch (const E& e) {
      co_return e;
    }
    co_return std::nullopt;
  };
  return QCoro::waitFor(wrapper(std::move(task)));
}

}  // namespace sessionsupport
