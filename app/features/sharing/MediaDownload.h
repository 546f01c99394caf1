#pragma once

#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QSaveFile>
#include <QString>
#include <QUrl>

#include <QCoroTask>

class QNetworkReply;

namespace app {

// One media file fetched to a path the user chose. Its own network manager,
// without base URL or token: the URL is used exactly as the file record gives
// it. Bytes go straight from the reply to a QSaveFile that is committed only
// when the whole answer arrived, so a cancelled or failed download leaves
// neither a partial file nor a damaged one the user chose to replace. It
// outlives the sheet that started it and deletes itself when it ends.
// UI thread.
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
  // What Qt may hold in memory ahead of the disk. At 1 MiB the network
  // thread stalled at every refill and a loopback download ran at a third
  // of curl's speed; 4 MiB keeps pace, and the memory stays flat.
  static constexpr qint64 kReadBufferBytes = 4 << 20;
  // What one read takes from the reply on its way to the file: larger writes
  // slowed the kernel's copy into the page cache when the machine was busy.
  static constexpr qint64 kChunkBytes = 128 * 1024;

  MediaDownload(QUrl url, QString path);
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
  void onReadyRead();
  void onFinished();
  void end(Result result);

  QUrl url_;
  QString path_;
  QNetworkAccessManager network_;
  QSaveFile file_;
  QPointer<QNetworkReply> reply_;
  QString writeError_;
  QByteArray chunk_;
  bool cancelled_ = false;
  bool done_ = false;
  Result result_;
};

}  // namespace app
