/*
 * Collects the log messages of one Qt logging category so that tests can check them. The
 * constructor puts a process-wide message handler in place, which finds the live object through a
 * static pointer, and the destructor puts the former handler back. A mutex guards both lists,
 * since messages may come from other threads.
 */
#pragma once

#include <QMutex>
#include <QStringList>
#include <QtGlobal>

namespace segmenttest {

// The backup's log lines, split by level, while it lives. One at a time.
class BackupLog {
 public:
  BackupLog() {
    // Set before the handler goes in, so that the first message already finds its object.
    instance() = this;
    previous_ = qInstallMessageHandler(&BackupLog::handle);
  }
  ~BackupLog() {
    qInstallMessageHandler(previous_);
    instance() = nullptr;
  }
  BackupLog(const BackupLog&) = delete;
  BackupLog& operator=(const BackupLog&) = delete;

  QStringList errors() const {
    QMutexLocker lock(&mutex_);
    return errors_;
  }
  QStringList infos() const {
    QMutexLocker lock(&mutex_);
    return infos_;
  }
  void clear() {
    QMutexLocker lock(&mutex_);
    errors_.clear();
    infos_.clear();
  }

 private:
  static BackupLog*& instance() {
    static BackupLog* current = nullptr;
    return current;
  }
  static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    BackupLog* self = instance();
    // Messages of other categories are dropped here, not passed on to the previous handler.
    if (!self || !context.category || qstrcmp(context.category, "io.vantrel.app.SegmentBackupManager") != 0) return;
    // Warnings and debug messages land in `infos_` too; only critical and fatal ones count as
    // errors.
    QMutexLocker lock(&self->mutex_);
    (type == QtCriticalMsg || type == QtFatalMsg ? self->errors_ : self->infos_) << message;
  }

  QtMessageHandler previous_ = nullptr;
  mutable QMutex mutex_;
  QStringList errors_;
  QStringList infos_;
};

}  // namespace segmenttest
