#pragma once

#include "OpenWatch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace testsupport {

// What another program can leave where the app keeps a file of its own:
// each `make` puts it at `path` (a link's target is `canary`, a regular file
// outside the app's folders). Returns false when this machine cannot make
// it (a device node needs the right to make one).
struct Poison {
  const char* name;
  std::function<bool(const QString& path, const QString& canary, std::unique_ptr<FifoTrap>& trap)> make;
};

// `oversized`: a byte count above the reader's cap (made sparse, so it costs no disk).
inline std::vector<Poison> poisonsFor(qint64 oversized) {
  return {
      {"a link to a file outside",
       [](const QString& path, const QString& canary, std::unique_ptr<FifoTrap>&) { return QFile::link(canary, path); }},
      {"a link to an endless device",
       [](const QString& path, const QString& canary, std::unique_ptr<FifoTrap>&) {
         // A zero device of the test's own where one can be made: a write
         // through the link must not reach the system's /dev/zero.
         const QString device = QFileInfo(canary).path() + "/zero-device-" + QFileInfo(path).fileName();
         const bool own = ::mknod(QFile::encodeName(device).constData(), S_IFCHR | 0600, makedev(1, 5)) == 0;
         return QFile::link(own ? device : QStringLiteral("/dev/zero"), path);
       }},
      {"a FIFO",
       [](const QString& path, const QString&, std::unique_ptr<FifoTrap>& trap) {
         trap = std::make_unique<FifoTrap>(path);
         return trap->made();
       }},
      {"a device node",
       [](const QString& path, const QString&, std::unique_ptr<FifoTrap>&) {
         return ::mknod(QFile::encodeName(path).constData(), S_IFCHR | 0600, makedev(1, 5)) == 0;
       }},
      {"a file above the cap",
       [oversized](const QString& path, const QString&, std::unique_ptr<FifoTrap>&) {
         QFile file(path);
         return file.open(QIODevice::WriteOnly) && file.resize(oversized);
       }},
      {"a 500 MB file",
       [](const QString& path, const QString&, std::unique_ptr<FifoTrap>&) {
         QFile file(path);
         return file.open(QIODevice::WriteOnly) && file.resize(qint64(500) * 1000 * 1000);
       }},
  };
}

// After the reader met a poison at `path`: it was set aside beside its
// place, a regular file of the reader's own stands there now, a FIFO was
// never opened and a link's target is as it was.
inline void expectSetAside(const QString& path, const QString& canary, const QByteArray& canaryText,
                           std::unique_ptr<FifoTrap>& trap) {
  const QFileInfo place(path);
  EXPECT_EQ(QDir(place.path()).entryList({place.fileName() + ".unreadable-*"}, QDir::AllEntries | QDir::System).size(), 1);
  EXPECT_TRUE(QFileInfo(path).isFile() && !QFileInfo(path).isSymLink()) << path.toStdString();
  if (trap) {
    trap->release();
    EXPECT_EQ(trap->opens(), 0);
  }
  QFile kept(canary);
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), canaryText);
}

}  // namespace testsupport
