#pragma once

#include <QFile>
#include <QIODevice>

namespace net {

// A read-only window onto a file (bytes from `start`, at most `length`), so
// an upload body streams from disk instead of being held in memory. Each
// window has its own file handle; seeking (a resend rewinds) stays inside it.
// A file that shrank below the window fails the read at its new end.
class FileSliceDevice : public QIODevice {
 public:
  FileSliceDevice(const QString& path, qint64 start, qint64 length);

  // Opens the file; false when it cannot be read.
  bool open(OpenMode mode) override;
  void close() override;
  bool isSequential() const override { return false; }
  qint64 size() const override { return length_; }
  bool seek(qint64 pos) override;
  // The bytes the file holds for this window right now (fewer when it shrank).
  qint64 available() const;
  // For sending straight from the file: its descriptor (while open) and the
  // file offset of the byte at the current position.
  int handle() const { return file_.handle(); }
  qint64 fileOffset() const { return start_ + pos(); }

 protected:
  qint64 readData(char* data, qint64 maxSize) override;
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  QFile file_;
  qint64 start_;
  qint64 length_;
};

}  // namespace net
