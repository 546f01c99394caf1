#pragma once

#include <QString>

#include <memory>

namespace platform::updater {

// Why an update cycle ended early: a domain, a code within it, a description
// for people, and the failure underneath it, if there is one.
struct UpdateError {
  QString domain;
  qint64 code = 0;
  QString description;
  std::shared_ptr<const UpdateError> underlying;
};

// The updater's own errors.
inline const QString kUpdaterErrorDomain = QStringLiteral("io.vantrel.updater");
// Failures underneath: a file's (codes of QFileDevice::FileError) and the system's (errno).
inline const QString kFileErrorDomain = QStringLiteral("QFileDevice");
inline const QString kPosixErrorDomain = QStringLiteral("POSIX");

enum UpdaterErrorCode : qint64 {
  kNoSigningKey = 1001,        // no valid public key is configured
  kStagingUnavailable = 1002,  // the staging folder cannot be made
  kInsecureFeed = 2001,        // the feed is not https
  kFeedFailed = 2002,          // the feed could not be loaded
  kFeedInvalid = 2003,         // the feed is not an appcast
  kInsecurePackage = 3001,     // the package URL is not https
  kDownloadFailed = 3002,
  kPackageLengthMismatch = 3003,
  kSignatureInvalid = 3004,
  kStagingWriteFailed = 4005,  // writing the staged package failed (often a first-run permission race)
  kNoFeedURL = 4012,           // asked for a check before the feed was known
};

}  // namespace platform::updater
