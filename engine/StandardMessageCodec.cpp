/*
 * Converts QVariant trees to and from a compact tagged byte form. A value is a tag byte followed
 * by its payload, and lists and maps hold their elements in the same form, so both directions
 * recurse and carry a depth that is checked against kMaxDepth. Encoding appends to one byte array
 * and passes a PathStep chain down for error texts. Decoding goes through Reader, whose take
 * method does the bounds check and moves the position for each read. Failures in either direction
 * are thrown as CodecError.
 */
#include "engine/StandardMessageCodec.h"

#include <QStringDecoder>

#include <bit>
#include <cstring>
#include <limits>

namespace engine {
namespace {

// Sizes below 254 take one byte; 254 and 255 announce a two-byte or four-byte size. For example,
// 253 is written as FD, 254 as FE FE 00, and 300 as FE 2C 01.
void writeSize(QByteArray& out, quint32 size) {
  if (size < 254) {
    out.append(char(size));
  } else if (size <= 0xffff) {
    out.append(char(254));
    quint16 s = quint16(size);
    out.append(reinterpret_cast<const char*>(&s), 2);
  } else {
    out.append(char(255));
    out.append(reinterpret_cast<const char*>(&size), 4);
  }
}

template <typename T>
void writeRaw(QByteArray& out, T v) {
  // The bytes are copied from memory as they lie, so the format is little-endian; a big-endian
  // build stops here.
  static_assert(std::endian::native == std::endian::little);
  out.append(reinterpret_cast<const char*>(&v), sizeof(T));
}

// The value decides the width, not its Qt type: a qlonglong holding 5 is written as Int32 and
// comes back as an int, while 3000000000 needs Int64.
void writeInteger(QByteArray& out, qint64 v) {
  if (v >= std::numeric_limits<qint32>::min() && v <= std::numeric_limits<qint32>::max()) {
    out.append(char(StandardMessageCodec::Int32));
    writeRaw(out, qint32(v));
  } else {
    out.append(char(StandardMessageCodec::Int64));
    writeRaw(out, v);
  }
}

void writeBlob(QByteArray& out, quint8 tag, const QByteArray& bytes) {
  if (bytes.size() > qsizetype(std::numeric_limits<quint32>::max())) {
    throw CodecError("value too large to encode");
  }
  out.append(char(tag));
  // The size counts bytes, not characters: the text é has size 2.
  writeSize(out, quint32(bytes.size()));
  out.append(bytes);
}

// Where a value sits in the message ("$.files[3].name"): a chain of steps on
// the stack, spelled out only when an error names it, so that encoding a
// large map costs no string per entry.
struct PathStep {
  // These pointers refer to steps and map keys held by the callers, so a step is valid only while
  // the nested call runs.
  const PathStep* parent = nullptr;
  const QString* key = nullptr;  // a map entry, or else a list index
  qsizetype index = 0;

  QString text() const {
    if (!parent) return QStringLiteral("$");
    return parent->text() + (key ? "." + *key : "[" + QString::number(index) + "]");
  }
};

void writeValueAt(QByteArray& out, const QVariant& value, const PathStep& path, int depth);

void writeMap(QByteArray& out, const QVariantMap& map, const PathStep& path, int depth) {
  out.append(char(StandardMessageCodec::Map));
  writeSize(out, quint32(map.size()));
  for (auto it = map.cbegin(); it != map.cend(); ++it) {
    writeBlob(out, StandardMessageCodec::String, it.key().toUtf8());
    writeValueAt(out, it.value(), PathStep{&path, &it.key(), 0}, depth + 1);
  }
}

void writeValueAt(QByteArray& out, const QVariant& value, const PathStep& path, int depth) {
  // The outermost value has depth 0, so depth 128 is still accepted and 129 throws. The limit
  // bounds the recursion.
  if (depth > StandardMessageCodec::kMaxDepth) {
    throw CodecError(("value nested too deeply at " + path.text()).toStdString());
  }
  if (!value.isValid()) {
    out.append(char(StandardMessageCodec::Null));
    return;
  }
  switch (value.metaType().id()) {
    case QMetaType::Nullptr:
      out.append(char(StandardMessageCodec::Null));
      return;
    case QMetaType::Bool:
      out.append(char(value.toBool() ? StandardMessageCodec::True : StandardMessageCodec::False));
      return;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
      writeInteger(out, value.toLongLong());
      return;
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
      const qulonglong u = value.toULongLong();
      // The format has no unsigned tag, so values above 9223372036854775807 are refused rather
      // than wrapped to negative.
      if (u > qulonglong(std::numeric_limits<qint64>::max())) {
        throw CodecError(("unsigned integer too large for a 64-bit signed value at " + path.text()).toStdString());
      }
      writeInteger(out, qint64(u));
      return;
    }
    case QMetaType::Double:
    case QMetaType::Float:
      out.append(char(StandardMessageCodec::Float64));
      writeRaw(out, value.toDouble());
      return;
    case QMetaType::QString:
      writeBlob(out, StandardMessageCodec::String, value.toString().toUtf8());
      return;
    case QMetaType::QByteArray:
      writeBlob(out, StandardMessageCodec::Bytes, value.toByteArray());
      return;
    case QMetaType::QStringList: {
      const QStringList list = value.toStringList();
      out.append(char(StandardMessageCodec::List));
      writeSize(out, quint32(list.size()));
      for (const QString& s : list) writeBlob(out, StandardMessageCodec::String, s.toUtf8());
      return;
    }
    case QMetaType::QVariantList: {
      const QVariantList list = value.toList();
      out.append(char(StandardMessageCodec::List));
      writeSize(out, quint32(list.size()));
      for (qsizetype i = 0; i < list.size(); ++i) {
        writeValueAt(out, list[i], PathStep{&path, nullptr, i}, depth + 1);
      }
      return;
    }
    case QMetaType::QVariantMap:
      writeMap(out, value.toMap(), path, depth);
      return;
    case QMetaType::QVariantHash: {
      const QVariantHash hash = value.toHash();
      // A hash has no fixed order; going through a sorted map gives equal contents the same bytes.
      QVariantMap sorted;
      for (auto it = hash.cbegin(); it != hash.cend(); ++it) sorted.insert(it.key(), it.value());
      writeMap(out, sorted, path, depth);
      return;
    }
    default:
      throw CodecError(("unsupported value of type " + QString::fromLatin1(value.metaType().name()) +
                        " at " + path.text())
                           .toStdString());
  }
}

}  // namespace

void StandardMessageCodec::writeValue(QByteArray& out, const QVariant& value) {
  writeValueAt(out, value, PathStep{}, 0);
}

QByteArray StandardMessageCodec::encode(const QVariant& value) {
  QByteArray out;
  writeValue(out, value);
  return out;
}

QVariant StandardMessageCodec::decode(const QByteArray& message) {
  Reader reader(message);
  QVariant value = reader.readValue();
  // One message holds one value, so leftover bytes are an error; envelopes with several values use
  // Reader directly.
  if (!reader.atEnd()) {
    throw CodecError("message has " + std::to_string(message.size() - reader.position()) +
                     " trailing bytes");
  }
  return value;
}

const char* StandardMessageCodec::Reader::take(qsizetype n, const char* what) {
  // Comparing n with the bytes left avoids computing pos_ + n, which could overflow. With 10 bytes
  // and pos_ at 8, n of 2 passes and 3 throws.
  if (n < 0 || n > data_.size() - pos_) {
    throw CodecError(std::string("message truncated: ") + what + " needs " + std::to_string(n) +
                     " bytes at offset " + std::to_string(pos_) + ", " +
                     std::to_string(data_.size() - pos_) + " left");
  }
  // The pointer leads into the caller's message and is not a copy, so use it while that message
  // lives.
  const char* p = data_.constData() + pos_;
  pos_ += n;
  return p;
}

quint8 StandardMessageCodec::Reader::readByte() { return quint8(*take(1, "type")); }

quint32 StandardMessageCodec::Reader::readSize() {
  const quint8 b = quint8(*take(1, "size"));
  if (b < 254) return b;
  if (b == 254) {
    quint16 s;
    std::memcpy(&s, take(2, "size"), 2);
    return s;
  }
  quint32 s;
  std::memcpy(&s, take(4, "size"), 4);
  return s;
}

QVariant StandardMessageCodec::Reader::readValue() { return readValue(0); }

QVariant StandardMessageCodec::Reader::readValue(int depth) {
  if (depth > kMaxDepth) throw CodecError("message nested too deeply");
  const qsizetype at = pos_;
  const quint8 tag = readByte();
  switch (tag) {
    case Null:
      return QVariant();
    case True:
      return true;
    case False:
      return false;
    case Int32: {
      qint32 v;
      std::memcpy(&v, take(4, "int32"), 4);
      return v;
    }
    case Int64: {
      qint64 v;
      std::memcpy(&v, take(8, "int64"), 8);
      return qlonglong(v);
    }
    case Float64: {
      double v;
      std::memcpy(&v, take(8, "float64"), 8);
      return v;
    }
    case String: {
      const quint32 n = readSize();
      const char* p = take(n, "text");
      // Stateless makes a character cut off at the end an error instead of being held back for a
      // next chunk. hasError is meaningful only after the conversion into s.
      QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
      QString s = decoder(QByteArrayView(p, n));
      if (decoder.hasError()) {
        throw CodecError("text at offset " + std::to_string(at) + " is not valid UTF-8");
      }
      return s;
    }
    case Bytes: {
      const quint32 n = readSize();
      const char* p = take(n, "bytes");
      return QByteArray(p, n);
    }
    case List: {
      const quint32 n = readSize();
      // Every element takes at least one byte: a count beyond what is left is a lie.
      if (qsizetype(n) > data_.size() - pos_) throw CodecError("list count exceeds the message");
      QVariantList list;
      // The check above has to come first: a size field can claim four billion elements in five
      // bytes.
      list.reserve(n);
      for (quint32 i = 0; i < n; ++i) list.append(readValue(depth + 1));
      return list;
    }
    case Map: {
      const quint32 n = readSize();
      // An entry takes at least one byte for its key and one for its value, so 9 bytes left allow
      // a count of at most 4.
      if (qsizetype(n) > (data_.size() - pos_) / 2) throw CodecError("map count exceeds the message");
      QVariantMap map;
      for (quint32 i = 0; i < n; ++i) {
        const qsizetype keyAt = pos_;
        QVariant key = readValue(depth + 1);
        if (key.metaType().id() != QMetaType::QString) {
          throw CodecError("map key at offset " + std::to_string(keyAt) + " is not text");
        }
        // On a repeated key the later value replaces the earlier one.
        map.insert(key.toString(), readValue(depth + 1));
      }
      return map;
    }
    default:
      throw CodecError("unknown type tag " + std::to_string(tag) + " at offset " + std::to_string(at));
  }
}

}  // namespace engine
