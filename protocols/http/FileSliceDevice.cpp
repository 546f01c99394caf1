#include "protocols/http/FileSliceDevice.h"

#include <algorithm>

namespace net {

FileSliceDevice::FileSliceDevice(const QString& path, qint64 start, qint64 length)
    : file_(path), start_(start), length_(length) {}

bool FileSliceDevice::open(OpenMode mode) {
  if (mode & WriteOnly) return false;
  if (!file_.open(QIODevice::ReadOnly) || !file_.seek(start_)) return false;
  // Unbuffered: the network stack reads in its own blocks, a second buffer would only copy.
  return QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

void FileSliceDevice::close() {
  QIODevice::close();
  file_.close();
}

bool FileSliceDevice::seek(qint64 pos) {
  if (pos < 0 || pos > length_) return false;
  return QIODevice::seek(pos) && file_.seek(start_ + pos);
}

qint64 FileSliceDevice::available() const {
  const qint64 fileSize = file_.isOpen() ? file_.size() : QFile(file_.fileName()).size();
  return std::clamp<qint64>(fileSize - start_, 0, length_);
}

qint64 FileSliceDevice::readData(char* data, qint64 maxSize) {
  const qint64 left = length_ - pos();
  if (left <= 0) return -1;
  const qint64 got = file_.read(data, std::min(maxSize, left));
  // A file that no longer fills the window ends the read with an error: a 0
  // would only tell the network stack to wait for bytes that never come.
  return got == 0 ? -1 : got;
}

}  // namespace net
