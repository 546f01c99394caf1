#pragma once

#include <QByteArray>

namespace uploadtest {

// Bytes that differ from part to part, so a part sent twice or in the wrong
// place shows in the joined file.
inline QByteArray partBytes(int partNumber, qsizetype size) {
  QByteArray bytes(size, Qt::Uninitialized);
  for (qsizetype i = 0; i < size; ++i) bytes[i] = char((i * 7 + partNumber * 31) % 251);
  return bytes;
}

}  // namespace uploadtest
