#pragma once

#include "platform/transcoder/TranscodeRequest.h"
#include "utils/Logger.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace transcoder {
class TranscodeJob;
}

namespace app {

// Turns an MKV recording into a local MP4 the player can play: H.264/AAC are
// remuxed, anything else encoded (x264 CRF 23, 30 fps, AAC). Outputs live in
// a private folder of the cache, named after a hash of the full URL, so
// recordings with the same file name never share one; a run writes a
// temporary file and renames it only when complete, so a killed run leaves
// nothing that is reused. One conversion at a time: a request for the URL in
// flight joins it, any other is refused. The newest outputs are kept, the
// oldest removed beyond kKeptOutputs. Only http(s) media and files of the
// program's own folders are opened. Thread: UI.
class TranscodingService : public QObject {
  Q_OBJECT

 public:
  static constexpr int kKeptOutputs = 8;
  static constexpr int kQualityLevel2Crf = 23;

  // Without a folder, the private cache folder "transcoded".
  explicit TranscodingService(QString outputFolder = {}, QObject* parent = nullptr);
  ~TranscodingService() override;

  static TranscodingService& instance();

  // The local MP4 for `url`, the URL itself when its path is no ".mkv", or
  // none when the conversion failed (logged).
  QCoro::Task<std::optional<QString>> transcodeMkvToMp4(QString url);

  // A waiter of `url`'s conversion no longer wants it: when none is left
  // the run is cancelled (its waiters get none).
  void abandon(const QString& url);
  // What the conversion may open for `url` (FFmpeg's protocol whitelist):
  // http(s) for remote media, a file only inside the program's own folders;
  // none for any other source, which is refused.
  static std::optional<QString> protocolsFor(const QUrl& url);

  // Where the output of `url` goes.
  QString targetPathFor(const QUrl& url) const;
  bool isBusy() const { return job_ != nullptr; }
  // The last finished conversion's report (for tests and the benchmark).
  const transcoder::TranscodeResult& lastResult() const { return lastResult_; }

 signals:
  void jobFinished();

 private:
  std::optional<QString> folder(QString* error) const;
  void removeStaleParts(const QString& folder) const;
  void keepNewestOutputs(const QString& folder) const;

  Logger log_{QStringLiteral("TranscodingService")};
  QString outputFolder_;
  std::unique_ptr<transcoder::TranscodeJob> job_;
  QString jobTarget_;
  int waiters_ = 0;
  int abandoned_ = 0;
  transcoder::TranscodeResult lastResult_;
};

}  // namespace app
