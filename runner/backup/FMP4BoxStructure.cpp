#include "runner/backup/FMP4BoxStructure.h"

#include <QList>

#include <optional>

namespace runner {
namespace {

struct Box {
  QByteArray type;
  qint64 payloadStart = 0;
  qint64 end = 0;
};

quint32 read32(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return (quint32(u[0]) << 24) | (quint32(u[1]) << 16) | (quint32(u[2]) << 8) | quint32(u[3]);
}

bool isTypeCode(const char* p) {
  for (int i = 0; i < 4; ++i) {
    if (p[i] < 0x20 || p[i] > 0x7e) return false;
  }
  return true;
}

// The boxes that fill data[from, to) exactly, or none when a header is cut,
// a size runs past `to` or is smaller than its header.
std::optional<QList<Box>> boxesIn(const QByteArray& data, qint64 from, qint64 to) {
  QList<Box> boxes;
  qint64 at = from;
  while (at < to) {
    if (to - at < 8) return std::nullopt;
    const char* p = data.constData() + at;
    if (!isTypeCode(p + 4)) return std::nullopt;
    qint64 size = read32(p);
    qint64 header = 8;
    if (size == 1) {
      if (to - at < 16) return std::nullopt;
      const quint64 large = (quint64(read32(p + 8)) << 32) | read32(p + 12);
      if (large > quint64(to - at)) return std::nullopt;
      size = qint64(large);
      header = 16;
    } else if (size == 0) {
      size = to - at;  // the last box runs to the end
    }
    if (size < header || size > to - at) return std::nullopt;
    boxes.append(Box{QByteArray(p + 4, 4), at + header, at + size});
    at += size;
  }
  return boxes;
}

}  // namespace

bool FMP4BoxStructure::isInitializationSegment(const QByteArray& data) {
  const auto boxes = boxesIn(data, 0, data.size());
  if (!boxes || boxes->isEmpty()) return false;
  for (const Box& box : *boxes) {
    if (box.type == "moov") return true;
  }
  return false;
}

bool FMP4BoxStructure::isMediaSegment(const QByteArray& data) {
  const auto boxes = boxesIn(data, 0, data.size());
  if (!boxes) return false;
  int pairs = 0;
  for (qsizetype i = 0; i < boxes->size(); ++i) {
    const Box& box = (*boxes)[i];
    if (box.type != "moof") continue;
    if (!boxesIn(data, box.payloadStart, box.end)) return false;
    if (i + 1 >= boxes->size() || (*boxes)[i + 1].type != "mdat") return false;
    ++pairs;
  }
  return pairs > 0;
}

}  // namespace runner
