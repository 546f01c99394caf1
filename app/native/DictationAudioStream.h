#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

namespace app {

// One dictation capture's chunks as the app re-publishes them: 16-bit signed
// little-endian PCM, 16000 Hz, mono, in capture order; errors pass through
// without ending it; closed() comes once and nothing follows it. Listeners
// connect to the signals. UI thread only.
class DictationAudioStream : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  bool isClosed() const { return closed_; }
  void push(const QByteArray& bytes) {
    if (!closed_) emit chunk(bytes);
  }
  void fail(const QString& text) {
    if (!closed_) emit error(text);
  }
  void close() {
    if (closed_) return;
    closed_ = true;
    emit closed();
  }

 signals:
  void chunk(const QByteArray& bytes);
  void error(const QString& text);
  void closed();

 private:
  bool closed_ = false;
};

}  // namespace app
