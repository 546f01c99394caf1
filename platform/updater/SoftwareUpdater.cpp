#include "platform/updater/SoftwareUpdater.h"

#include "platform/updater/UpdateSignature.h"
#include "timing/Clock.h"

#include <QCoroNetworkReply>
#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSaveFile>

#include <functional>

namespace platform::updater {

namespace {

constexpr auto kManifestName = "staged-update.json";

UpdateError updaterError(qint64 code, QString description) {
  return {kUpdaterErrorDomain, code, std::move(description), nullptr};
}

// The network's own failure, under the updater's error for the step.
UpdateError networkError(qint64 code, const QString& step, const QNetworkReply& reply) {
  // A transfer time-out shows as a cancel; say what it was.
  const QString reason = reply.error() == QNetworkReply::OperationCanceledError ? QStringLiteral("timeout")
                                                                                 : reply.errorString();
  UpdateError error = updaterError(code, step + QStringLiteral(": ") + reason);
  error.underlying = std::make_shared<const UpdateError>(
      UpdateError{QStringLiteral("QNetworkReply"), qint64(reply.error()), reply.errorString(), nullptr});
  return error;
}

std::optional<int> httpStatus(const QNetworkReply& reply) {
  const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
  return status.isValid() ? std::optional<int>(status.toInt()) : std::nullopt;
}

// The frame resumes inside the reply's finished signal and may end there; the
// reply goes on using itself after that signal, so it is deleted later.
struct LaterDeleter {
  void operator()(QObject* object) const { object->deleteLater(); }
};
using ReplyPtr = std::unique_ptr<QNetworkReply, LaterDeleter>;

// Takes a reply's bytes as they arrive (the reply keeps no more than a small
// buffer), hands them to `sink`, and cuts the transfer short when `sink`
// refuses them or the whole deadline passes.
class Receiver {
 public:
  using Sink = std::function<QString(const QByteArray& bytes)>;  // why not, or empty

  Receiver(QNetworkReply& reply, std::chrono::milliseconds deadline, Sink sink)
      : reply_(reply), sink_(std::move(sink)) {
    reply.setReadBufferSize(256 * 1024);
    QObject::connect(&reply, &QNetworkReply::readyRead, &reply, [this] { take(); });
    deadline_ = timing::Clock::current().singleShot(deadline, [this, deadline] {
      cut(QStringLiteral("no whole answer within %1 s").arg(deadline.count() / 1000));
    });
  }
  ~Receiver() { QObject::disconnect(&reply_, &QNetworkReply::readyRead, &reply_, nullptr); }

  // After the reply finished: the rest of its bytes.
  void finish() {
    deadline_.cancel();
    take();
  }
  const QString& cutShort() const { return cut_; }

 private:
  void take() {
    while (cut_.isEmpty() && reply_.bytesAvailable() > 0) {
      const QString refused = sink_(reply_.read(256 * 1024));
      if (!refused.isEmpty()) cut(refused);
    }
  }
  void cut(const QString& why) {
    if (!cut_.isEmpty()) return;
    cut_ = why;
    // Later: the abort finishes the reply, which resumes the frame that owns
    // this receiver, and that frame may end there.
    QMetaObject::invokeMethod(
        &reply_, [reply = QPointer<QNetworkReply>(&reply_)] {
          if (reply) reply->abort();
        },
        Qt::QueuedConnection);
  }

  QNetworkReply& reply_;
  Sink sink_;
  QString cut_;
  timing::ClockTimer deadline_;
};

}  // namespace

SoftwareUpdater::SoftwareUpdater(Config config, SoftwareUpdaterDelegate& delegate)
    : config_(std::move(config)),
      delegate_(delegate),
      network_(new QNetworkAccessManager, [](QNetworkAccessManager* manager) { manager->deleteLater(); }) {
  network_->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

SoftwareUpdater::~SoftwareUpdater() = default;

bool SoftwareUpdater::isAllowedURL(const QUrl& url, bool allowLoopbackHttp) {
  if (!url.isValid() || url.host().isEmpty()) return false;
  const QString scheme = url.scheme().toLower();
  if (scheme == QLatin1String("https")) return true;
  if (scheme != QLatin1String("http") || !allowLoopbackHttp) return false;
  const QHostAddress host(url.host());
  return host.isLoopback() || url.host() == QLatin1String("localhost");
}

std::optional<UpdateError> SoftwareUpdater::start() {
  if (started_) return std::nullopt;
  const auto key = decodePublicKey(config_.publicKey);
  if (!key) return updaterError(kNoSigningKey, QStringLiteral("no valid update signing key is configured"));
  if (config_.stagingDirectory.isEmpty() || !QDir().mkpath(config_.stagingDirectory)) {
    return updaterError(kStagingUnavailable, QStringLiteral("the update staging folder cannot be made: ") +
                                                 config_.stagingDirectory);
  }
  publicKey_ = *key;
  started_ = true;
  scheduleAutomaticChecks();
  return std::nullopt;
}

// Without dialogs of its own, a user-initiated check runs as a background one
// does; the app shows what the reports say.
void SoftwareUpdater::checkForUpdates() { checkForUpdatesInBackground(); }

void SoftwareUpdater::checkForUpdatesInBackground() {
  if (!canCheckForUpdates()) return;
  // Runs on by itself; `self` guards it against the updater going away.
  [[maybe_unused]] auto check = runCheck();
}

void SoftwareUpdater::setAutomaticallyChecksForUpdates(bool enabled) {
  automaticChecks_ = enabled;
  scheduleAutomaticChecks();
}

void SoftwareUpdater::setUpdateCheckInterval(std::chrono::seconds interval) {
  if (interval.count() <= 0) return;
  interval_ = interval;
  scheduleAutomaticChecks();
}

void SoftwareUpdater::scheduleAutomaticChecks() {
  automaticTimer_.cancel();
  if (!started_ || !automaticChecks_) return;
  automaticTimer_ = timing::Clock::current().repeating(std::chrono::duration_cast<std::chrono::milliseconds>(interval_),
                                                        [this] { checkForUpdatesInBackground(); });
}

QCoro::Task<> SoftwareUpdater::runCheck() {
  QPointer<SoftwareUpdater> self(this);
  checking_ = true;
  const auto finish = [self](const std::optional<UpdateError>& error) {
    if (!self) return;
    self->checking_ = false;
    if (error) self->delegate_.didAbortWithError(*error);
  };

  const std::optional<QUrl> feed = delegate_.feedURL();
  if (!feed) {
    finish(updaterError(kNoFeedURL, QStringLiteral("no update feed is set")));
    co_return;
  }
  if (!isAllowedURL(*feed, config_.allowLoopbackHttp)) {
    finish(updaterError(kInsecureFeed, QStringLiteral("the update feed must be an https URL")));
    co_return;
  }
  QNetworkRequest request(*feed);
  request.setTransferTimeout(int(config_.transferTimeout.count()));
  const std::shared_ptr<QNetworkAccessManager> network = network_;
  const ReplyPtr reply(network->get(request));
  reply->setParent(nullptr);  // the frame owns it, whatever happens to the manager
  QByteArray document;
  Receiver receiver(*reply, config_.feedDeadline, [&document](const QByteArray& bytes) {
    if (document.size() + bytes.size() > kMaxFeedBytes) return QStringLiteral("larger than %1 bytes").arg(kMaxFeedBytes);
    document += bytes;
    return QString();
  });
  auto getCall = reply.get();
  co_await getCall;
  if (!self) co_return;
  receiver.finish();
  lastCheck_ = timing::Clock::current().now();
  const auto status = httpStatus(*reply);
  if (!receiver.cutShort().isEmpty()) {
    finish(updaterError(kFeedFailed, QStringLiteral("the update feed could not be loaded: ") + receiver.cutShort()));
    co_return;
  }
  if (reply->error() != QNetworkReply::NoError && !(status && *status >= 400)) {
    finish(networkError(kFeedFailed, QStringLiteral("the update feed could not be loaded"), *reply));
    co_return;
  }
  if (!status || *status < 200 || *status > 299) {
    finish(updaterError(kFeedFailed, QStringLiteral("the update feed answered HTTP %1").arg(status.value_or(0))));
    co_return;
  }
  QString parseError;
  const auto items = parseAppcast(document, &parseError);
  if (!items) {
    finish(updaterError(kFeedInvalid, parseError));
    co_return;
  }
  const auto update = newestUpdate(*items, config_.currentVersion);
  if (!update) {
    finish(std::nullopt);
    delegate_.didNotFindUpdate();
    co_return;
  }
  delegate_.didFindValidUpdate(*update);
  if (!self) co_return;
  auto downloadCall = download(*update);
  const auto failure = co_await downloadCall;
  finish(failure);
}

QCoro::Task<std::optional<UpdateError>> SoftwareUpdater::download(const AppcastItem& item) {
  QPointer<SoftwareUpdater> self(this);
  if (!isAllowedURL(item.packageURL, config_.allowLoopbackHttp)) {
    co_return updaterError(kInsecurePackage, QStringLiteral("the update package must come over https"));
  }
  const QString name = QFileInfo(item.packageURL.path()).fileName();
  const QString folder = QDir(config_.stagingDirectory).filePath(item.version);
  const QString path = QDir(folder).filePath(name.isEmpty() ? QStringLiteral("package") : name);
  const auto writeFailed = [&](const QString& what, QFileDevice::FileError fileError = QFileDevice::WriteError) {
    UpdateError error = updaterError(kStagingWriteFailed, QStringLiteral("the update could not be staged: ") + what);
    error.underlying = std::make_shared<const UpdateError>(UpdateError{kFileErrorDomain, qint64(fileError), what, nullptr});
    return error;
  };
  if (item.version.contains(QLatin1Char('/')) || item.version.contains(QLatin1String("..")) || !QDir().mkpath(folder)) {
    co_return writeFailed(folder);
  }
  // The package goes to disk as it arrives; only a verified one takes its name.
  const QString partPath = path + QStringLiteral(".part");
  QFile::remove(partPath);
  QFile part(partPath);
  if (!part.open(QIODevice::ReadWrite | QIODevice::NewOnly)) co_return writeFailed(part.errorString(), part.error());
  const auto discard = [&part] {
    part.close();
    part.remove();
  };

  QNetworkRequest request(item.packageURL);
  request.setTransferTimeout(int(config_.transferTimeout.count()));
  const std::shared_ptr<QNetworkAccessManager> network = network_;
  const ReplyPtr reply(network->get(request));
  reply->setParent(nullptr);
  qint64 received = 0;
  bool writeError = false;
  Receiver receiver(*reply, config_.packageDeadline, [&](const QByteArray& bytes) {
    received += bytes.size();
    if (received > item.length) return QStringLiteral("more bytes than the feed says (%1)").arg(item.length);
    if (part.write(bytes) != bytes.size()) {
      writeError = true;
      return part.errorString();
    }
    return QString();
  });
  auto getCall = reply.get();
  co_await getCall;
  if (!self) {
    discard();
    co_return std::nullopt;
  }
  receiver.finish();
  const auto status = httpStatus(*reply);
  if (writeError) {
    const QString what = receiver.cutShort();
    const QFileDevice::FileError fileError = part.error();
    discard();
    co_return writeFailed(what, fileError);
  }
  if (received > item.length) {
    discard();
    co_return updaterError(kPackageLengthMismatch,
                           QStringLiteral("the update package has more than %1 bytes, the length the feed says").arg(item.length));
  }
  if (!receiver.cutShort().isEmpty()) {
    discard();
    co_return updaterError(kDownloadFailed, QStringLiteral("the update package could not be downloaded: ") + receiver.cutShort());
  }
  if (reply->error() != QNetworkReply::NoError || !status || *status < 200 || *status > 299) {
    discard();
    co_return networkError(kDownloadFailed, QStringLiteral("the update package could not be downloaded"), *reply);
  }
  if (received != item.length) {
    discard();
    co_return updaterError(kPackageLengthMismatch,
                           QStringLiteral("the update package has %1 bytes, the feed says %2").arg(received).arg(item.length));
  }
  if (!part.flush()) {
    const QString what = part.errorString();
    discard();
    co_return writeFailed(what, part.error());
  }
  // Nothing unsigned, or signed by another key, is ever left where an install would take it from.
  const uchar* mapped = received > 0 ? part.map(0, received) : nullptr;
  const bool valid = (mapped || received == 0) &&
                     verifySignature(mapped ? mapped : reinterpret_cast<const uchar*>(""), received, item.signature, publicKey_);
  if (mapped) part.unmap(const_cast<uchar*>(mapped));
  if (!valid) {
    discard();
    co_return updaterError(kSignatureInvalid, QStringLiteral("the update package's signature is not valid"));
  }
  part.close();
  QFile::remove(path);
  if (!QFile::rename(partPath, path)) {
    QFile::remove(partPath);
    co_return writeFailed(path);
  }
  const QJsonObject manifest{{"version", item.version}, {"displayVersion", item.displayVersion}, {"packagePath", path}};
  QSaveFile manifestFile(QDir(config_.stagingDirectory).filePath(QString::fromLatin1(kManifestName)));
  const QByteArray manifestBytes = QJsonDocument(manifest).toJson();
  if (!manifestFile.open(QIODevice::WriteOnly) || manifestFile.write(manifestBytes) != manifestBytes.size() ||
      !manifestFile.commit()) {
    co_return writeFailed(manifestFile.errorString(), manifestFile.error());
  }
  delegate_.didStageUpdate({item.version, item.displayVersion, path});
  co_return std::nullopt;
}

std::optional<StagedUpdate> SoftwareUpdater::stagedUpdate(const QString& stagingDirectory) {
  QFile file(QDir(stagingDirectory).filePath(QString::fromLatin1(kManifestName)));
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const QJsonObject manifest = QJsonDocument::fromJson(file.readAll()).object();
  StagedUpdate staged{manifest.value("version").toString(), manifest.value("displayVersion").toString(),
                      manifest.value("packagePath").toString()};
  if (staged.version.isEmpty() || !QFileInfo::exists(staged.packagePath)) return std::nullopt;
  return staged;
}

}  // namespace platform::updater
