/*
 * Captures the default audio input into a WAV file. start() writes a placeholder header and opens
 * the source, whose readyRead signal then drives readAvailable(), which appends samples and counts
 * them in dataBytes_. stop(), cancel(), the destructor and a new start() go through close(), which
 * drains the source and rewrites the header with the real size. A non-null source_ marks a
 * recording in progress, paused or not.
 */
#include "features/dictation/MicrophoneWavRecorder.h"

#include "utils/Logger.h"

#include <QAudioSource>
#include <QDataStream>
#include <QAudioDevice>
#include <QMediaDevices>

#include <stdexcept>

namespace app {

namespace {
const Logger& logger() {
  static const Logger log(QStringLiteral("MicrophoneWavRecorder"));
  return log;
}

std::runtime_error failure(const QString& text) { return std::runtime_error(text.toStdString()); }
}  // namespace

MicrophoneWavRecorder::MicrophoneWavRecorder() {
  format_.setSampleRate(kSampleRate);
  format_.setChannelCount(1);
  format_.setSampleFormat(QAudioFormat::Int16);
}

MicrophoneWavRecorder::~MicrophoneWavRecorder() { close(); }

QByteArray MicrophoneWavRecorder::wavHeader(const QAudioFormat& format, quint32 dataBytes) {
  const quint16 channels = quint16(format.channelCount());
  const quint16 bytesPerSample = quint16(format.bytesPerSample());
  const quint32 rate = quint32(format.sampleRate());
  QByteArray header;
  QDataStream out(&header, QIODevice::WriteOnly);
  out.setByteOrder(QDataStream::LittleEndian);
  out.writeRawData("RIFF", 4);
  // The RIFF size leaves out its own id and size field, 8 of the 44 header bytes, hence 36 plus
  // the data.
  out << quint32(36 + dataBytes);
  out.writeRawData("WAVEfmt ", 8);
  out << quint32(16) << quint16(1) << channels << rate << quint32(rate * channels * bytesPerSample)
      << quint16(channels * bytesPerSample) << quint16(bytesPerSample * 8);
  out.writeRawData("data", 4);
  out << dataBytes;
  return header;
}

QCoro::Task<> MicrophoneWavRecorder::start(QString path) {
  // A recording still running is finished first, and its file stays on disk.
  close();
  const QAudioDevice device = QMediaDevices::defaultAudioInput();
  if (device.isNull()) throw failure(QStringLiteral("No microphone available"));
  if (!device.isFormatSupported(format_)) throw failure(QStringLiteral("The microphone cannot record 44.1 kHz mono"));
  file_.setFileName(path);
  if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate) || file_.write(wavHeader(format_, 0)) != 44) {
    throw failure(QStringLiteral("Cannot write the recording file: ") + file_.errorString());
  }
  dataBytes_ = 0;
  capped_ = false;
  source_ = std::make_unique<QAudioSource>(device, format_);
  // 50 ms of 44100 two-byte samples a second is 4410 bytes.
  source_->setBufferSize(format_.bytesForDuration(50000));
  input_ = source_->start();
  if (!input_ || source_->error() != QAudio::NoError) {
    close();
    QFile::remove(path);
    throw failure(QStringLiteral("The microphone did not open"));
  }
  // With the source as context, the connection ends when close() destroys it.
  QObject::connect(input_, &QIODevice::readyRead, source_.get(), [this] { readAvailable(); });
  logger().info(QStringLiteral("Recording the microphone (%1) to ").arg(device.description()) + path);
  co_return;
}

void MicrophoneWavRecorder::readAvailable() {
  if (!input_) return;
  // Read before the limit is checked, so that the source's buffer is still emptied once the file
  // is full.
  const QByteArray pcm = input_->readAll();
  // One second is 88200 bytes, so the limit is 3600 × 88200 = 317520000 bytes, which fits the
  // header's 32-bit sizes.
  const qint64 room = kMaxSeconds * format_.bytesForDuration(1000000) - dataBytes_;
  if (room <= 0) {
    if (!capped_) logger().warning(QStringLiteral("Recording reached its length limit; the rest is not kept"));
    capped_ = true;
    return;
  }
  const qint64 kept = std::min(qint64(pcm.size()), room);
  if (file_.write(pcm.constData(), kept) == kept) dataBytes_ += kept;
}

void MicrophoneWavRecorder::close() {
  if (source_) {
    readAvailable();  // what the server delivered up to the stop
    source_->stop();
    source_.reset();
  }
  // The device went with the source, and a null here makes readAvailable() return at once.
  input_ = nullptr;
  if (file_.isOpen()) {
    file_.seek(0);
    file_.write(wavHeader(format_, quint32(dataBytes_)));
    file_.close();
  }
}

QCoro::Task<std::optional<QString>> MicrophoneWavRecorder::stop() {
  if (!source_) co_return std::nullopt;
  close();
  logger().info(QStringLiteral("Recorded %1 bytes of audio").arg(dataBytes_));
  co_return file_.fileName();
}

QCoro::Task<> MicrophoneWavRecorder::cancel() {
  const bool recording = source_ != nullptr;
  close();
  // file_ keeps its name after closing. Without a recording in progress that name belongs to an
  // earlier, finished one, which must stay.
  if (recording) QFile::remove(file_.fileName());
  co_return;
}

QCoro::Task<> MicrophoneWavRecorder::pause() {
  if (source_) {
    readAvailable();
    source_->suspend();
  }
  co_return;
}

QCoro::Task<> MicrophoneWavRecorder::resume() {
  if (source_) source_->resume();
  co_return;
}

}  // namespace app
