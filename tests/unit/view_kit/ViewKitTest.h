#pragma once

#include "utils/Logger.h"
#include "utils/VirtualClock.h"
#include "widgets/ThemeController.h"

#include <QApplication>
#include <QPointer>
#include <QStandardPaths>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

namespace viewkit {

using namespace std::chrono_literals;

// A shown window on a virtual clock in the light theme, with every log
// record kept. Widgets are gone before the clock is.
class ViewKitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The shared image cache lives under the test's own cache location.
    QStandardPaths::setTestModeEnabled(true);
    clock_ = std::make_unique<app::VirtualClock>();
    app::Clock::setCurrent(clock_.get());
    app::ThemeController::instance().setBrightness(app::Theme::Brightness::light, false);
    previousLevel_ = app::Logger::rootLevel();
    app::Logger::setRootLevel(app::Logger::Level::all);
    sink_ = app::Logger::addSink([this](const app::Logger::Record& r) { records_.push_back(r); });
    window_ = new QWidget;
    window_->setObjectName(QStringLiteral("testWindow"));
    window_->resize(800, 600);
    window_->show();
  }

  void TearDown() override {
    delete window_.data();
    drain();
    app::ThemeController::instance().setBrightness(app::Theme::Brightness::light, false);
    app::Logger::removeSink(sink_);
    app::Logger::setRootLevel(previousLevel_);
    app::Clock::setCurrent(nullptr);
    clock_.reset();
  }

  // Moves virtual time, then lets posted events (deletions, repaints) run.
  void advance(std::chrono::milliseconds step) {
    clock_->advance(step);
    drain();
  }

  static void drain() {
    for (int i = 0; i < 3; ++i) {
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      QCoreApplication::processEvents();
    }
  }

  // The messages logged by one logger, in order.
  std::vector<QString> messages(const QString& logger) const {
    std::vector<QString> out;
    for (const auto& r : records_) {
      if (r.loggerName == logger) out.push_back(r.message);
    }
    return out;
  }
  int count(const QString& logger, const QString& message) const {
    int n = 0;
    for (const QString& m : messages(logger)) n += m == message ? 1 : 0;
    return n;
  }

  QWidget* window() const { return window_; }
  app::VirtualClock& clock() { return *clock_; }

 private:
  std::unique_ptr<app::VirtualClock> clock_;
  QPointer<QWidget> window_;
  std::vector<app::Logger::Record> records_;
  int sink_ = 0;
  app::Logger::Level previousLevel_ = app::Logger::Level::info;
};

}  // namespace viewkit
