#pragma once

#include "engine/BinaryMessenger.h"

#include <QMap>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <optional>

namespace recoverytest {

// The runner's side of "io.vantrel.app.recording_recovery", on the real
// engine channel: lists `backups`, rebuilds each id into the scripted
// answer, and records every call as "method" or "method:argument".
class BackupRunnerFake {
 public:
  struct Error {
    QString code;
    QString message;
  };
  // What "recoverRecording" answers for one id: a path, null, or an error;
  // with `missingSeconds`, the map of a partial rebuild.
  struct Rebuild {
    std::optional<QString> path;
    std::optional<Error> error;
    std::optional<double> missingSeconds = std::nullopt;
    std::optional<double> durationSeconds = std::nullopt;  // answered in the map when set
  };

  explicit BackupRunnerFake(const engine::BinaryMessenger::Endpoint& runner);
  ~BackupRunnerFake();

  QVariant backups = QVariantList();  // the listing's answer as sent
  std::optional<Error> listError;
  bool listUnknown = false;  // "getIncompleteRecordings" not implemented
  std::optional<Error> cleanupOldError;
  QMap<QString, Rebuild> rebuilds;  // ids not in here answer null

  QStringList calls;
  QStringList methods() const;

  // One listing element as the runner sends it.
  static QVariantMap element(const QString& id, const QString& fileName, qint64 segments = 3,
                             const QString& teamId = QStringLiteral("team_4b81d0e2"),
                             const QString& folderId = QStringLiteral("recents"));

 private:
  const engine::BinaryMessenger::Endpoint& runner_;
};

}  // namespace recoverytest
