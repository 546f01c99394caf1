#pragma once

#include "LogCapture.h"
#include "MemorySecureStore.h"
#include "SessionTestKit.h"
#include "services/Preferences.h"
#include "services/models/File.h"
#include "services/models/PendingItem.h"

#include <QCoroTask>
#include <QMap>
#include <QMetaObject>
#include <QStringList>

#include <exception>
#include <memory>
#include <optional>

namespace app {
class LibraryProvider;
}

namespace librarytest {

// The session core's test helpers serve here too.
using sessiontest::LogCapture;
using sessiontest::MemorySecureStore;
using sessiontest::VirtualTime;

// An in-memory preferences store, installed as the app's for one scope.
class ScopedPreferences {
 public:
  ScopedPreferences() : store(app::Preferences::inMemory()) { app::Preferences::setShared(store.get()); }
  ~ScopedPreferences() { app::Preferences::setShared(nullptr); }
  ScopedPreferences(const ScopedPreferences&) = delete;
  ScopedPreferences& operator=(const ScopedPreferences&) = delete;

  std::unique_ptr<app::Preferences> store;
};

// A store of the test's own, handed to what it builds; the app-wide one is left alone.
struct OwnPreferences {
  std::unique_ptr<app::Preferences> store = app::Preferences::inMemory();
};

// Counts the library's changed() notifications.
class ChangeCounter {
 public:
  explicit ChangeCounter(app::LibraryProvider* provider);
  ~ChangeCounter();
  ChangeCounter(const ChangeCounter&) = delete;
  ChangeCounter& operator=(const ChangeCounter&) = delete;
  int count() const { return count_; }
  void reset() { count_ = 0; }

 private:
  int count_ = 0;
  QMetaObject::Connection connection_;
};

// Runs a task to its end and hands back its value or rethrows its error
// (QCoro::waitFor alone never returns from a task that raised).
template <typename T>
T run(QCoro::Task<T>&& task) {
  std::exception_ptr failure;
  auto guarded = [&failure](QCoro::Task<T> inner) -> QCoro::Task<std::optional<T>> {
    try {
      co_return co_await std::move(inner);
    } catch (...) {
      failure = std::current_exception();
    }
    co_return std::nullopt;
  };
  std::optional<T> value = QCoro::waitFor(guarded(std::move(task)));
  if (failure) std::rethrow_exception(failure);
  return std::move(*value);
}
inline void run(QCoro::Task<>&& task) {
  run([](QCoro::Task<> inner) -> QCoro::Task<bool> {
    co_await std::move(inner);
    co_return true;
  }(std::move(task)));
}

// A minimal file record of the library.
app::File makeFile(const QString& id, const QString& name = QString(), const QString& createdAt = QStringLiteral("2024-03-01T10:00:00Z"));
app::PendingItem makePendingItem(const QString& id, app::PendingItemState state,
                                 app::PendingItemType type = app::PendingItemType::recording,
                                 const QString& folderId = QStringLiteral("recents"),
                                 const QString& teamId = QStringLiteral("team_4b81d0e2"));
QStringList idsOf(const QList<app::File>& files);
QStringList idsOf(const QList<app::PendingItem>& items);

}  // namespace librarytest
