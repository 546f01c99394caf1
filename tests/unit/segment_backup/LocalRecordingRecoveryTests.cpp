#include "FMP4Source.h"

#include "runner/backup/FMP4BoxStructure.h"
#include "runner/recording/LocalRecordingWriter.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using runner::FMP4BoxStructure;
using segmenttest::videoSource;

namespace {

QString write(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
  QFile file(dir.filePath(name));
  EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(bytes);
  return file.fileName();
}

QByteArray joined(int mediaSegments) {
  QByteArray bytes = videoSource().init;
  for (int i = 0; i < mediaSegments; ++i) bytes += videoSource().media[i];
  return bytes;
}

double seconds(const QString& path) {
  QProcess probe;
  probe.start("ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path});
  probe.waitForFinished(30000);
  return probe.readAllStandardOutput().trimmed().toDouble();
}

}  // namespace

// A working copy cut off anywhere counts up to its last whole fragment, and
// only after its movie header.
TEST(FMP4BoxStructure, AFileCutOffAnywhereHoldsItsWholeFragments) {
  ASSERT_GE(videoSource().media.size(), 3);
  const qint64 two = joined(2).size();
  const qint64 three = joined(3).size();
  struct Case {
    const char* name;
    QByteArray bytes;
    std::optional<qint64> whole;
  };
  const std::vector<Case> cases = {
      {"whole", joined(3), three},
      {"cut in the last mdat", joined(3).left(three - 10), two},
      {"cut in the last moof", joined(2) + videoSource().media[2].left(40), two},
      {"cut in a box header", joined(2) + videoSource().media[2].left(5), two},
      {"the movie header alone", videoSource().init, std::nullopt},
      {"fragments without a movie header", videoSource().media[0] + videoSource().media[1], std::nullopt},
      {"a moof without its mdat", joined(1) + videoSource().media[1].left(videoSource().media[1].indexOf("mdat") - 4),
       joined(1).size()},
      {"empty", QByteArray(), std::nullopt},
  };
  QTemporaryDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FMP4BoxStructure::wholeFragmentsLength(write(dir, "cut.mp4", c.bytes)), c.whole);
  }
}

// The next start makes a plain MP4 of a working copy's whole fragments, in
// the folder the app offers from, and removes the copy; a copy without a
// whole fragment holds nothing playable and goes.
TEST(LocalRecordingRecovery, ACutWorkingCopyBecomesAPlainRecordingOfItsWholeFragments) {
  const int segments = int(videoSource().media.size());
  ASSERT_GE(segments, 3);
  QTemporaryDir dir;
  const QString cut = write(dir, "screen_recording_A.mp4", joined(segments).chopped(100));
  const QString bare = write(dir, "screen_recording_B.mp4", videoSource().init);
  const QString offer = dir.filePath("offered");

  const QStringList offered = runner::LocalRecordingWriter::recoverLeftovers({cut, bare}, offer);
  ASSERT_EQ(offered.size(), 1);
  EXPECT_TRUE(offered.constFirst().startsWith(offer + "/meeting_recording_")) << offered.constFirst().toStdString();
  EXPECT_FALSE(QFile::exists(cut));
  EXPECT_FALSE(QFile::exists(bare));
  EXPECT_EQ(QDir(offer).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(offered.constFirst()).fileName()})
      << "no hidden file left behind";

  // Plain: the movie header first, and no fragment.
  QFile file(offered.constFirst());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  EXPECT_TRUE(FMP4BoxStructure::isWholeMovieFile(offered.constFirst()));
  EXPECT_LT(bytes.indexOf("moov"), bytes.indexOf("mdat"));
  EXPECT_EQ(bytes.indexOf("moof"), -1);
  const segmenttest::MediaCounts counts = segmenttest::countMedia(offered.constFirst());
  EXPECT_TRUE(counts.decodesCleanly);
  // 1 s segments: the last one, cut, is left out.
  EXPECT_NEAR(seconds(offered.constFirst()), double(segments - 1), 0.1);
}
