#pragma once

#include "utils/ClockTimer.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QThread>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <memory>

namespace app {

// One media file fetched to a path the user chose. Its own connection,
// without base URL or token: the URL is used exactly as the file record gives
// it (redirects followed, never from https to http). Bytes go straight from
// the reply to a hidden file beside the path, renamed over it only when the
// whole answer arrived, so a cancelled or failed download leaves neither a
// partial file nor a damaged one the user chose to replace. It
// outlives the sheet that started it and deletes itself when it ends.
// Bounded: a body longer than its announced length, or than the file's known
// size allows, fails; so does one not done by a whole deadline that grows
// with the size (app clock), however its bytes trickle.
// The object and its signals belong to the UI thread; the exchange, the
// reads and the writes run on a thread of the download's own, so a busy UI never
// slows the bytes and the bytes never load the UI. Progress reaches the UI at
// most once a frame, and at most a frame after the bytes it counts.
class MediaDownload : public QObject {
  Q_OBJECT

 public:
  enum class Outcome { saved, cancelled, failed };
  struct Result {
    Outcome outcome = Outcome::failed;
    QString error;  // for failed
  };

  // No data for this long ends the download as failed.
  static constexpr int kIdleTimeoutMs = 30000;
  // What one write hands the file. This system's kernel backs a larger
  // write with larger page-cache pieces, and at times spends seconds of its
  // own time per 500 MB finding them (128 KiB to 4 MiB writes: 0.6-2.9 s in
  // some runs); 64 KiB writes never took more than 0.2 s.
  static constexpr qint64 kWriteBytes = 64 * 1024;
  // Past the file's known size, a body may still grow this much (a record's
  // size may be a little off): a sixteenth and 1 MiB.
  static qint64 capFor(qint64 knownSize) { return knownSize + knownSize / 16 + (1 << 20); }
  // Without a known size or an announced length.
  static constexpr qint64 kMaxUnknownBytes = 16LL << 30;
  // The whole deadline: this at least, and the expected size at the floor rate.
  static constexpr std::chrono::minutes kShortestDeadline{10};
  static constexpr qint64 kFloorBytesPerSecond = 64 * 1024;
  static constexpr std::chrono::hours kUnknownSizeDeadline{1};
  // The least time between two progress signals (app clock).
  static constexpr std::chrono::milliseconds kProgressInterval{16};

  // `knownSize`: the file record's size in bytes, or -1 when it has none.
  MediaDownload(QUrl url, QString path, qint64 knownSize = -1);
  ~MediaDownload() override;

  // Starts the download; resolves when it ended. Call once.
  QCoro::Task<Result> run();
  // Ends the running download as cancelled; later calls do nothing.
  void cancel();
  bool isCancelled() const { return cancelled_; }

 signals:
  // total is -1 when the server did not say.
  void progress(qint64 received, qint64 total);
  void ended(const app::MediaDownload::Result& result);

 private:
  class Transfer;  // on the download's thread
  struct Counts;   // written by the transfer, read here

  void onAnnounced(qint64 length);
  void onProgressNoted();
  void onFrame();
  void emitProgress();
  void onTransferEnded(const Result& result);
  void stopTransfer(const QString& limitError);
  void armDeadline(qint64 expectedBytes);
  void end(Result result);

  QUrl url_;
  QString path_;
  qint64 knownSize_ = -1;
  QThread thread_;
  Transfer* transfer_ = nullptr;  // lives on thread_, deleted there when it stops
  std::shared_ptr<Counts> counts_;
  QDateTime startedAt_;        // on the app clock
  QDateTime lastProgressAt_;   // likewise
  qint64 shownReceived_ = -1;  // the count of the last progress signal
  ClockTimer deadline_;
  ClockTimer progressDue_;  // once a frame while bytes come
  bool cancelled_ = false;
  bool done_ = false;
  Result result_;
};

}  // namespace app
