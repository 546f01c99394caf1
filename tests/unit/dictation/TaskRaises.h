#pragma once

#include <QCoroTask>

#include <type_traits>

namespace dictationtest {

// Runs a task to its end: whether it raised.
template <typename T>
bool raises(QCoro::Task<T>&& task) {
  auto wrapper = [](QCoro::Task<T> inner) -> QCoro::Task<bool> {
    try {
      co_await std::move(inner);
    } catch (...) {
      co_return true;
    }
    co_return false;
  };
  return QCoro::waitFor(wrapper(std::move(task)));
}

}  // namespace dictationtest
