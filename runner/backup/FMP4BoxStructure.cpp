/*
 * Reads the box structure of fragmented MP4 data, without decoding media, to tell segment kinds
 * apart, measure a timeline and find how much of a file is whole. Two walkers feed the rest:
 * boxesIn parses bytes in memory and gives nothing if any box is broken, while topLevelBoxes reads
 * a file's headers and keeps the boxes before the break. A Timeline needs the initialization
 * segment before the media segments, because fragments of a track it does not know are skipped.
 */
#include "runner/backup/FMP4BoxStructure.h"

#include <QFile>
#include <QList>

#include <algorithm>
#include <optional>

namespace runner {
namespace {

// Offsets count from the start of the whole data or file, not of the parent box; end is exclusive.
struct Box {
  QByteArray type;
  qint64 payloadStart = 0;
  qint64 end = 0;
};

quint32 read32(const char* p) {
  // Unsigned bytes prevent sign extension in the shifts; 00 00 01 00 reads as 256.
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return (quint32(u[0]) << 24) | (quint32(u[1]) << 16) | (quint32(u[2]) << 8) | quint32(u[3]);
}

bool isTypeCode(const char* p) {
  for (int i = 0; i < 4; ++i) {
    // Bytes from 0x80 up fail either way: as negative values where char is signed, as too large
    // where it is not.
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
    // Size 1 announces a 64-bit size after the type, which makes the header 16 bytes.
    if (size == 1) {
      if (to - at < 16) return std::nullopt;
      const quint64 large = (quint64(read32(p + 8)) << 32) | read32(p + 12);
      // Compared unsigned before the cast, so a huge value cannot turn negative.
      if (large > quint64(to - at)) return std::nullopt;
      size = qint64(large);
      header = 16;
    } else if (size == 0) {
      size = to - at;  // the last box runs to the end
    }
    // A size of at least the header also guarantees that the loop moves forward.
    if (size < header || size > to - at) return std::nullopt;
    boxes.append(Box{QByteArray(p + 4, 4), at + header, at + size});
    at += size;
  }
  return boxes;
}

quint64 read64(const char* p) { return (quint64(read32(p)) << 32) | read32(p + 4); }

// The first child box of `type` within [from, to), if the children parse.
std::optional<Box> child(const QByteArray& data, qint64 from, qint64 to, const char* type) {
  const auto boxes = boxesIn(data, from, to);
  if (!boxes) return std::nullopt;
  for (const Box& box : *boxes) {
    if (box.type == type) return box;
  }
  return std::nullopt;
}

// An empty list means either no such child or children that don't parse.
QList<Box> children(const QByteArray& data, const Box& parent, const char* type) {
  QList<Box> found;
  if (const auto boxes = boxesIn(data, parent.payloadStart, parent.end)) {
    for (const Box& box : *boxes) {
      if (box.type == type) found.append(box);
    }
  }
  return found;
}

// Bytes [at, at + n) lie inside the box's payload.
bool holds(const Box& box, qint64 at, qint64 n) { return at >= box.payloadStart && at + n <= box.end; }

}  // namespace

// Registers each track's timescale under its id, then adds the default sample duration from mvex.
// Data that doesn't parse changes nothing.
void FMP4BoxStructure::Timeline::addInitializationSegment(const QByteArray& data) {
  const auto moov = child(data, 0, data.size(), "moov");
  if (!moov) return;
  const char* d = data.constData();
  for (const Box& trak : children(data, *moov, "trak")) {
    const auto tkhd = child(data, trak.payloadStart, trak.end, "tkhd");
    const auto mdia = child(data, trak.payloadStart, trak.end, "mdia");
    const auto mdhd = mdia ? child(data, mdia->payloadStart, mdia->end, "mdhd") : std::nullopt;
    if (!tkhd || !mdhd || !holds(*tkhd, tkhd->payloadStart, 4) || !holds(*mdhd, mdhd->payloadStart, 4)) continue;
    // Version 1 has two 8-byte times after the 4 bytes of version and flags, so 4 + 16 = 20;
    // version 0 has 4-byte times, so 4 + 8 = 12. The same holds for mdhd below.
    const qint64 idAt = tkhd->payloadStart + (d[tkhd->payloadStart] == 1 ? 20 : 12);
    const qint64 scaleAt = mdhd->payloadStart + (d[mdhd->payloadStart] == 1 ? 20 : 12);
    if (!holds(*tkhd, idAt, 4) || !holds(*mdhd, scaleAt, 4)) continue;
    const quint32 scale = read32(d + scaleAt);
    // Zero is kept out because times are divided by the timescale later.
    if (scale > 0) tracks_[read32(d + idAt)].timescale = scale;
  }
  if (const auto mvex = child(data, moov->payloadStart, moov->end, "mvex")) {
    for (const Box& trex : children(data, *mvex, "trex")) {
      if (!holds(trex, trex.payloadStart, 20)) continue;
      // Looks up without inserting, so a default for an unregistered track is dropped.
      const auto it = tracks_.find(read32(d + trex.payloadStart + 4));
      if (it != tracks_.end()) it->defaultDuration = read32(d + trex.payloadStart + 12);
    }
  }
}

// Widens each track's time range by its fragments: the base time from tfdt is the start, and the
// sample durations from the trun boxes are added to it.
void FMP4BoxStructure::Timeline::addMediaSegment(const QByteArray& data) {
  const auto top = boxesIn(data, 0, data.size());
  if (!top) return;
  const char* d = data.constData();
  for (const Box& moof : *top) {
    if (moof.type != "moof") continue;
    for (const Box& traf : children(data, moof, "traf")) {
      const auto tfhd = child(data, traf.payloadStart, traf.end, "tfhd");
      const auto tfdt = child(data, traf.payloadStart, traf.end, "tfdt");
      if (!tfhd || !tfdt || !holds(*tfhd, tfhd->payloadStart, 8) || !holds(*tfdt, tfdt->payloadStart, 8)) continue;
      const auto it = tracks_.find(read32(d + tfhd->payloadStart + 4));
      if (it == tracks_.end() || it->timescale == 0) continue;
      const quint32 tfhdFlags = read32(d + tfhd->payloadStart) & 0xffffff;
      quint64 defaultDuration = it->defaultDuration;
      // Skips the optional fields ahead of the default duration: with flags 0x0a only the 4-byte
      // one is present, so it lies at payload offset 8 + 4 = 12.
      qint64 at = tfhd->payloadStart + 8 + ((tfhdFlags & 0x01) ? 8 : 0) + ((tfhdFlags & 0x02) ? 4 : 0);
      if ((tfhdFlags & 0x08) && holds(*tfhd, at, 4)) defaultDuration = read32(d + at);
      // Version 1 stores the base time in 8 bytes, version 0 in 4.
      const bool wide = d[tfdt->payloadStart] == 1;
      if (wide && !holds(*tfdt, tfdt->payloadStart, 12)) continue;
      const quint64 base = wide ? read64(d + tfdt->payloadStart + 4) : read32(d + tfdt->payloadStart + 4);
      quint64 total = 0;
      for (const Box& trun : children(data, traf, "trun")) {
        if (!holds(trun, trun.payloadStart, 8)) continue;
        const quint32 flags = read32(d + trun.payloadStart) & 0xffffff;
        const quint32 count = read32(d + trun.payloadStart + 4);
        qint64 sample = trun.payloadStart + 8 + ((flags & 0x01) ? 4 : 0) + ((flags & 0x04) ? 4 : 0);
        // Each flag adds one 4-byte field per sample, with the duration first. Flags 0x301 give
        // entries of 8 bytes, starting at payload offset 12.
        const int entry = 4 * (((flags & 0x100) ? 1 : 0) + ((flags & 0x200) ? 1 : 0) + ((flags & 0x400) ? 1 : 0) +
                               ((flags & 0x800) ? 1 : 0));
        // Without durations per sample the default applies to all: 30 samples of 1000 add 30000.
        if (!(flags & 0x100)) {
          total += quint64(count) * defaultDuration;
          continue;
        }
        // holds ends the sum at the box's end when count promises more samples than fit.
        for (quint32 i = 0; i < count && holds(trun, sample, 4); ++i, sample += entry) total += read32(d + sample);
      }
      const double scale = double(it->timescale);
      const double start = double(base) / scale;
      // Minimum and maximum make the order of segments irrelevant. With timescale 1000, base 4000
      // and total 2000, the fragment covers 4.0 to 6.0 seconds.
      if (!it->start || start < *it->start) it->start = start;
      it->end = std::max(it->end, double(base + total) / scale);
    }
  }
}

std::optional<double> FMP4BoxStructure::Timeline::seconds() const {
  std::optional<double> start;
  double end = 0;
  for (const Track& track : tracks_) {
    if (!track.start) continue;
    start = start ? std::min(*start, *track.start) : *track.start;
    end = std::max(end, track.end);
  }
  if (!start) return std::nullopt;
  return std::max(0.0, end - *start);
}

bool FMP4BoxStructure::isInitializationSegment(const QByteArray& data) {
  const auto boxes = boxesIn(data, 0, data.size());
  if (!boxes || boxes->isEmpty()) return false;
  for (const Box& box : *boxes) {
    if (box.type == "moov") return true;
  }
  return false;
}

// Every moof must parse inside and have an mdat directly after it, and there must be at least one
// such pair; other boxes may stand before or between pairs.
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

namespace {

// The top-level boxes of a file on disk from its start, up to the first one
// whose header is cut or whose size runs past the end; `whole` says whether
// they fill the file. Reads the box headers only.
struct TopLevel {
  QList<Box> boxes;
  bool whole = false;
};

// No value means only that the file could not be opened; a damaged file still gives its leading
// boxes.
std::optional<TopLevel> topLevelBoxes(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const qint64 size = file.size();
  TopLevel top;
  qint64 at = 0;
  while (at < size) {
    if (!file.seek(at)) return top;
    // 16 bytes cover both header forms; a last box of 8 to 15 bytes gives a shorter read, which is
    // enough for the small form.
    const QByteArray head = file.read(16);
    if (head.size() < 8 || !isTypeCode(head.constData() + 4)) return top;
    qint64 length = read32(head.constData());
    qint64 header = 8;
    if (length == 1) {
      if (head.size() < 16) return top;
      const quint64 large = (quint64(read32(head.constData() + 8)) << 32) | read32(head.constData() + 12);
      if (large > quint64(size - at)) return top;
      length = qint64(large);
      header = 16;
    } else if (length == 0) {
      length = size - at;
    }
    if (length < header || length > size - at) return top;
    top.boxes.append(Box{head.mid(4, 4), at + header, at + length});
    at += length;
  }
  // Reached only when the sizes add up to the file's length, which also holds for an empty file
  // without boxes.
  top.whole = true;
  return top;
}

}  // namespace

bool FMP4BoxStructure::isWholeMovieFile(const QString& path) {
  const std::optional<TopLevel> top = topLevelBoxes(path);
  if (!top || !top->whole) return false;
  return std::any_of(top->boxes.begin(), top->boxes.end(), [](const Box& box) { return box.type == "moov"; });
}

// Gives the length up to which the file can be kept. For ftyp, moov, moof, mdat, moof and a cut
// mdat, that is the end of the first mdat. Without a whole pair after a moov there is no value.
std::optional<qint64> FMP4BoxStructure::wholeFragmentsLength(const QString& path) {
  const std::optional<TopLevel> top = topLevelBoxes(path);
  if (!top) return std::nullopt;
  bool movie = false;
  std::optional<qint64> end;
  for (qsizetype i = 0; i < top->boxes.size(); ++i) {
    const Box& box = top->boxes[i];
    if (box.type == "moov") movie = true;
    if (box.type == "mdat" && movie && i > 0 && top->boxes[i - 1].type == "moof") end = box.end;
  }
  return end;
}

}  // namespace runner
