#pragma once

#include "services/FileSystemService.h"
#include "services/models/File.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QStringList>

namespace app {

class Logger;

// The one routine behind every Ask AI view's cache of recordings (the
// desktop panel, the narrow sheet and the narrow bar): the library's loaded
// records first, then the missing ids fetched from the service. A fetch
// that fails leaves its id out and is only logged. The fetches own copies of
// what they use, so a view may go while they run; it checks itself after
// awaiting. UI thread only.
class AskAIFileCache {
 public:
  // Puts the library's records in; `replace` also overwrites ids already cached.
  static void addLibraryFiles(QHash<QString, File>& cache, const QList<File>& files, bool replace);
  // The wanted ids the cache lacks, in order, without repeats.
  static QStringList missing(const QHash<QString, File>& cache, const QStringList& wanted);
  // Every id fetched at the same time; the answer maps each id asked for to its record.
  static QCoro::Task<QHash<QString, File>> fetchAll(FileSystemService files, QStringList ids, const Logger& log);
  // One after the other, for a stored session's recordings.
  static QCoro::Task<QHash<QString, File>> fetchEach(FileSystemService files, QStringList ids, const Logger& log);
};

}  // namespace app
