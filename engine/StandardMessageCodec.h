#pragma once

#include <QByteArray>
#include <QVariant>

#include <stdexcept>

namespace engine {

// Raised for a value that cannot cross a channel, or bytes that are not a
// well-formed message. The text says what and where.
class CodecError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The value kinds that cross channels: null, bool, 32/64-bit integers (by
// magnitude), double, UTF-8 text, byte arrays, lists and maps with text keys.
// In Qt terms: invalid QVariant or nullptr, bool, int/qlonglong (any integer
// type on encode), double/float, QString, QByteArray, QVariantList/QStringList,
// QVariantMap/QVariantHash. Anything else is refused.
class StandardMessageCodec {
 public:
  enum Tag : quint8 {
    Null = 0,
    True = 1,
    False = 2,
    Int32 = 3,
    Int64 = 4,
    Float64 = 6,
    String = 7,
    Bytes = 8,
    List = 12,
    Map = 13,
  };
  static constexpr int kMaxDepth = 128;

  static QByteArray encode(const QVariant& value);
  static QVariant decode(const QByteArray& message);

  // Lower level, for envelopes that hold several values back to back.
  static void writeValue(QByteArray& out, const QVariant& value);
  class Reader {
   public:
    explicit Reader(const QByteArray& data) : data_(data) {}
    QVariant readValue();
    quint8 readByte();
    bool atEnd() const { return pos_ >= data_.size(); }
    qsizetype position() const { return pos_; }

   private:
    QVariant readValue(int depth);
    quint32 readSize();
    const char* take(qsizetype n, const char* what);

    const QByteArray& data_;
    qsizetype pos_ = 0;
  };
};

}  // namespace engine
