/*
 * Keeps the list of dictations in step with the service across asynchronous loads and edits. Each
 * operation that waits notes the generation first and compares it afterwards, so a result that
 * arrives after clear() or after the object's destruction is discarded. Loading replaces the whole
 * list, while adding and updating touch a single item.
 */
#include "features/dictation/DictationHistory.h"

#include "features/dictation/DictationService.h"
#include "utils/Clock.h"
#include "utils/FailureText.h"
#include "utils/Logger.h"

#include <QPointer>

namespace app {
namespace {

// The history was the settings holder's: its records keep that logger's name.
const Logger& logger() {
  static const Logger instance(QStringLiteral("SettingsProvider"));
  return instance;
}

// Call only inside a catch block, where a current exception exists.
QString failureText() { return describeFailure(std::current_exception()); }

}  // namespace

DictationHistory::DictationHistory(Sources sources, QObject* parent)
    : QObject(parent), sources_(std::move(sources)) {}

DictationHistory::~DictationHistory() = default;

QCoro::Task<> DictationHistory::loadDictationHistory(bool force) {
  if (isLoaded_ && !force) {
    logger().info(QStringLiteral("📚 Dictation history already loaded, skipping"));
    co_return;
  }
  if (isLoading_) {
    logger().info(QStringLiteral("📚 Dictation history already loading, skipping"));
    co_return;
  }
  // The coroutine can outlive this object, so the guard is tested before any member is used after
  // a wait.
  QPointer<DictationHistory> self(this);
  const quint64 generation = generation_;
  isLoading_ = true;
  emit changed();
  const QString ownerId = sources_.ownerId();
  if (ownerId.isEmpty()) {
    logger().warning(QStringLiteral("⚠️ Cannot load dictation history: user not authenticated"));
  } else {
    logger().info(QStringLiteral("📥 Loading dictation history for user: ") + ownerId);
    try {
      auto loading = sources_.service().getDictationHistory(ownerId);
      DictationHistoryResponse answer = co_await loading;
      if (!self || generation != generation_) co_return;
      items_ = std::move(answer.data);
      isLoaded_ = true;
      logger().info(QStringLiteral("✅ Loaded %1 dictation items").arg(items_.size()));
    } catch (...) {
      // The list and the loaded flag stay as they were: a failed refresh keeps the old items, and
      // a failed first load can be tried again without force.
      logger().severe(QStringLiteral("❌ Failed to load dictation history: ") + failureText());
    }
  }
  // Checked again because a failed load arrives here through the catch block, without passing the
  // check above.
  if (!self || generation != generation_) co_return;
  isLoading_ = false;
  emit changed();
}

QCoro::Task<> DictationHistory::refreshDictationHistory() { return loadDictationHistory(true); }

void DictationHistory::addDictationToHistory(const QString& id, const QString& text) {
  DictationItem item;
  item.id = id;
  item.text = text;
  item.ownerId = sources_.ownerId();
  item.createdAt = Clock::current().now().toLocalTime();
  item.updatedAt = item.createdAt;
  items_.prepend(item);
  logger().info(QStringLiteral("✅ Added new dictation to history (total: %1)").arg(items_.size()));
  emit changed();
}

// The id and text are taken by value so that they live in the coroutine while it waits. A failure
// is logged and rethrown with the list unchanged.
QCoro::Task<> DictationHistory::updateDictationInHistory(QString id, QString text) {
  QPointer<DictationHistory> self(this);
  const quint64 generation = generation_;
  DictationItem stored;
  try {
    auto saving = sources_.service().updateDictation(id, text);
    stored = co_await saving;
  } catch (...) {
    logger().severe(QStringLiteral("❌ Failed to update dictation in history: ") + failureText());
    throw;
  }
  if (!self || generation != generation_) co_return;
  // The item is looked up only after the save, as the list may have changed meanwhile; if the id
  // is gone, nothing is changed or signalled.
  for (DictationItem& item : items_) {
    if (item.id != id) continue;
    item = stored;
    logger().info(QStringLiteral("✅ Updated dictation in history: ") + id);
    emit changed();
    break;
  }
}

void DictationHistory::clear() {
  // Operations still waiting now see a different number and stop. They no longer reset the loading
  // flag, so it is cleared here; otherwise the next load would be skipped.
  ++generation_;
  items_.clear();
  isLoaded_ = false;
  isLoading_ = false;
  emit changed();
}

}  // namespace app
