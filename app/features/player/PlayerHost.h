#pragma once

#include <QMediaPlayer>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVideoFrame>

namespace app {

// A media player seen from the UI thread: its commands are carried out
// elsewhere, later, in the order given, and what the player says comes back
// as reports. The UI never waits on the player. Thread: UI (signals too).
class PlayerHost : public QObject {
  Q_OBJECT

 public:
  struct Report {
    QMediaPlayer::MediaStatus status = QMediaPlayer::NoMedia;
    QMediaPlayer::PlaybackState state = QMediaPlayer::StoppedState;
    qint64 positionMs = 0;
    qint64 durationMs = 0;
    qint64 bufferedEndMs = 0;  // end of the last buffered range, 0 for none
    bool hasVideo = false;
    QString errorString;
    // The number of the last command carried out before this report: what
    // it says of a later command's effect is out of date.
    quint64 handled = 0;
    quint64 serial = 0;  // newer reports have larger ones
  };
  struct Command {
    enum Kind { source, play, pause, stop, position, rate, volume };
    Kind kind;
    QUrl url;           // source
    qint64 ms = 0;      // position
    double value = 0;   // rate, volume
  };

  using QObject::QObject;

  // Queues a command; returns its number (1, 2, ...).
  quint64 send(Command command) {
    carryOut(++sent_, std::move(command));
    return sent_;
  }
  quint64 sent() const { return sent_; }
  // The newest report received.
  const Report& report() const { return report_; }
  // The latest picture, null before the first.
  const QVideoFrame& frame() const { return frame_; }

 signals:
  // Each change of the media status, in order, with the report made then
  // (report() may be newer).
  void statusReported(const app::PlayerHost::Report& report);
  // report() changed, its status the same.
  void changed();
  void failed(const QString& error);
  void frameChanged();

 protected:
  virtual void carryOut(quint64 number, Command command) = 0;

  // What the player said; a report older than the one held only carries its status change.
  void deliver(const Report& report, bool statusChange) {
    if (report.serial >= report_.serial) report_ = report;
    if (statusChange) {
      emit statusReported(report);
    } else {
      emit changed();
    }
  }
  void deliverError(const QString& error) { emit failed(error); }
  void deliverFrame(const QVideoFrame& frame) {
    frame_ = frame;
    emit frameChanged();
  }

 private:
  quint64 sent_ = 0;
  Report report_;
  QVideoFrame frame_;
};

}  // namespace app
