#pragma once

#include "FakeService.h"
#include "PartBytes.h"
#include "InstantSecureStore.h"
#include "TestWait.h"

#include "runner/support/RunnerSettings.h"
#include "runner/upload/MacNativeApiClient.h"
#include "runner/upload/MacNativeBackgroundUploadManager.h"
#include "runner/upload/MacNativeUploadSessionStorage.h"
#include "runner/upload/UploadNotificationCenter.h"

#include "platform/secure_store/SecureStore.h"
#include "timing/VirtualClock.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUuid>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace uploadtest {

// Where the presigned part PUTs go, and the multipart routes of the service.
inline const QString kPartPrefix = QStringLiteral("/__multipart/");
inline const QString kMultipartRoutes = QStringLiteral("/v2/files/upload/multipart/");

using MemorySecureStore = testsupport::InstantSecureStore;

inline bool onMainThread() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }

inline QString md5Hex(const QByteArray& bytes) {
  return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// A real manager with its worker, store and network manager against the
// fake service; every notification heard is kept with the thread it came on.
class UploadEngineTest : public testsupport::FakeServiceTest {
 public:
  struct Heard {
    QString name;
    QVariantMap userInfo;
    bool onMainThread = false;
  };
  struct Outcome {
    std::optional<runner::UploadFailure> failure;
    bool onMainThread = false;
  };

  QTemporaryDir dir;
  runner::RunnerSettings settings{dir.filePath("settings.json")};
  MemorySecureStore keychain;
  runner::MacNativeApiClient client{settings, keychain};
  runner::UploadNotificationCenter notifications;
  std::unique_ptr<runner::MacNativeUploadSessionStorage> storage;
  std::unique_ptr<runner::MacNativeBackgroundUploadManager> manager;
  std::vector<Heard> heard;

  void SetUp() override {
    FakeServiceTest::SetUp();
    client.configure(service().apiBaseUrl(), QStringLiteral("demo-token"));
    storage = std::make_unique<runner::MacNativeUploadSessionStorage>(dir.path());
    manager = std::make_unique<runner::MacNativeBackgroundUploadManager>(client, *storage, notifications,
                                                                        dir.filePath("temp_chunks"));
    QObject::connect(&notifications, &runner::UploadNotificationCenter::posted,
                     [this](const QString& name, const QVariantMap& info) {
                       heard.push_back({name, info, onMainThread()});
                     });
  }

  void TearDown() override {
    manager.reset();
    storage.reset();
  }

  // Starts a session through the manager and waits for it.
  runner::MacNativeUploadSession startSession(const QString& fileName = QStringLiteral("Meeting.mp4")) {
    std::optional<runner::MacNativeBackgroundUploadManager::StartResult> result;
    manager->startSession({"team_1", "folder_1", fileName, "video/mp4", runner::MacUploadSourceType::screen},
                          [&](const auto& r) { result = r; });
    EXPECT_TRUE(testsupport::waitUntil([&] { return result.has_value(); }, 10000));
    if (!result || !std::holds_alternative<runner::MacNativeUploadSession>(*result)) {
      ADD_FAILURE() << "session did not start";
      return {};
    }
    return std::get<runner::MacNativeUploadSession>(*result);
  }

  // Sends one part through the manager and waits until its transfer has started.
  std::optional<runner::UploadFailure> sendPart(const std::optional<QString>& sessionId, int partNumber,
                                                const QByteArray& bytes) {
    std::optional<Outcome> outcome;
    manager->uploadChunk(bytes, partNumber, sessionId, [&](const auto& failure) { outcome = Outcome{failure}; });
    EXPECT_TRUE(testsupport::waitUntil([&] { return outcome.has_value(); }, 10000));
    return outcome ? outcome->failure : runner::UploadFailure{"no answer"};
  }

  // The upload as the service sees it.
  QJsonObject serviceUpload(const QString& fileId) {
    return QJsonDocument::fromJson(service().request("GET", "/__control/multipart/" + fileId).body).object();
  }

  // The requests the service saw whose path begins with `prefix`.
  QJsonArray requestsUnder(const QString& prefix) {
    QJsonArray out;
    for (const QJsonValue& r : service().requests()) {
      if (r.toObject().value("path").toString().startsWith(prefix)) out.append(r);
    }
    return out;
  }

  // The file the service joined at the finalisation.
  QByteArray joinedFile(const QString& fileId) {
    return service().request("GET", "/__control/multipart/" + fileId + "/file").body;
  }

  int finalizeRequests(const runner::MacNativeUploadSession& s) {
    return int(requestsUnder(kMultipartRoutes + "finalize/" + s.teamId + "/" + s.folderId + "/" + s.fileId).size());
  }

  std::optional<runner::MacNativeUploadSession> storedSession(const QString& id) {
    storage->waitForPendingWrites();
    for (const auto& s : storage->loadAllSessions()) {
      if (s.id == id) return s;
    }
    return std::nullopt;
  }

  std::vector<Heard> heardNamed(const char* name) const {
    std::vector<Heard> out;
    for (const Heard& h : heard) {
      if (h.name == QLatin1String(name)) out.push_back(h);
    }
    return out;
  }

  QStringList partFiles() const {
    return QDir(manager->tempChunkDirectory()).entryList(QDir::Files);
  }
};

// The same on virtual time: the clock moves on in steps whenever no part
// transfer is running, so retry spacing, pauses and heartbeats pass without
// waiting while the transfers themselves run at their real speed.
class ScaledTimeTest : public UploadEngineTest {
 public:
  timing::VirtualClock clock;

  void SetUp() override {
    timing::Clock::setCurrent(&clock);
    UploadEngineTest::SetUp();
  }
  void TearDown() override {
    UploadEngineTest::TearDown();
    timing::Clock::setCurrent(nullptr);
  }

  // What an earlier run left in the store: a session of an upload opened on
  // the service now, in `state`, with no part yet.
  runner::MacNativeUploadSession earlierSession(runner::MacUploadSessionState state) {
    const auto upload = std::get<runner::MacMultipartInitResponse>(
        QCoro::waitFor(client.initializeMultipartUpload("team_1", "folder_1", "video/mp4", std::nullopt)));
    runner::MacNativeUploadSession s;
    s.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    s.uploadId = upload.uploadId;
    s.fileId = upload.fileId;
    s.teamId = "team_1";
    s.folderId = "folder_1";
    s.fileName = "Earlier.mp4";
    s.contentType = "video/mp4";
    s.state = state;
    s.createdAt = s.lastModifiedAt = clock.now();
    return s;
  }

  bool runUntil(const std::function<bool()>& condition, int timeoutMs = 30000,
                std::chrono::milliseconds step = std::chrono::milliseconds(250)) {
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
      if (deadline.hasExpired()) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      QCoreApplication::sendPostedEvents();
      // Time moves on only between exchanges: each has its deadline on this clock.
      if (manager->runningTransfers() == 0 && client.runningRequests() == 0) clock.advance(step);
      QThread::msleep(2);
    }
    return true;
  }
};

}  // namespace uploadtest
