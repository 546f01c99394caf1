#pragma once

#include "PlayerFakes.h"
#include "TestWait.h"
#include "features/player/MediaPlayerState.h"
#include "utils/VirtualClock.h"

#include <QCoreApplication>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace playertest {

using namespace std::chrono_literals;

// Fakes behind the factory, a virtual clock, and what the owner was told;
// on another base (the fake service's fixture) where a test needs one.
template <class Base = ::testing::Test>
class PlayerTestOn : public Base {
 protected:
  void SetUp() override {
    Base::SetUp();
    QStandardPaths::setTestModeEnabled(true);
    app::Clock::setCurrent(&clock_);
  }
  void TearDown() override {
    drain();
    app::Clock::setCurrent(nullptr);
    Base::TearDown();
  }

  app::MediaPlayerParams params(const QString& url) {
    app::MediaPlayerParams p;
    p.url = url;
    p.onCollapsedChanged = [this](bool v) { collapsedReports.push_back(v); };
    p.onFullScreenChanged = [this](bool v) { fullScreenRequests.push_back(v); };
    p.onPositionChanged = [this](qint64 ms) { positions.push_back(ms); };
    p.onRegisterAudioSeek = [this](std::function<void(qint64)> fn) { audioSeek = std::move(fn); };
    return p;
  }

  void advance(std::chrono::milliseconds step) {
    clock_.advance(step);
    drain();
  }
  // Posted calls and deferred deletions run.
  static void drain() {
    for (int i = 0; i < 3; ++i) {
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      testsupport::drainEvents();
    }
  }

  app::VirtualClock clock_;
  FakeFactory factory;
  std::vector<bool> collapsedReports;
  std::vector<bool> fullScreenRequests;
  std::vector<qint64> positions;
  std::function<void(qint64)> audioSeek;
};
using PlayerTest = PlayerTestOn<>;

}  // namespace playertest
