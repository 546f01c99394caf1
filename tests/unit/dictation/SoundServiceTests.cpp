// The start and stop beeps: one player at a fiftieth of full volume, the
// asset copied out for it, and the tray's mute read at every call.
#include "LibraryTestKit.h"
#include "TestWait.h"

#include "features/desktop_integration/SoundService.h"
#include "features/desktop_integration/SystemTrayService.h"
#include "multimedia/QtSounds.h"
#include "services/Preferences.h"

#include <QFile>
#include <QMediaDevices>
#include <QAudioDevice>
#include <QSoundEffect>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

using app::SoundService;

QByteArray bytesOf(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(SoundService, MutedByTheTrayPreferenceAtEachCall) {
  librarytest::ScopedPreferences prefs;
  QStringList heard;
  SoundService::setPlayer([&](SoundService::Sound s) { heard << (s == SoundService::Sound::start ? "start" : "stop"); });
  QCoro::waitFor(SoundService::playStartSound());
  app::Preferences::shared().setBool(QString::fromLatin1(app::SystemTrayService::kSoundMutedKey), true);
  QCoro::waitFor(SoundService::playStartSound());
  QCoro::waitFor(SoundService::playStopSound());
  app::Preferences::shared().setBool(QString::fromLatin1(app::SystemTrayService::kSoundMutedKey), false);
  QCoro::waitFor(SoundService::playStopSound());
  SoundService::setPlayer({});
  EXPECT_EQ(heard, (QStringList{"start", "stop"}));
}

TEST(SoundService, OnePlayerAtLowVolumeLoadsACopyOfEachAsset) {
  if (QMediaDevices::defaultAudioOutput().isNull()) GTEST_SKIP() << "no audio output in this environment";
  librarytest::ScopedPreferences prefs;
  QCoro::waitFor(SoundService::playStartSound());
  QSoundEffect* player = app::QtSounds::captureSoundPlayer();
  ASSERT_NE(player, nullptr);
  EXPECT_FLOAT_EQ(player->volume(), 0.02f);
  EXPECT_EQ(player->source(), QUrl::fromLocalFile(SoundService::assetCopyPath(SoundService::Sound::start)));
  EXPECT_EQ(bytesOf(SoundService::assetCopyPath(SoundService::Sound::start)), bytesOf(":/sounds/start.wav"));
  QCoro::waitFor(SoundService::playStopSound());
  EXPECT_EQ(app::QtSounds::captureSoundPlayer(), player);  // the stop sound cuts the start sound off
  EXPECT_EQ(player->source(), QUrl::fromLocalFile(SoundService::assetCopyPath(SoundService::Sound::stop)));
  EXPECT_FALSE(bytesOf(":/sounds/stop.wav").isEmpty());

  app::Preferences::shared().setBool(QString::fromLatin1(app::SystemTrayService::kSoundMutedKey), true);
  QCoro::waitFor(SoundService::playStartSound());
  EXPECT_EQ(player->source(), QUrl::fromLocalFile(SoundService::assetCopyPath(SoundService::Sound::stop)));  // nothing loaded
}

}  // namespace
