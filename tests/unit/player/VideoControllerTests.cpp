// The Qt video controller on a scripted player: the player's reports come
// when the test sends them, so what the controller shows between a command
// and the player's answer is seen, and stale reports meet it.
#include "PlayerTest.h"
#include "features/player/PlayerHost.h"
#include "features/player/QtVideoController.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using playertest::PlayerTest;
using Report = app::PlayerHost::Report;
using Command = app::PlayerHost::Command;

// Carries nothing out: it keeps the commands, and the test reports for it.
class ScriptedHost : public app::PlayerHost {
 public:
  std::vector<Command> commands;
  quint64 serial = 0;

  // A report made after the first `handled` commands were carried out.
  void reply(quint64 handled, QMediaPlayer::PlaybackState state, qint64 positionMs,
             QMediaPlayer::MediaStatus status = QMediaPlayer::BufferedMedia, bool statusChange = false) {
    Report r;
    r.status = status;
    r.state = state;
    r.positionMs = positionMs;
    r.durationMs = 10000;
    r.hasVideo = true;
    r.handled = handled;
    r.serial = ++serial;
    deliver(r, statusChange);
  }
  std::vector<Command::Kind> kinds() const {
    std::vector<Command::Kind> out;
    for (const auto& c : commands) out.push_back(c.kind);
    return out;
  }

 protected:
  void carryOut(quint64, Command command) override { commands.push_back(std::move(command)); }
};

class VideoControllerTest : public PlayerTest {
 protected:
  // Loaded and playing at 1200 ms: commands 1 (the source) and 2 (play) carried out.
  void startPlaying() {
    controller.initialize([this](std::optional<QString> error) { loadError = error; });
    host->reply(1, QMediaPlayer::StoppedState, 0, QMediaPlayer::LoadedMedia, true);
    ASSERT_TRUE(controller.value().initialized);
    controller.play();
    host->reply(2, QMediaPlayer::PlayingState, 1200);
    ASSERT_TRUE(controller.value().playing);
    ASSERT_EQ(controller.value().positionMs, 1200);
  }

  ScriptedHost* host = new ScriptedHost;
  app::QtVideoController controller{QUrl("http://h/a.mp4"), std::unique_ptr<app::PlayerHost>(host)};
  std::optional<QString> loadError;
};

// Play, pause and seeks answer at once with what was asked; reports made
// before the player carried a command out do not undo it, and the player's
// own word counts again once it has.
TEST_F(VideoControllerTest, ThePlayButtonAndThePositionAnswerAtOnceAndStaleReportsDoNotUndoThem) {
  startPlaying();
  controller.pause();  // command 3
  EXPECT_FALSE(controller.value().playing) << "the button answers before the player does";
  EXPECT_EQ(controller.value().positionMs, 1200);
  host->reply(2, QMediaPlayer::PlayingState, 1300);
  EXPECT_FALSE(controller.value().playing) << "a report from before the pause";
  EXPECT_EQ(controller.value().positionMs, 1200) << "the position stays where the user paused";
  host->reply(3, QMediaPlayer::PausedState, 1310);
  EXPECT_FALSE(controller.value().playing);
  EXPECT_EQ(controller.value().positionMs, 1310) << "the player's own position once it paused";

  controller.seekTo(4000);  // command 4
  EXPECT_EQ(controller.value().positionMs, 4000) << "the seek answers at once";
  host->reply(3, QMediaPlayer::PausedState, 1310);
  EXPECT_EQ(controller.value().positionMs, 4000) << "a report from before the seek";
  host->reply(4, QMediaPlayer::PausedState, 4000);
  EXPECT_EQ(controller.value().positionMs, 4000);
  EXPECT_EQ(host->kinds(), (std::vector<Command::Kind>{Command::source, Command::play, Command::pause, Command::position}));
}

// A pause the player has not carried out yet, then a play or the clip's end.
TEST_F(VideoControllerTest, APauseNotYetCarriedOutMeetsAPlayOrTheClipsEnd) {
  struct Case {
    const char* name;
    bool playAgain;  // the user presses Play again before the player paused
    bool clipEnds;   // the player reaches the end before it paused
    bool playing;
    bool completed;
  };
  const std::vector<Case> cases{
      {"a play in between", true, false, true, false},
      {"the clip's end in between", false, true, false, true},
      {"a play and then the clip's end", true, true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto* scripted = new ScriptedHost;
    app::QtVideoController v(QUrl("http://h/a.mp4"), std::unique_ptr<app::PlayerHost>(scripted));
    v.initialize([](std::optional<QString>) {});
    scripted->reply(1, QMediaPlayer::StoppedState, 0, QMediaPlayer::LoadedMedia, true);
    v.play();
    scripted->reply(2, QMediaPlayer::PlayingState, 9800);
    v.pause();  // command 3
    if (c.playAgain) v.play();  // command 4
    EXPECT_EQ(v.value().playing, c.playAgain) << "the button shows the last press";
    if (c.clipEnds) {
      // Made before the pause was carried out.
      scripted->reply(2, QMediaPlayer::StoppedState, 10000, QMediaPlayer::EndOfMedia, true);
    } else {
      scripted->reply(3, QMediaPlayer::PausedState, 9810);
      scripted->reply(4, QMediaPlayer::PlayingState, 9820);
    }
    drain();
    if (c.clipEnds && c.playAgain) {
      // The end came first: the play is carried out on the media opened afresh.
      const auto kinds = scripted->kinds();
      ASSERT_EQ(kinds.size(), 6u);
      EXPECT_EQ(kinds[4], Command::source);
      EXPECT_TRUE(scripted->commands[4].url.isEmpty());
      EXPECT_EQ(kinds[5], Command::source);
      EXPECT_EQ(scripted->commands[5].url, QUrl("http://h/a.mp4"));
      scripted->reply(6, QMediaPlayer::StoppedState, 0, QMediaPlayer::LoadedMedia, true);
      drain();
      EXPECT_EQ(scripted->kinds().back(), Command::play) << "playing again once reloaded";
    }
    EXPECT_EQ(v.value().playing, c.playing);
    EXPECT_EQ(v.value().completed, c.completed);
    if (c.completed) EXPECT_EQ(v.value().positionMs, 10000);
  }
}

// A seek asked just before the player's end was known is not lost to it:
// the media opens afresh at the asked position, and plays as asked.
TEST_F(VideoControllerTest, ASeekAskedBeforeTheEndWasKnownIsCarriedOutOnTheReloadedMedia) {
  startPlaying();
  controller.seekTo(500);  // command 3
  host->reply(2, QMediaPlayer::StoppedState, 10000, QMediaPlayer::EndOfMedia, true);
  EXPECT_FALSE(controller.value().completed);
  EXPECT_EQ(controller.value().positionMs, 500);
  EXPECT_TRUE(controller.value().playing);
  host->reply(5, QMediaPlayer::StoppedState, 0, QMediaPlayer::LoadedMedia, true);
  drain();
  const auto& commands = host->commands;
  ASSERT_EQ(commands.size(), 7u);
  EXPECT_EQ(commands[5].kind, Command::position);
  EXPECT_EQ(commands[5].ms, 500);
  EXPECT_EQ(commands[6].kind, Command::play);
  EXPECT_EQ(controller.value().positionMs, 500);
  EXPECT_TRUE(controller.value().playing);
}

}  // namespace
