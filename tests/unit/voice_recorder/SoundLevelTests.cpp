/*
 * Checks the sound level stream in virtual time. A listener on the app's end of a messenger
 * collects what the handler on the runner's end emits, and then cancels. Time moves when the test
 * advances the clock, and each advance is followed by a pass of the event loop, so that queued
 * events reach the listener before they are counted.
 */
#include "engine/BinaryMessenger.h"
#include "engine/EventChannel.h"
#include "runner/channels/SoundLevelStreamHandler.h"
#include "timing/VirtualClock.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QVariantList>

namespace {

using namespace std::chrono_literals;

TEST(SoundLevel, TenListsOf120LevelsASecondUntilCancel) {
  timing::VirtualClock clock;
  timing::Clock::setCurrent(&clock);
  engine::BinaryMessenger messenger;
  const QString name = QStringLiteral("io.vantrel.app.voice_recorder/sound_level");
  engine::EventChannel(messenger.runner(), name).setStreamHandler(std::make_shared<runner::SoundLevelStreamHandler>());

  std::vector<QVariant> events;
  engine::EventChannel::Listener listener;
  listener.onEvent = [&](const QVariant& event) { events.push_back(event); };
  engine::EventChannel app(messenger.app(), name);
  app.listen({}, listener);
  QCoreApplication::processEvents();

  clock.advance(1000ms);
  QCoreApplication::processEvents();
  // Ten events in 1000 ms are one list per 100 ms, or 10 × 120 = 1200 levels.
  ASSERT_EQ(events.size(), 10u);
  bool varied = false;
  for (const QVariant& event : events) {
    ASSERT_EQ(event.typeId(), QMetaType::QVariantList);
    const QVariantList levels = event.toList();
    ASSERT_EQ(levels.size(), 120);
    for (const QVariant& level : levels) {
      ASSERT_EQ(level.typeId(), QMetaType::Double);
      ASSERT_GE(level.toDouble(), -60.0);
      ASSERT_LE(level.toDouble(), 0.0);
      varied = varied || level != levels.front();
    }
  }
  EXPECT_TRUE(varied);

  app.cancel();
  QCoreApplication::processEvents();
  clock.advance(1000ms);
  QCoreApplication::processEvents();
  EXPECT_EQ(events.size(), 10u);
  // With no timer left, the stream has ended at its source and is not just unheard.
  EXPECT_EQ(clock.pendingTimers(), 0);
  timing::Clock::setCurrent(nullptr);
}

}  // namespace
