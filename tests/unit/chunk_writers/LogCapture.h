/*
 * Takes over Qt's process-wide message handler for the life of one object and keeps the lines
 * logged under one category. Messages of other categories are dropped meanwhile, not passed on. A
 * mutex guards the lines, since Qt may log from several threads.
 */
#pragma once

#include <QMutex>
#include <QStringList>
#include <QtGlobal>

// Collects the messages of one logging category while it lives.
class LogCapture {
 public:
  explicit LogCapture(QByteArray category) : category_(std::move(category)) {
    // Set before the handler goes in, so its first message already finds this object.
    instance() = this;
    previous_ = qInstallMessageHandler(&LogCapture::handle);
  }
  ~LogCapture() {
    qInstallMessageHandler(previous_);
    instance() = nullptr;
  }

  QStringList lines() const {
    QMutexLocker lock(&mutex_);
    return lines_;
  }
  int count(const QString& fragment) const { return int(lines().filter(fragment).size()); }

 private:
  static LogCapture*& instance() {
    static LogCapture* current = nullptr;
    return current;
  }
  static void handle(QtMsgType, const QMessageLogContext& context, const QString& message) {
    LogCapture* self = instance();
    if (self && context.category && self->category_ == context.category) {
      QMutexLocker lock(&self->mutex_);
      self->lines_ << message;
    }
  }

  QByteArray category_;
  QtMessageHandler previous_ = nullptr;
  mutable QMutex mutex_;
  QStringList lines_;
};
