// The start and stop beeps: one player at a fiftieth of full volume, the
// asset copied out for it, and the tray's mute read at every call.
#include "LibraryTestKit.h"
#include "TestWait.h"

#include "features/desktop_integration/SoundService.h"
#include "features/desktop_integration/SystemTray.h"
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

// A tray over a store of its own, as start-up gives the holders one.
struct OwnTray {
  // The store comes from the in-memory factory, so no test reads or changes the preferences of the
  // machine it runs on.
  OwnTray() : store(app::Preferences::inMemory()), service(makeTray(*store)) {}
  static std::unique_ptr<app::SystemTray> makeTray(app::Preferences& preferences) {
    app::SystemTray::Dependencies dependencies;
    dependencies.preferences = &preferences;
    return std::make_unique<app::SystemTray>(std::move(dependencies));
  }
  // Writes the key straight into the store after the service was built, so the mute has to be
  // picked up from the preferences.
  void mute(bool muted) { store->setBool(QString::fromLatin1(app::SystemTrayService::kSoundMutedKey), muted); }

  // Declared before the service: makeTray dereferences it, and the tray that keeps its address is
  // destroyed first.
  std::unique_ptr<app::Preferences> store;
  app::SystemTrayService service;
};

// A path that cannot be opened gives the same empty array as an empty file, so one emptiness check
// covers both.
QByteArray bytesOf(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(SoundService, MutedByTheTrayPreferenceAtEachCall) {
  OwnTray tray;
  QStringList heard;
  SoundService::setPlayer([&](SoundService::Sound s) { heard << (s == SoundService::Sound::start ? "start" : "stop"); });
  QCoro::waitFor(SoundService::playStartSound(tray.service));
  tray.mute(true);
  QCoro::waitFor(SoundService::playStartSound(tray.service));
  QCoro::waitFor(SoundService::playStopSound(tray.service));
  tray.mute(false);
  QCoro::waitFor(SoundService::playStopSound(tray.service));
  // The player is set statically and refers to the local list, so it is taken out before that list
  // goes away and before the next test looks at the real player.
  SoundService::setPlayer({});
  // Four calls were made and the two in the middle were muted, which leaves the first start and
  // the last stop.
  EXPECT_EQ(heard, (QStringList{"start", "stop"}));
}

TEST(SoundService, OnePlayerAtLowVolumeLoadsACopyOfEachAsset) {
  if (QMediaDevices::defaultAudioOutput().isNull()) GTEST_SKIP() << "no audio output in this environment";
  OwnTray tray;
  QCoro::waitFor(SoundService::playStartSound(tray.service));
  QSoundEffect* player = app::QtSounds::captureSoundPlayer();
  ASSERT_NE(player, nullptr);
  EXPECT_FLOAT_EQ(player->volume(), 0.02f);
  EXPECT_EQ(player->source(), QUrl::fromLocalFile(SoundService::assetCopyPath(SoundService::Sound::start)));
  EXPECT_EQ(bytesOf(SoundService::assetCopyPath(SoundService::Sound::start)), bytesOf(":/sounds/start.wav"));
  QCoro::waitFor(SoundService::playStopSound(tray.service));
  EXPECT_EQ(app::QtSounds::captureSoundPlayer(), player);  // the stop sound cuts the start sound off
  EXPECT_EQ(player->source(), QUrl::fromLocalFile(SoundService::assetCopyPath(SoundService::Sound::stop)));
  EXPECT_FALSE(bytesOf(":/sounds/stop.wav").isEmpty());

  // The last source was the stop asset, so a start sound that slipped past the mute would show
  // here as a changed source.
  tray.mute(true);
  QCoro::waitFor(SoundService::playStartSound(tray.service));
  EXPECT_EQ(player->source(), QUrl::fromLocalFile(SoundService::assetCopyPath(SoundService::Sound::stop)));  // nothing loaded
}

}  // namespace
