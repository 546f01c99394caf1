#pragma once

#include "utils/Logger.h"

#include <QStringList>

#include <vector>

namespace sessiontest {

// Captures every log record (root level ALL) while it lives.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  const std::vector<app::Logger::Record>& records() const { return records_; }
  // Every line as the console prints it.
  QStringList lines() const;
  QStringList messages() const;
  // Index of the first message containing `text` at or after `from`, or -1.
  int indexOf(const QString& text, int from = 0) const;
  bool has(const QString& text) const { return indexOf(text) >= 0; }
  int count(const QString& text) const;
  void clear() { records_.clear(); }

 private:
  std::vector<app::Logger::Record> records_;
  app::Logger::Level previousLevel_;
  int sink_;
};

}  // namespace sessiontest
