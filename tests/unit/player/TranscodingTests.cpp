/*
 * Converts MKV recordings to MP4, mostly fetched over HTTP from the fake service, and checks the
 * files, the reuse of outputs, the refusals and the cancelling. run() starts the service's
 * coroutine and spins the real event loop until the answer arrives, while some tests call the
 * converter directly or reach it through a MediaPlayerState. Those states use the one
 * TranscodingService::instance(), so their tests wait for it to stop being busy before they end.
 * The ffmpeg and ffprobe programs are needed to make and inspect media. The last test stands apart
 * and runs only when the transcoder module is missing.
 */
#include "PlayerTest.h"

#include "FakeService.h"
#include "features/player/TranscodingService.h"
#include "platform/transcoder/Transcoder.h"
#include "utils/PrivateCacheDirectory.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <QCoroTask>

namespace playertest {
namespace {

using app::TranscodingService;

// What ffprobe reads of a file: codec names by stream type, and the length.
struct Probe {
  QString video, audio;
  // Both numbers stay 0 and the names empty when ffprobe fails or does not know them, so a bad
  // file shows up as a failed comparison.
  double seconds = 0;
  double frameRate = 0;
};

Probe probe(const QString& path) {
  // Blocks the test for up to 20 s while the program runs; its JSON output is read in one piece
  // afterwards. With several streams of a type, the last one is kept.
  QProcess p;
  p.start("ffprobe", {"-v", "error", "-show_streams", "-show_format", "-of", "json", path});
  p.waitForFinished(20000);
  const QJsonObject root = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
  Probe out;
  for (const auto& s : root["streams"].toArray()) {
    const QJsonObject o = s.toObject();
    if (o["codec_type"] == "video") {
      out.video = o["codec_name"].toString();
      // ffprobe writes the rate as a fraction: "30/1" is 30, "30000/1001" about 29.97. A zero
      // denominator is skipped and leaves the rate at 0.
      const QStringList rate = o["r_frame_rate"].toString().split('/');
      if (rate.size() == 2 && rate[1].toDouble() > 0) out.frameRate = rate[0].toDouble() / rate[1].toDouble();
    }
    if (o["codec_type"] == "audio") out.audio = o["codec_name"].toString();
  }
  out.seconds = root["format"].toObject()["duration"].toString().toDouble();
  return out;
}

using Answer = std::optional<std::optional<QString>>;

// Parameters live in the coroutine's frame (a lambda's captures would not).
QCoro::Task<> transcodeInto(TranscodingService& service, QString url, Answer* out) {
  *out = co_await service.transcodeMkvToMp4(url);
}

// Runs a transcode to its answer on the real event loop (the worker is a thread).
std::optional<QString> run(TranscodingService& service, const QString& url, int timeoutMs = 60000) {
  // The outer optional tells whether the coroutine has finished, the inner one whether it produced
  // a path. Waiting on the outer one lets a failed conversion end the wait as well.
  Answer answer;
  transcodeInto(service, url, &answer);
  testsupport::waitUntil([&] { return answer.has_value(); }, timeoutMs);
  // Drops the outer layer: a failed conversion and a timeout both come back as nullopt.
  return answer.value_or(std::nullopt);
}

// Puts the player fixture on top of the fake service's, so a test has the HTTP service, the fake
// player factory and the virtual clock together. Conversions themselves take real time.
class TranscodingTest : public PlayerTestOn<testsupport::FakeServiceTest> {
 protected:
  void SetUp() override {
    PlayerTestOn::SetUp();
    ASSERT_TRUE(dir_.isValid());
  }
  static QString media(const QString& name) { return service().rootUrl().toString() + "/__media/" + name; }
  // Counts in the service's request log, which goes on growing until clearRequests(); a test that
  // compares counts has to clear it or remember an earlier value.
  static int mediaRequests() {
    int n = 0;
    for (const auto& r : service().requests()) n += r.toObject()["path"].toString().startsWith("/__media/") ? 1 : 0;
    return n;
  }

  // A new folder for each test, deleted with its contents at the end, so an output of one test
  // cannot be reused by another.
  QTemporaryDir dir_;
};

TEST_F(TranscodingTest, BothKindsOfMkvBecomePlayableMp4AndAreReused) {
  struct Case {
    const char* name;
    bool copied;
    const char* sourceVideo;
  };
  // An H.264 recording has its streams copied, whereas MPEG-4 video is encoded anew; both must end
  // as H.264 with AAC. The query on the first name shows that the ending is recognised in the
  // path, in front of the "?".
  const std::vector<Case> cases = {{"rec.mkv?sig=1", true, "h264"}, {"rec-mpeg4.mkv", false, "mpeg4"}};
  TranscodingService transcoding(dir_.path());
  for (const auto& c : cases) {
    service().clearRequests();
    const QString url = media(c.name);
    const auto path = run(transcoding, url);
    ASSERT_TRUE(path) << c.name;
    EXPECT_EQ(*path, transcoding.targetPathFor(QUrl(url)));
    EXPECT_EQ(transcoding.lastResult().copiedVideo, c.copied) << c.name;
    EXPECT_EQ(transcoding.lastResult().copiedAudio, c.copied) << c.name;
    const Probe p = probe(*path);
    EXPECT_EQ(p.video, "h264") << c.name;
    EXPECT_EQ(p.audio, "aac") << c.name;
    EXPECT_NEAR(p.seconds, 2.0, 0.15) << c.name;
    // The frame rate is checked where the video was encoded anew.
    if (!c.copied) {
      EXPECT_NEAR(p.frameRate, 30.0, 0.5) << c.name;
    }
    // Work goes into a .part file, and none may remain beside a finished output.
    EXPECT_TRUE(QDir(dir_.path()).entryList({"*.part"}, QDir::Files).isEmpty());

    const int fetched = mediaRequests();
    // At least one, since reading a recording may take several requests. The exact number is kept
    // to show that the second run adds none.
    EXPECT_GE(fetched, 1);
    EXPECT_EQ(run(transcoding, url), path) << "reopened: the output is reused";
    EXPECT_EQ(mediaRequests(), fetched) << "without fetching the recording again";
  }
}

TEST_F(TranscodingTest, SameFileNameUnderTwoUrlsGivesTwoOutputs) {
  TranscodingService transcoding(dir_.path());
  const auto a = run(transcoding, media("meeting.mkv?team=1"));
  const auto b = run(transcoding, media("meeting.mkv?team=2"));
  ASSERT_TRUE(a && b);
  // The query takes part in the output's name. If the file name alone counted, the second team
  // would be given the first team's meeting.
  EXPECT_NE(*a, *b);
  EXPECT_TRUE(QFileInfo(*a).isFile() && QFileInfo(*b).isFile());
}

TEST_F(TranscodingTest, NonMkvPassesThroughAndFailuresLeaveNothingReusable) {
  TranscodingService transcoding(dir_.path());
  // The path ends in .mp4 and ".mkv" appears only in the query, so the URL comes back unchanged
  // without a conversion.
  EXPECT_EQ(run(transcoding, "http://127.0.0.1:9/a.mp4?x=.mkv"), "http://127.0.0.1:9/a.mp4?x=.mkv");

  // A run killed half-way left its part file behind: it is never taken for an output.
  const QString url = media("killed.mkv");
  // The target path follows from the URL alone and can be worked out before a conversion runs,
  // which lets the test place the leftover exactly beside it.
  const QString target = transcoding.targetPathFor(QUrl(url));
  {
    QFile stale(target + ".part");
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("half an mp4");
  }
  EXPECT_FALSE(QFileInfo::exists(target));

  // The service drops the connection: the run fails and leaves no target.
  service().scriptFault({.method = "GET", .pathPrefix = "/__media/", .drop = true});
  // The fault applies to GET requests under this prefix until clearFaults(), which is why it is
  // lifted before the last run.
  EXPECT_FALSE(run(transcoding, url));
  EXPECT_FALSE(QFileInfo::exists(target));
  service().clearFaults();
  // 404: no output either.
  const QString missing = service().rootUrl().toString() + "/__nowhere/killed.mkv";
  EXPECT_FALSE(run(transcoding, missing));
  EXPECT_FALSE(QFileInfo::exists(transcoding.targetPathFor(QUrl(missing))));

  // The same URL works after its failure: neither the failed run nor the leftover part file stands
  // in the way, and the part file is gone afterwards.
  const auto fresh = run(transcoding, url);
  ASSERT_TRUE(fresh);
  EXPECT_EQ(probe(*fresh).video, "h264");
  EXPECT_FALSE(QFileInfo::exists(target + ".part"));
}

TEST_F(TranscodingTest, OneConversionAtATime) {
  TranscodingService transcoding(dir_.path());
  // Holds back the first recording for half a second, so that its conversion is still in flight
  // when the two other requests are made.
  service().scriptFault({.method = "GET", .pathPrefix = "/__media/", .delayMs = 500});
  Answer first, same, other;
  transcodeInto(transcoding, media("one.mkv"), &first);
  transcodeInto(transcoding, media("one.mkv"), &same);
  transcodeInto(transcoding, media("two.mkv"), &other);
  // A QCoro task runs as soon as it is called, up to its first suspension. The refusal is
  // therefore in place here although the event loop has not run since; the inner optional is
  // empty.
  ASSERT_TRUE(other.has_value()) << "refused at once";
  EXPECT_FALSE(*other);
  // Waits for both answers to arrive; whether they hold a path is checked afterwards.
  ASSERT_TRUE(testsupport::waitUntil([&] { return first && same; }, 60000));
  EXPECT_TRUE(*first);
  EXPECT_EQ(*first, *same) << "a request for the URL in flight joins it";
}

TEST_F(TranscodingTest, ConverterStopsAtItsOutputCapAndOnAStalledInput) {
  struct Case {
    const char* name;
    QString query;
    qint64 maxOutputBytes;
    int readTimeoutMs;
    const char* error;
  };
  // Each row makes one limit strict and leaves the other wide: 20000 bytes with 30 s to read, then
  // 300 ms to read with room for 1 GiB. Only the intended limit can end the run.
  const std::vector<Case> cases = {
      {"output cap", "", 20000, 30000, "too large"},
      {"stalled input", "?delay_ms=3000", qint64(1) << 30, 300, ""},
  };
  for (const auto& c : cases) {
    transcoder::TranscodeRequest request;
    request.input = media("capped-mpeg4.mkv") + c.query;
    request.output = dir_.filePath("capped.mp4");
    request.maxOutputBytes = c.maxOutputBytes;
    request.readTimeoutMs = c.readTimeoutMs;
    std::atomic<bool> cancel{false};
    QElapsedTimer took;
    took.start();
    // A direct call that blocks until the converter returns. The cancel flag stays false, so the
    // stop comes from the converter's own limits.
    const auto result = transcoder::transcode(request, cancel);
    EXPECT_FALSE(result.ok) << c.name;
    EXPECT_TRUE(result.error.contains(c.error)) << c.name << ": " << result.error.toStdString();
    // Shorter than the 3000 ms for which the service holds the input back, so the stalled run must
    // have ended by its timeout and not by the data arriving.
    EXPECT_LT(took.elapsed(), 2500) << c.name;
  }
}

TEST_F(TranscodingTest, OutputsLiveInAPrivateCacheFolder) {
  QString error;
  const auto folder = app::privateCacheDirectory("transcoded", &error);
  ASSERT_TRUE(folder) << error.toStdString();
  // The fixture has switched QStandardPaths to test mode, so this is a test location and not the
  // user's real cache.
  EXPECT_TRUE(folder->startsWith(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)));
  const auto perms = QFileInfo(*folder).permissions();
  EXPECT_TRUE(perms & QFile::ExeOwner);
  // The mask covers three permissions, and a single one of them being set fails the check.
  EXPECT_FALSE(perms & (QFile::ReadOther | QFile::ReadGroup | QFile::ExeOther));
  // The shared instance writes to this same folder, so the permissions checked above hold for its
  // outputs.
  EXPECT_TRUE(TranscodingService::instance().targetPathFor(QUrl("http://h/a.mkv")).startsWith(*folder));

  // A symbolic link in its place is refused.
  const QString base = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
  // Clears a link left by an interrupted run; QFile::link() fails if the name is taken.
  QFile::remove(base + "/linked");
  ASSERT_TRUE(QFile::link(dir_.path(), base + "/linked"));
  EXPECT_FALSE(app::privateCacheDirectory("linked", &error));
  // Removes the link itself and leaves the folder it points to alone.
  QFile::remove(base + "/linked");
}

TEST_F(TranscodingTest, PlayerDisposedDuringATranscodeDropsTheAnswer) {
  auto state = std::make_unique<app::MediaPlayerState>(params(media("dropped.mkv")));
  EXPECT_TRUE(state->isLoading());
  // The state goes while its conversion may still be running; nobody is left to receive the
  // answer.
  state.reset();
  // Waiting matters beyond this test, since the shared instance takes one conversion at a time and
  // would refuse the next test's URL.
  ASSERT_TRUE(testsupport::waitUntil([] { return !TranscodingService::instance().isBusy(); }, 60000));
  drain();
  // A late answer acting on the disposed state would have asked the factory for a controller.
  EXPECT_TRUE(factory.controllers.empty());
}

// A small MKV made by the ffmpeg program at `path`.
bool makeMkv(const QString& path) {
  QProcess p;
  // Ten small frames, one second long, keep this quick; "-y" replaces a file from an earlier run
  // without asking.
  p.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=160x90:rate=10:duration=1", "-c:v",
                     "libx264", "-preset", "ultrafast", path});
  // A program that is not installed makes waitForFinished() return false, so that case reports
  // failure too.
  return p.waitForFinished(30000) && p.exitCode() == 0 && QFileInfo(path).size() > 0;
}

TEST_F(TranscodingTest, ConversionOpensOnlyHttpMediaAndTheProgramsOwnFiles) {
  const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
  ASSERT_TRUE(QDir().mkpath(cache));
  const QString own = cache + "/own-recording.mkv";
  const QString foreign = dir_.filePath("foreign.mkv");  // a folder of nobody's choosing here
  ASSERT_TRUE(makeMkv(own) && makeMkv(foreign)) << "ffmpeg makes the inputs";
  struct Case {
    const char* name;
    QUrl url;
    std::optional<QString> protocols;
  };
  // Web media gets the network protocols and no file access. A local file gets "file" alone, and
  // only if it exists inside the cache folder; other schemes, nested protocols and files elsewhere
  // get nothing and are refused.
  const std::vector<Case> cases{
      {"https media", QUrl("https://cdn.test/a.mkv"), "http,https,tcp,tls"},
      {"http media", QUrl(media("a.mkv")), "http,https,tcp,tls"},
      {"another scheme", QUrl("ftp://127.0.0.1/a.mkv"), std::nullopt},
      {"a nested protocol", QUrl("concat:/etc/passwd|/etc/hosts.mkv"), std::nullopt},
      {"a file of the program's own", QUrl::fromLocalFile(own), "file"},
      {"any other file", QUrl::fromLocalFile(foreign), std::nullopt},
      {"no such file", QUrl::fromLocalFile(cache + "/missing.mkv"), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TranscodingService::protocolsFor(c.url), c.protocols);
  }
  TranscodingService transcoding(dir_.filePath("out"));
  EXPECT_FALSE(run(transcoding, QUrl::fromLocalFile(foreign).toString())) << "a file the program did not make is refused";
  EXPECT_TRUE(QDir(dir_.filePath("out")).entryList({"*.mp4"}, QDir::Files).isEmpty());
  EXPECT_TRUE(run(transcoding, QUrl::fromLocalFile(own).toString())) << "its own recording converts";

  // The converter itself opens nothing its whitelist leaves out.
  transcoder::TranscodeRequest request;
  request.input = own;
  request.output = dir_.filePath("direct.mp4");
  // The input is a local file and "file" is not in this list, so opening it must fail even though
  // the service would have accepted it.
  request.protocolWhitelist = "http,https,tcp,tls";
  std::atomic<bool> cancel{false};
  const auto refused = transcoder::transcode(request, cancel);
  EXPECT_FALSE(refused.ok);
  EXPECT_TRUE(refused.error.startsWith("open input")) << refused.error.toStdString();
  // This file lies in the cache folder and not in dir_, so it is not cleaned up with the test.
  QFile::remove(own);
}

TEST_F(TranscodingTest, AConversionNobodyWaitsForIsCancelled) {
  // The recording's first byte is held back far longer than the test waits.
  service().scriptFault({.method = "GET", .pathPrefix = "/__media/", .delayMs = 25000});
  struct Case {
    const char* name;
    bool disposeInsteadOfHandingAController;
  };
  for (const Case& c : std::vector<Case>{{"the owner's controller arrives", false}, {"the view goes", true}}) {
    SCOPED_TRACE(c.name);
    // Each case has its own recording name, so the second does not meet the output or the
    // conversion of the first.
    auto state = std::make_unique<app::MediaPlayerState>(params(media(c.disposeInsteadOfHandingAController ? "gone.mkv" : "handed.mkv")));
    // The conversion starts in the state's constructor, before the event loop runs again.
    ASSERT_TRUE(TranscodingService::instance().isBusy());
    FakeVideoController owners(QUrl("http://h/v.mkv"));
    owners.finishInit();
    if (c.disposeInsteadOfHandingAController) {
      state.reset();
    } else {
      // Copies the current parameters and changes the controller alone, so nothing else can be the
      // reason for the cancelling.
      auto p = state->params();
      p.controller = &owners;
      state->setParams(p);
    }
    // 10 s is well below the 25 s for which the service holds the data back, so the run can end in
    // time only by being cancelled.
    EXPECT_TRUE(testsupport::waitUntil([] { return !TranscodingService::instance().isBusy(); }, 10000))
        << "the run stops once nobody waits for it";
    drain();
    if (state) {
      EXPECT_FALSE(state->hasError()) << "no \"Failed to transcode MKV file\" for media the owner plays";
      EXPECT_EQ(state->videoController(), &owners);
      EXPECT_FALSE(state->isLoading());
      // The state refers to `owners`, which was declared later and would be destroyed first;
      // resetting here keeps that order right.
      state.reset();
    }
  }
  service().clearFaults();
}

TEST_F(TranscodingTest, MkvWithTheOwnersControllerPlaysWithoutAConversion) {
  // Declared before the state, so it outlives the state that points to it.
  FakeVideoController owners(QUrl("http://h/v.mkv"));
  owners.finishInit();
  auto p = params(media("owned.mkv"));
  p.controller = &owners;
  app::MediaPlayerState state(p);
  EXPECT_EQ(state.videoController(), &owners);
  EXPECT_FALSE(TranscodingService::instance().isBusy()) << "its output would go unused";
  EXPECT_FALSE(state.isLoading());
  EXPECT_FALSE(state.hasError());
  // The owner's controller is used as it is, and the factory is not asked for another.
  EXPECT_TRUE(factory.controllers.empty());
}

}  // namespace
}  // namespace playertest

namespace playertest {
namespace {

// Run on its own with VANTREL_TRANSCODER_LIBRARY naming a missing file (see
// CMakeLists.txt): without the module an MKV fails to convert, and says why.
TEST(TranscoderMissing, MkvFailsWithTheReason) {
  const QString module = qEnvironmentVariable("VANTREL_TRANSCODER_LIBRARY");
  // In an ordinary run the variable is unset or names a real module, and the test is skipped.
  if (module.isEmpty() || QFileInfo::exists(module)) GTEST_SKIP() << "runs with the module pointed at a missing file";
  QString error;
  EXPECT_FALSE(transcoder::loadTranscoderModule(&error));
  EXPECT_TRUE(error.contains("not found")) << error.toStdString();
  QTemporaryDir dir;
  TranscodingService transcoding(dir.path());
  // Lets records of every level through, so the error is not filtered out before it reaches the
  // sink.
  app::Logger::setRootLevel(app::Logger::Level::all);
  QStringList logged;
  const int sink = app::Logger::addSink([&](const app::Logger::Record& r) {
    if (r.error) logged << *r.error;
  });
  // The answer is just an empty path, so the reason has to be looked for in the log.
  EXPECT_FALSE(run(transcoding, "http://127.0.0.1:9/a.mkv", 10000));
  // The sink writes to the local `logged` and must be gone before that list is.
  app::Logger::removeSink(sink);
  EXPECT_TRUE(logged.join('\n').contains("transcoder not found")) << logged.join('\n').toStdString();
  EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}

}  // namespace
}  // namespace playertest
