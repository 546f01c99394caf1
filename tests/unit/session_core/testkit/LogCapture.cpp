/*
 * Collects log records through a sink added to the app's logger: construction saves the root
 * level, lowers it and registers the sink, the queries scan the collected records in arrival
 * order, and destruction undoes both steps.
 */
#include "LogCapture.h"

namespace sessiontest {

LogCapture::LogCapture() : previousLevel_(app::Logger::rootLevel()) {
  app::Logger::setRootLevel(app::Logger::Level::all);
  sink_ = app::Logger::addSink([this](const app::Logger::Record& record) { records_.push_back(record); });
}

LogCapture::~LogCapture() {
  // The sink's lambda holds `this`, so it goes before the records do.
  app::Logger::removeSink(sink_);
  app::Logger::setRootLevel(previousLevel_);
}

QStringList LogCapture::lines() const {
  QStringList out;
  for (const auto& record : records_) out << app::Logger::format(record);
  return out;
}

QStringList LogCapture::messages() const {
  QStringList out;
  for (const auto& record : records_) out << record.message;
  return out;
}

int LogCapture::indexOf(const QString& text, int from) const {
  for (int i = std::max(from, 0); i < int(records_.size()); ++i) {
    if (records_[size_t(i)].message.contains(text)) return i;
  }
  return -1;
}

int LogCapture::count(const QString& text) const {
  int n = 0;
  for (const auto& record : records_) n += record.message.contains(text) ? 1 : 0;
  return n;
}

}  // namespace sessiontest
