#pragma once

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace testsupport {

// Tells whether the code under test opened a regular file: inotify reports
// every open of it, by this process or another.
class FileOpenWatch {
 public:
  explicit FileOpenWatch(const QString& path) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ >= 0) ::inotify_add_watch(fd_, QFile::encodeName(path).constData(), IN_OPEN);
  }
  ~FileOpenWatch() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileOpenWatch(const FileOpenWatch&) = delete;
  FileOpenWatch& operator=(const FileOpenWatch&) = delete;

  bool valid() const { return fd_ >= 0; }
  // Opens since the last call.
  int opens() {
    int count = 0;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->mask & IN_OPEN) ++count;
        at += ssize_t(sizeof(inotify_event) + event->len);
      }
    }
    return count;
  }

 private:
  int fd_;
};

// A FIFO whose writer end waits in a thread of its own: a reader that opens
// it meets the writer, which closes at once, so the reader sees an empty
// file instead of hanging the test, and the trap remembers it was opened.
// The FIFO may be renamed meanwhile (set aside): the trap follows it.
class FifoTrap {
 public:
  explicit FifoTrap(QString path) : path_(std::move(path)) {
    struct stat info {};
    made_ = ::mkfifo(QFile::encodeName(path_).constData(), 0600) == 0 &&
            ::stat(QFile::encodeName(path_).constData(), &info) == 0;
    if (!made_) return;
    device_ = info.st_dev;
    inode_ = info.st_ino;
    writer_ = std::thread([this] {
      for (;;) {
        const int fd = ::open(QFile::encodeName(path_).constData(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 && errno == EINTR) continue;
        if (fd < 0) return;  // the name is gone or no FIFO now
        struct stat info {};
        const bool ours = ::fstat(fd, &info) == 0 && info.st_dev == device_ && info.st_ino == inode_;
        ::close(fd);
        if (releasing_ || !ours) return;
        ++opens_;
      }
    });
  }
  ~FifoTrap() { release(); }
  FifoTrap(const FifoTrap&) = delete;
  FifoTrap& operator=(const FifoTrap&) = delete;

  bool made() const { return made_; }
  int opens() const { return opens_; }

  // Meets the waiting writer once more, wherever the FIFO lies now, so that
  // its thread can end.
  void release() {
    if (!writer_.joinable()) return;
    releasing_ = true;
    const int fd = ::open(QFile::encodeName(whereNow()).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    writer_.join();
    if (fd >= 0) ::close(fd);
  }

 private:
  QString whereNow() const {
    const QString folder = QFileInfo(path_).path();
    QDirIterator it(folder, QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
      const QString candidate = it.next();
      struct stat info {};
      if (::lstat(QFile::encodeName(candidate).constData(), &info) == 0 && info.st_dev == device_ &&
          info.st_ino == inode_) {
        return candidate;
      }
    }
    return path_;
  }

  QString path_;
  bool made_ = false;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  std::atomic<bool> releasing_{false};
  std::atomic<int> opens_{0};
  std::thread writer_;
};

}  // namespace testsupport
