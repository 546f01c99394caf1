// A program that opens real players round after round (three video
// controllers and one audio player a round), drives them with a user's
// commands at random (pause, play, seeks, past the end too, speed), closes
// them at a random moment, some retired first, and then ends as the test
// programs end (main returns) or as the app does (its event loop ends): the
// exit tests run it and judge its exit. With "stuck", the first player
// given a source never comes back from that call: its thread keeps using the
// back end's process-wide state, as a back end stuck in a loop of its own
// would.
//   many_players <video url> <audio url> <rounds> <seed> [return|loop] [stuck]
// Prints one line a round and one at the end of main; exits 0.
#include "features/player/QtAudioPlayer.h"
#include "features/player/QtPlayerHost.h"
#include "features/player/QtVideoController.h"
#include "utils/Logger.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

void turnFor(int ms) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// What a back end keeps for the process (its device list, its sound server
// context): its exit-time destructor takes it down while a stuck call of
// its own may still use it.
struct BackEndState {
  std::atomic<int*> calls{new int(0)};
  ~BackEndState() {
    delete calls.exchange(nullptr);
    QThread::msleep(50);  // a library's teardown takes its time
  }
};
BackEndState backEnd;

void stickOnePlayer() {
  static std::atomic<bool> taken{false};
  app::QtPlayerHost::setCommandHook([](const app::PlayerHost::Command& command) {
    if (command.kind != app::PlayerHost::Command::source || taken.exchange(true)) return;
    std::printf("a player's thread is stuck\n");
    std::fflush(stdout);
    for (;;) {
      ++*backEnd.calls.load();
      QThread::msleep(1);
    }
  });
}

// What main's own scope does last (the app saves its state there): it must
// still happen with a player stuck.
struct SavedAtTheEnd {
  ~SavedAtTheEnd() {
    std::printf("saved at the end of main\n");
    std::fflush(stdout);
  }
};

void stress(const QUrl& video, const QUrl& audio, int rounds, quint32 seed) {
  QRandomGenerator random(seed);
  for (int round = 0; round < rounds; ++round) {
    std::vector<std::unique_ptr<app::QtVideoController>> videos;
    for (int i = 0; i < 3; ++i) {
      auto c = std::make_unique<app::QtVideoController>(video);
      c->initialize([c = c.get()](std::optional<QString> error) {
        if (!error) c->play();
      });
      videos.push_back(std::move(c));
    }
    auto sound = std::make_unique<app::QtAudioPlayer>();
    sound->setUrl(audio, [s = sound.get()](std::optional<QString> error) {
      if (!error) s->play();
    });
    const int lifeMs = 300 + int(random.bounded(1500));
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < lifeMs) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      if (random.bounded(20) != 0) continue;
      app::QtVideoController& c = *videos[random.bounded(int(videos.size()))];
      switch (random.bounded(5)) {
        case 0: c.pause(); break;
        case 1: c.play(); break;
        case 2: c.seekTo(random.bounded(10000)); break;
        case 3: c.setSpeed(1.5); break;
        case 4:
          c.seekTo(9900);
          c.play();
          break;
      }
      sound->seek(random.bounded(3000));
    }
    if (random.bounded(2)) videos.front()->retire();
    videos.clear();
    sound.reset();
    std::printf("round %d: %d still going\n", round, app::PlayerRetirement::count());
    std::fflush(stdout);
  }
  turnFor(1000);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const SavedAtTheEnd saved;
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s <video url> <audio url> <rounds> <seed> [return|loop]\n", argv[0]);
    return 64;
  }
  const QUrl video(QString::fromLocal8Bit(argv[1]));
  const QUrl audio(QString::fromLocal8Bit(argv[2]));
  const int rounds = std::atoi(argv[3]);
  const auto seed = quint32(std::strtoul(argv[4], nullptr, 10));
  app::Logger::attachConsole();
  if (argc > 6 && std::string_view(argv[6]) == "stuck") stickOnePlayer();
  if (argc > 5 && std::string_view(argv[5]) == "loop") {
    QTimer::singleShot(0, [&] {
      stress(video, audio, rounds, seed);
      QCoreApplication::quit();
    });
    app.exec();
  } else {
    stress(video, audio, rounds, seed);
  }
  std::printf("end of main: %d still going\n", app::PlayerRetirement::count());
  std::fflush(stdout);
  return 0;
}
