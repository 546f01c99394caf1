/*
 * Builds the small file and pending-item records that library tests feed in, reduces lists to
 * their ids for short comparisons, and counts a provider's change signals.
 */
#include "LibraryTestKit.h"

#include "features/library/LibraryProvider.h"
#include "services/models/IsoDateTime.h"

namespace librarytest {

// The lambda captures this, so the destructor must cut the connection before the counter goes.
// With the provider as context, Qt also drops it when the provider is destroyed first.
ChangeCounter::ChangeCounter(app::LibraryProvider* provider)
    : connection_(QObject::connect(provider, &app::LibraryProvider::changed, provider, [this] { ++count_; })) {}

ChangeCounter::~ChangeCounter() { QObject::disconnect(connection_); }

app::File makeFile(const QString& id, const QString& name, const QString& createdAt) {
  app::File file;
  file.id = id;
  file.name = name.isEmpty() ? QStringLiteral("File ") + id : name;
  file.teamId = QStringLiteral("team_4b81d0e2");
  // The parse result is dereferenced unchecked, so createdAt must be a valid ISO timestamp.
  file.createdAt = *app::IsoDateTime::parse(createdAt);
  return file;
}

app::PendingItem makePendingItem(const QString& id, app::PendingItemState state, app::PendingItemType type,
                                 const QString& folderId, const QString& teamId) {
  app::PendingItem item;
  item.id = id;
  item.type = type;
  item.state = state;
  item.displayName = QStringLiteral("Item ") + id;
  item.teamId = teamId;
  item.folderId = folderId;
  return item;
}

QStringList idsOf(const QList<app::File>& files) {
  QStringList ids;
  for (const auto& f : files) ids << f.id;
  return ids;
}

QStringList idsOf(const QList<app::PendingItem>& items) {
  QStringList ids;
  for (const auto& i : items) ids << i.id;
  return ids;
}

}  // namespace librarytest
