#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace runner {

// Where segment backups live: three base folders in order of preference
// (application data, then cache, then the temporary folder), each joined with
// the bundle id and "segment_recordings". The composition root makes one from
// the same standard folders the app library uses in this process; tests point
// it at folders of their own. A plain value: any thread.
struct SegmentBackupLocations {
  std::optional<QString> applicationSupport;
  std::optional<QString> caches;
  QString temporary;
  QString bundleId = QStringLiteral("io.vantrel.app");

  static SegmentBackupLocations standard();

  // <base>/<bundleId>/segment_recordings of each base, in order; neither
  // tested for existence nor de-duplicated.
  QStringList recordingsDirectories() const;
  std::optional<QString> applicationSupportRoot() const;
  std::optional<QString> cachesRoot() const;
  QString temporaryRoot() const;
  // <application data>/<bundleId>/recovered_recordings: where rebuilt files go.
  std::optional<QString> recoveredDirectory() const;
};

}  // namespace runner
