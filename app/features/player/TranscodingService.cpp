/*
 * Turns the address of an .mkv file into the path of an MP4 kept in a folder, under a name derived
 * from the address. An output already there is used again; otherwise a single job writes a part
 * file, which is renamed into place once it succeeds. Callers that want the same target share that
 * job: they suspend until jobFinished and then read the shared lastResult_. abandon() counts the
 * callers that gave up and cancels the job when none is left.
 */
#include "features/player/TranscodingService.h"

#include "platform/transcoder/TranscodeJob.h"
#include "services/LocalRecordingsService.h"
#include "utils/PrivateCacheDirectory.h"

#include <QCoroSignal>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace app {
namespace {
// Added after ".mp4", so an unfinished output matches neither the lookup of a finished file nor
// the "*.mp4" filter.
constexpr char kPartSuffix[] = ".part";
}

TranscodingService::TranscodingService(QString outputFolder, QObject* parent)
    : QObject(parent), outputFolder_(std::move(outputFolder)) {}

TranscodingService::~TranscodingService() = default;

TranscodingService& TranscodingService::instance() {
  static TranscodingService service;
  return service;
}

// An empty outputFolder_ selects the private cache folder. The error pointer must not be null, as
// a failure writes through it.
std::optional<QString> TranscodingService::folder(QString* error) const {
  if (!outputFolder_.isEmpty()) {
    if (!QDir().mkpath(outputFolder_)) {
      *error = QStringLiteral("cannot make %1").arg(outputFolder_);
      return std::nullopt;
    }
    return outputFolder_;
  }
  return privateCacheDirectory(QStringLiteral("transcoded"), error);
}

// The name is the first 32 hex digits of the hash, so the same address leads to the same file in a
// later run of the program too, and abandon() can find the target from the address alone.
// Addresses that differ only in their query get separate files.
QString TranscodingService::targetPathFor(const QUrl& url) const {
  const QByteArray hash = QCryptographicHash::hash(url.toEncoded(), QCryptographicHash::Sha256).toHex().left(32);
  QString error;
  const QString dir = folder(&error).value_or(QString());
  return QDir(dir).filePath(QString::fromLatin1(hash) + QStringLiteral(".mp4"));
}

QCoro::Task<std::optional<QString>> TranscodingService::transcodeMkvToMp4(QString url) {
  const QUrl parsed(url);
  // Only the path counts: "a.MKV?x=1" is converted, while an address with .mkv only in its query
  // comes back unchanged.
  if (!parsed.path().toLower().endsWith(QLatin1String(".mkv"))) co_return url;
  log_.info(QStringLiteral("🎬 Starting MKV transcoding for: %1").arg(url));
  QString error;
  const std::optional<QString> dir = folder(&error);
  if (!dir) {
    log_.severe(QStringLiteral("❌ Error during transcoding"), error);
    co_return std::nullopt;
  }
  // Checked before the lookup below, so a refused source is not answered from an earlier output
  // either.
  const std::optional<QString> whitelist = protocolsFor(parsed);
  if (!whitelist) {
    log_.severe(QStringLiteral("❌ Error during transcoding"), QStringLiteral("not a source the player converts"));
    co_return std::nullopt;
  }
  const QString target = targetPathFor(parsed);
  // While a job for this target runs, a caller joins it rather than take a file found at that
  // path.
  if (QFileInfo(target).isFile() && target != jobTarget_) {
    log_.info(QStringLiteral("📁 Found existing transcoded file: %1").arg(target));
    // Used again: the newest outputs are the ones kept.
    QFile(target).setFileTime(QDateTime::currentDateTimeUtc(), QFileDevice::FileModificationTime);
    co_return target;
  }
  // Another file is refused, not queued. Past this point job_ is either null or working on this
  // very target.
  if (job_ && target != jobTarget_) {
    log_.severe(QStringLiteral("❌ Error during transcoding"), QStringLiteral("the transcoder is busy with another file"));
    co_return std::nullopt;
  }
  if (!job_) {
    // Has to come before the start, or it would delete the new job's own part file.
    removeStaleParts(*dir);
    log_.info(QStringLiteral("🔄 Transcoding to: %1").arg(target));
    transcoder::TranscodeRequest request;
    request.input = parsed.isLocalFile() ? parsed.toLocalFile() : url;
    request.output = target + QLatin1String(kPartSuffix);
    request.crf = kQualityLevel2Crf;
    request.frameRate = 30;
    request.includeAudio = true;
    request.protocolWhitelist = *whitelist;
    job_ = std::make_unique<transcoder::TranscodeJob>(request);
    jobTarget_ = target;
    transcoder::TranscodeJob* job = job_.get();
    connect(job, &transcoder::TranscodeJob::finished, this, [this, job, part = request.output] {
      lastResult_ = job->result();
      // QFile::rename does not overwrite, so a file already at the target has to go first.
      if (lastResult_.ok && !(QFile::exists(jobTarget_) && !QFile::remove(jobTarget_))) {
        if (!QFile::rename(part, jobTarget_)) {
          lastResult_.ok = false;
          lastResult_.error = QStringLiteral("cannot move the output into place");
        }
      }
      // After a rename nothing is left at this path; after a failed run this clears what was
      // written.
      QFile::remove(part);
      if (lastResult_.ok) keepNewestOutputs(QFileInfo(jobTarget_).path());
      // This runs inside the job's own signal, so the job is deleted later, from the event loop,
      // and not under its own feet.
      job_.release()->deleteLater();
      // Reset before the signal, so whoever it wakes finds the service free for another run.
      jobTarget_.clear();
      waiters_ = abandoned_ = 0;
      emit jobFinished();
    });
    // Started only after the connection is made, so its end cannot go unheard.
    job->start();
  }
  // Every waiter of this target hears the one run's end.
  ++waiters_;
  auto jobFinishedSignal = qCoro(this, &TranscodingService::jobFinished);
  co_await jobFinishedSignal;
  if (!lastResult_.ok) {
    log_.severe(QStringLiteral("❌ Error during transcoding"), lastResult_.error);
    co_return std::nullopt;
  }
  // A good result is not enough: the path is returned only if the file is there.
  if (!QFileInfo(target).isFile()) {
    log_.severe(QStringLiteral("❌ Transcoding failed: No output file path returned"));
    co_return std::nullopt;
  }
  log_.info(QStringLiteral("✅ Transcoding successful"));
  co_return target;
}

void TranscodingService::abandon(const QString& url) {
  if (!job_ || targetPathFor(QUrl(url)) != jobTarget_) return;
  // The run goes on only while somebody still waits for it.
  if (++abandoned_ < waiters_) return;
  log_.info(QStringLiteral("🛑 Transcoding cancelled: nobody waits for it"));
  job_->cancel();
}

// The list depends on where the source is: a remote one gets no "file", a local one gets nothing
// else. No value means the source is refused.
std::optional<QString> TranscodingService::protocolsFor(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
    return QStringLiteral("http,https,tcp,tls");
  }
  if (!url.isLocalFile()) return std::nullopt;
  // Only what the program itself keeps: its caches and data, its local recordings.
  const QString path = QFileInfo(url.toLocalFile()).canonicalFilePath();
  if (path.isEmpty()) return std::nullopt;
  const QStringList roots{QStandardPaths::writableLocation(QStandardPaths::CacheLocation),
                          QStandardPaths::writableLocation(QStandardPaths::AppDataLocation),
                          LocalRecordingsService::defaultFolderPath()};
  for (const QString& root : roots) {
    const QString canonical = QFileInfo(root).canonicalFilePath();
    // The added slash keeps a root "/a/cache" from matching "/a/cache2/x.mkv". An absent root is
    // empty and must be skipped, as the slash alone would match every absolute path.
    if (!canonical.isEmpty() && path.startsWith(canonical + QLatin1Char('/'))) return QStringLiteral("file");
  }
  return std::nullopt;
}

void TranscodingService::removeStaleParts(const QString& dir) const {
  // One conversion at a time: any part file left is of a run that died.
  for (const QFileInfo& f : QDir(dir).entryInfoList({QStringLiteral("*") + QLatin1String(kPartSuffix)}, QDir::Files)) {
    QFile::remove(f.filePath());
  }
}

void TranscodingService::keepNewestOutputs(const QString& dir) const {
  // QDir::Time puts the newest first, and reuse renews a file's time, so those past kKeptOutputs
  // are the ones unused for longest.
  const QFileInfoList outputs = QDir(dir).entryInfoList({QStringLiteral("*.mp4")}, QDir::Files, QDir::Time);
  for (qsizetype i = kKeptOutputs; i < outputs.size(); ++i) QFile::remove(outputs[i].filePath());
}

}  // namespace app
