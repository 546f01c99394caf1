/*
 * Fills maps from recording id to record: loaded records are copied in, the ids still lacking are
 * worked out, and these are fetched together or in turn. The maps belong to the callers; no state
 * is kept here.
 */
#include "features/ask_ai/AskAIFileCache.h"

#include "utils/Logger.h"

#include <QSet>

#include <optional>
#include <vector>

namespace app {

void AskAIFileCache::addLibraryFiles(QHash<QString, File>& cache, const QList<File>& files, bool replace) {
  for (const File& f : files) {
    // Without replace the first record of an id wins, also among repeats within files.
    if (replace || !cache.contains(f.id)) cache.insert(f.id, f);
  }
}

QStringList AskAIFileCache::missing(const QHash<QString, File>& cache, const QStringList& wanted) {
  QStringList out;
  QSet<QString> seen;
  for (const QString& id : wanted) {
    // Wanted a, b, a with b cached gives just a.
    if (cache.contains(id) || seen.contains(id)) continue;
    seen.insert(id);
    out << id;
  }
  return out;
}

QCoro::Task<QHash<QString, File>> AskAIFileCache::fetchAll(FileSystemService files, QStringList ids, const Logger& log) {
  std::vector<QCoro::Task<std::optional<GetFileResponse>>> fetches;  // all started before the first is awaited
  fetches.reserve(size_t(ids.size()));
  for (const QString& id : ids) fetches.push_back(files.getFile(id));
  QHash<QString, File> found;
  for (size_t i = 0; i < fetches.size(); ++i) {
    // Task i belongs to id i, so both lists must keep the same order.
    const QString& id = ids[qsizetype(i)];
    // Caught inside the loop, so one failure does not cost the other ids.
    try {
      std::optional<GetFileResponse> answer = co_await std::move(fetches[i]);
      if (answer) found.insert(id, answer->file);
    } catch (const std::exception& e) {
      log.warning(QStringLiteral("Failed to fetch file %1: %2").arg(id, QString::fromUtf8(e.what())));
    }
  }
  co_return found;
}

QCoro::Task<QHash<QString, File>> AskAIFileCache::fetchEach(FileSystemService files, QStringList ids, const Logger& log) {
  QHash<QString, File> found;
  for (const QString& id : ids) {
    try {
      // The next request starts once this one has ended.
      auto getFileCall = files.getFile(id);
      std::optional<GetFileResponse> answer = co_await getFileCall;
      if (answer) found.insert(id, answer->file);
    } catch (const std::exception& e) {
      log.warning(QStringLiteral("Error fetching file %1: %2").arg(id, QString::fromUtf8(e.what())));
    }
  }
  co_return found;
}

}  // namespace app
