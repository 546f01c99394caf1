/*
 * Feeds recorded segments to an UploadPartBuffer and checks which numbered parts reach a fake
 * upload delegate, under a clock that moves only when a test advances it. Rig wires the buffer to
 * its delegate, notification center, owner callbacks and backup, and writes down what each of them
 * was told. A typical run adds segments, opens the upload before, between or after them, then
 * drives finish() until it calls back. The parts must join to the exact input, and completing the
 * upload and finalizing the backup may happen only when nothing is lost.
 */
#include "FakeChunkUploadDelegate.h"
#include "LogCapture.h"
#include "TestWait.h"

#include "runner/recording/UploadPartBuffer.h"
#include "runner/upload/UploadNotificationCenter.h"
#include "timing/VirtualClock.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace {

using runner::UploadPartBuffer;
// The size tables below hold only while this is 5 MiB: 12 MiB must give two full parts and
// 2'097'152 bytes over.
constexpr std::int64_t kPart = UploadPartBuffer::kFixedPartSize;
constexpr std::int64_t kMiB = 1024 * 1024;

// Draws one word for each four bytes, then one draw for each byte left over: 7 bytes take one word
// and three single draws. The two loops together write every byte of the uninitialized array, and
// the same seed gives the same data again.
QByteArray bytes(std::int64_t size, std::mt19937& random) {
  QByteArray data(qsizetype(size), Qt::Uninitialized);
  qsizetype i = 0;
  for (; i + 4 <= data.size(); i += 4) {
    const std::uint32_t word = random();
    std::memcpy(data.data() + i, &word, 4);
  }
  for (; i < data.size(); ++i) data[i] = char(random());
  return data;
}

UploadPartBuffer::Config videoConfig() {
  UploadPartBuffer::Config c;
  c.writer = UploadPartBuffer::Writer::video;
  c.teamId = "team-7";
  c.folderId = "folder-3";
  c.fileName = "Standup.mp4";
  c.contentType = "video/mp4";
  c.localFilePath = "/tmp/rec/Standup_chunk_backup.mp4";
  // The bound that the overflow test reaches with 150 MiB; the audio test clears it.
  c.maxByteBufferSize = UploadPartBuffer::kMaxVideoByteBufferSize;
  return c;
}

runner::InitializeUploadResult opened() { return runner::InitializeUploadResponse{"file-42"}; }

// One recording's part buffer with its collaborators.
struct Rig {
  // The buffer works with the clock and the center, so both are declared before it and are still
  // alive when it goes.
  timing::VirtualClock clock;
  runner::UploadNotificationCenter center;
  std::shared_ptr<FakeChunkUploadDelegate> delegate = std::make_shared<FakeChunkUploadDelegate>();
  std::unique_ptr<UploadPartBuffer> buffer;
  std::vector<QVariantMap> entryUpdates;
  std::vector<int> ownerParts;
  std::vector<QString> ownerFailures;
  int backupFinalized = 0;
  std::vector<QString> backupFileIds;
  // Index handed to the next segment, counted from 0 without gaps.
  std::int64_t segments = 0;

  explicit Rig(UploadPartBuffer::Config config = videoConfig()) {
    // Installed before the buffer is built, so that no timing of the buffer starts on another
    // clock.
    timing::Clock::setCurrent(&clock);
    buffer = std::make_unique<UploadPartBuffer>(std::move(config), center);
    buffer->setUploadDelegate(delegate);
    buffer->setOwnerCallbacks({[this](int part) { ownerParts.push_back(part); },
                               [this](const runner::UploadFailure& f) { ownerFailures.push_back(f.description); }});
    buffer->setSegmentBackup({QString("backup-1"), [this](const QString& id) { backupFileIds.push_back(id); },
                              [this] { ++backupFinalized; }});
    // This connection has no receiver object that could end it. It lasts as long as the center,
    // which is a member of the same Rig as the captured list.
    QObject::connect(&center, &runner::UploadNotificationCenter::posted, [this](const QString& name, const QVariantMap& info) {
      if (name == runner::kMacRecordingEntryUpdate) entryUpdates.push_back(info);
    });
  }
  ~Rig() {
    // The buffer goes first, while the virtual clock is still the current one.
    buffer.reset();
    timing::Clock::setCurrent(nullptr);
  }

  UploadPartBuffer::Intake add(const QByteArray& segment) { return buffer->appendSegment(segment, segments++); }

  // Runs finish() to its end, answering parts as they come and ticking the
  // in-flight poll.
  std::optional<std::optional<runner::UploadFailure>> finish() {
    // The outer optional tells whether finish() has called back at all, the inner one carries the
    // failure. An engaged outer with an empty inner is therefore a success.
    std::optional<std::optional<runner::UploadFailure>> result;
    buffer->finish([&](const std::optional<runner::UploadFailure>& failure) { result = failure; });
    // Twenty rounds of 500 ms give finish() ten virtual seconds. If it has not called back by
    // then, the caller gets an empty outer optional instead of a test that hangs.
    for (int i = 0; i < 20 && !result; ++i) {
      testsupport::drainEvents();
      while (!delegate->pendingParts.empty()) delegate->completePart(delegate->pendingParts.begin()->first);
      testsupport::drainEvents();
      clock.advance(std::chrono::milliseconds(500));
    }
    // The callback may have left queued work behind, which the caller's checks should already see.
    testsupport::drainEvents();
    return result;
  }
};

// The parts as the service would join them, checked against the rules
// every upload must keep.
void expectPartsCarry(const FakeChunkUploadDelegate& delegate, const QByteArray& stream) {
  // Relies on the delegate listing parts in the order they were sent. Only the last one may be
  // shorter than kPart, and an empty stream must come with no part at all, because an empty part
  // fails the size check.
  QByteArray joined;
  for (size_t i = 0; i < delegate.parts.size(); ++i) {
    const auto& [number, data] = delegate.parts[i];
    EXPECT_EQ(number, int(i) + 1) << "numbers run 1..n in order, none reused";
    if (i + 1 < delegate.parts.size()) {
      EXPECT_EQ(data.size(), kPart) << "part " << number;
    }
    EXPECT_GT(data.size(), 0) << "part " << number;
    joined += data;
  }
  // Compared as a bool so that a mismatch prints two sizes and not megabytes of binary data.
  EXPECT_TRUE(joined == stream) << "joined " << joined.size() << " of " << stream.size() << " bytes";
}

TEST(UploadPartBuffer, PartsRebuildTheStreamWhateverTheSegmentsAndTiming) {
  QTemporaryDir folder;
  struct Mode {
    const char* name;
    std::optional<QString> partFolder;
    bool partsInFiles;
  };
  // The third folder lies under a directory that was not created, so no file can be opened there.
  // The parts must then still arrive, from memory, which is why its partsInFiles is false.
  const std::vector<Mode> modes = {
      {"parts in memory", std::nullopt, false},
      {"parts filled in files", folder.path(), true},
      {"a part folder that refuses files", folder.filePath("missing/folder"), false},
  };
  for (const Mode& mode : modes) {
  SCOPED_TRACE(mode.name);
  for (unsigned seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    Rig rig;
    rig.delegate->partFolder = mode.partFolder;
    QByteArray stream;
    // Between 0 and 11 segments. With 3 of them openAfter lies in 0 to 4, and 4 is the value the
    // loop does not reach, so that upload is not opened by the test.
    const int segmentCount = int(random() % 12);
    // When the upload opens: before the first segment, after some, or never
    // (it opens at finish's end, if at all).
    const int openAfter = int(random() % (segmentCount + 2));
    rig.delegate->initAnswer = opened();
    // Runs one step past the last segment, so that the opening can also come after all the data.
    for (int i = 0; i <= segmentCount; ++i) {
      if (i == openAfter) rig.buffer->initializeMultipartUpload();
      if (i == segmentCount) break;
      // About a quarter of the segments may reach almost 8 MiB, enough to fill a part by
      // themselves; the others stay below 1 MiB. A size of 0 is possible too.
      const std::int64_t size = random() % 4 == 0 ? std::int64_t(random() % (8 * kMiB)) : std::int64_t(random() % kMiB);
      const QByteArray segment = bytes(size, random);
      stream += segment;
      rig.add(segment);
      // Some answers come back at once, others later, in any order.
      while (!rig.delegate->pendingParts.empty() && random() % 2) {
        auto it = rig.delegate->pendingParts.begin();
        // Picks any waiting part, not the oldest, so that answers come back out of order.
        std::advance(it, random() % rig.delegate->pendingParts.size());
        rig.delegate->completePart(it->first);
      }
      testsupport::drainEvents(2);
    }
    const bool everOpened = openAfter <= segmentCount;
    const auto result = rig.finish();
    ASSERT_TRUE(result.has_value());
    expectPartsCarry(*rig.delegate, stream);
    EXPECT_TRUE(rig.buffer->inFlightUploads().empty());
    EXPECT_EQ(rig.buffer->bufferedBytes(), 0);
    // Holds for each run, also when the test itself did not open the upload.
    EXPECT_EQ(rig.delegate->finalizeCalls, 1);
    EXPECT_EQ(rig.buffer->totalBytesUploaded(), stream.size());
    // Success and the finalized backup are demanded only if the upload was opened during the
    // recording.
    if (everOpened) {
      EXPECT_FALSE(result->has_value());
      EXPECT_EQ(rig.backupFinalized, 1);
    }
    if (mode.partsInFiles && everOpened) {
      EXPECT_EQ(rig.delegate->partsFromFiles, int(rig.delegate->parts.size()));
    } else if (!mode.partsInFiles) {
      EXPECT_EQ(rig.delegate->partsFromFiles, 0);
    }
    // Dropped before the folder is listed, so that files the buffer still holds until its end do
    // not count as left behind.
    rig.buffer.reset();
    EXPECT_TRUE(QDir(folder.path()).entryList(QDir::Files).isEmpty()) << "no part file is left behind";
  }
  }
}

struct PlanCase {
  const char* name;
  // Sizes of the segments added while no upload is open; none of them may cause a part yet.
  std::vector<std::int64_t> segmentsBeforeOpen;
  std::vector<std::int64_t> segmentsAfterOpen;
  std::vector<std::int64_t> partsRightAfterOpen;  // sizes, in number order
  std::vector<std::int64_t> allParts;
  // What stays behind once all full parts are cut, so always less than kPart.
  std::int64_t bufferedBeforeFinish;
};

TEST(UploadPartBuffer, CutsExactPartsAsSoonAsTheyAreFull) {
  // In the first case 4 + 4 MiB fill a part and leave 3, the next 4 make 7, and a second cut
  // leaves 2 MiB for finish(). In the second case 6 + 5 MiB wait for the opening, which cuts two
  // parts at once and leaves 1 MiB.
  const std::vector<PlanCase> cases = {
      {"12 MiB with the upload open from the start", {}, {4 * kMiB, 4 * kMiB, 4 * kMiB}, {}, {kPart, kPart, 2'097'152},
       2'097'152},
      {"11 MiB buffered before the upload opens", {6 * kMiB, 5 * kMiB}, {}, {kPart, kPart}, {kPart, kPart, kMiB}, kMiB},
      {"exactly one part after a segment leaves nothing buffered", {}, {kPart}, {}, {kPart}, 0},
      {"an empty buffer at finish uses no part number", {}, {}, {}, {}, 0},
  };
  for (const PlanCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937 random(7);
    LogCapture log("com.vantrel.recorder.VideoChunkWriter");
    Rig rig;
    rig.delegate->answerPartsAtOnce = true;
    for (std::int64_t size : c.segmentsBeforeOpen) rig.add(bytes(size, random));
    // Two full parts may be waiting here, but without an open upload nothing is sent.
    EXPECT_TRUE(rig.delegate->parts.empty());
    rig.delegate->initAnswer = opened();
    rig.buffer->initializeMultipartUpload();
    std::vector<std::int64_t> sizes;
    for (const auto& part : rig.delegate->parts) sizes.push_back(part.second.size());
    // Checked before further segments are added, so these parts were cut by the opening alone.
    EXPECT_EQ(sizes, c.partsRightAfterOpen);
    for (std::int64_t size : c.segmentsAfterOpen) rig.add(bytes(size, random));
    EXPECT_EQ(rig.buffer->bufferedBytes(), c.bufferedBeforeFinish);
    ASSERT_TRUE(rig.finish().has_value());
    sizes.clear();
    for (const auto& part : rig.delegate->parts) sizes.push_back(part.second.size());
    EXPECT_EQ(sizes, c.allParts);
    EXPECT_EQ(rig.buffer->uploadedPartNumber(), int(c.allParts.size()));
    // The backup learns the file id exactly once, even if the upload carries no data.
    EXPECT_EQ(rig.backupFileIds, std::vector<QString>{"file-42"});
    testsupport::drainEvents();
    EXPECT_EQ(rig.ownerParts.size(), c.allParts.size());
    // With nothing buffered, uploadFinalPart() must call back before it returns, without a failure
    // and without using a number. The log has been open since before finish(), so the count of one
    // covers that run as well.
    if (c.allParts.empty()) {
      std::optional<std::optional<runner::UploadFailure>> finalPart;
      rig.buffer->uploadFinalPart([&](const std::optional<runner::UploadFailure>& f) { finalPart = f; });
      ASSERT_TRUE(finalPart.has_value());
      EXPECT_FALSE(finalPart->has_value());
      EXPECT_EQ(log.count("No remaining data for final part"), 1);
      EXPECT_EQ(rig.buffer->uploadedPartNumber(), 0);
    }
  }
}

TEST(UploadPartBuffer, BufferBoundOverflowsAboveOneHundredFiftyMebibytes) {
  Rig rig;
  rig.delegate->answerPartsAtOnce = true;
  const QByteArray mebibyte(qsizetype(kMiB), 'x');  // shared: 150 segments, one allocation
  for (int i = 0; i < 150; ++i) ASSERT_EQ(rig.add(mebibyte), UploadPartBuffer::Intake::buffered);
  EXPECT_EQ(rig.buffer->bufferedBytes(), 157'286'400);  // exactly the bound is still allowed
  // A single byte over the bound gives up the whole buffer: the count falls from 157'286'400 to 0,
  // not back to the last size that fitted.
  EXPECT_EQ(rig.add(QByteArray(1, 'y')), UploadPartBuffer::Intake::overflowed);
  EXPECT_EQ(rig.buffer->bufferedBytes(), 0);
  // There would be room again, yet the segment is refused. Taking it would produce a file with a
  // hole where the dropped data was.
  EXPECT_EQ(rig.add(mebibyte), UploadPartBuffer::Intake::skippedAfterOverflow);
  EXPECT_EQ(rig.buffer->bufferedBytes(), 0);

  rig.delegate->initAnswer = opened();
  // The opening itself succeeds here, so the failure below comes from the overflow and not from a
  // missing upload.
  rig.buffer->initializeMultipartUpload();
  const auto result = rig.finish();
  // The upload cannot carry the whole recording: not completed, the failure
  // names the local copy, the backup stays.
  ASSERT_TRUE(result.has_value() && result->has_value());
  EXPECT_TRUE((*result)->description.contains("/tmp/rec/Standup_chunk_backup.mp4")) << (*result)->description.toStdString();
  EXPECT_EQ(rig.delegate->finalizeCalls, 0);
  EXPECT_TRUE(rig.delegate->parts.empty());
  EXPECT_EQ(rig.backupFinalized, 0);
}

TEST(UploadPartBuffer, AFailedPartOrCompletionKeepsTheBackup) {
  struct Case {
    const char* name;
    bool finalPartFails;
    bool completionFails;
    int finalizeCalls;
    bool failed;
    // Has a default so that the rows about other failures can leave it out.
    bool middlePartFails = false;
  };
  for (const Case& c : std::vector<Case>{{"final part fails: no completion", true, false, 0, true},
                                         {"completion fails", false, true, 1, true},
                                         {"both succeed", false, false, 1, false},
                                         {"a middle part fails: no completion, a hole would be published", false,
                                          false, 0, true, true}}) {
    SCOPED_TRACE(c.name);
    std::mt19937 random(3);
    Rig rig;
    rig.delegate->initAnswer = opened();
    rig.delegate->answerPartsAtOnce = true;
    // The 7 MiB added below become part 1 with 5 MiB, cut at once, and part 2 with the remaining 2
    // MiB, sent by finish(). Refusing 2 therefore hits the final part, and refusing 1 hits one
    // from the middle of the stream.
    if (c.finalPartFails) rig.delegate->failingParts[2] = {"part 2 refused"};
    if (c.middlePartFails) rig.delegate->failingParts[1] = {"part 1 refused"};
    if (c.completionFails) rig.delegate->finalizeAnswer = std::optional<runner::UploadFailure>{{"finalize refused"}};
    rig.buffer->initializeMultipartUpload();
    rig.add(bytes(7 * kMiB, random));
    const auto result = rig.finish();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->has_value(), c.failed);
    EXPECT_EQ(rig.delegate->finalizeCalls, c.finalizeCalls);
    // Any failure leaves the backup unfinalized, as it may be the only whole copy of the
    // recording.
    EXPECT_EQ(rig.backupFinalized, c.failed ? 0 : 1);
    // The final part's failure is passed on word for word, while that of an earlier part is
    // reported with its number in front.
    if (c.finalPartFails) {
      EXPECT_EQ((*result)->description, "part 2 refused");
      EXPECT_EQ(rig.ownerFailures, std::vector<QString>{"part 2 refused"});
    }
    if (c.middlePartFails) {
      EXPECT_EQ((*result)->description, "Part 1 was not uploaded: part 1 refused");
      EXPECT_EQ(rig.buffer->failedParts(), std::set<int>{1});
      EXPECT_EQ(rig.delegate->parts.size(), 2u) << "the final part still goes, so the engine holds what it can";
    }
  }
}

TEST(UploadPartBuffer, FinishWaitsForPartsInFlightOnTheClock) {
  std::mt19937 random(5);
  Rig rig;
  rig.delegate->initAnswer = opened();
  rig.buffer->initializeMultipartUpload();
  // Of the 6 MiB, 5 go out as part 1 and 1 MiB is left for finish().
  rig.add(bytes(6 * kMiB, random));  // part 1 cut, its answer held
  std::optional<std::optional<runner::UploadFailure>> result;
  rig.buffer->finish([&](const std::optional<runner::UploadFailure>& f) { result = f; });
  ASSERT_EQ(rig.delegate->parts.size(), 2u);  // the final part goes out at once
  // Part 2 is answered before part 1, so a finish that looked only at the last part would complete
  // too early.
  rig.delegate->completePart(2);
  testsupport::drainEvents();
  // Ten poll intervals of 500 ms pass, and none of them may give up on part 1.
  rig.clock.advance(std::chrono::seconds(5));
  testsupport::drainEvents();
  EXPECT_EQ(rig.delegate->finalizeCalls, 0) << "part 1 still in flight";
  EXPECT_EQ(rig.buffer->inFlightUploads(), std::set<int>{1});
  rig.delegate->completePart(1);
  testsupport::drainEvents();
  EXPECT_EQ(rig.delegate->finalizeCalls, 0) << "noticed at the next poll";
  // The answer alone completes nothing. The next tick finds no part in flight and only then
  // finalizes.
  rig.clock.advance(std::chrono::milliseconds(500));
  testsupport::drainEvents();
  EXPECT_EQ(rig.delegate->finalizeCalls, 1);
  ASSERT_TRUE(result.has_value());
  EXPECT_FALSE(result->has_value());
}

TEST(UploadPartBuffer, FailedOpeningPostsInitFailedOnceAndSendsEverythingAsOnePartAtFinish) {
  struct Case {
    const char* name;
    std::optional<QString> tempFileId;
  };
  for (const Case& c : std::vector<Case>{{"with a temporary file id", QString("tmp-9")}, {"without one", std::nullopt}}) {
    SCOPED_TRACE(c.name);
    std::mt19937 random(11);
    Rig rig;
    rig.delegate->temporaryFileId = c.tempFileId;
    rig.delegate->initAnswer = runner::UploadFailure{"service unavailable"};
    rig.delegate->answerPartsAtOnce = true;
    QByteArray stream;
    // More than one part is already buffered when the opening fails, so a cut at that moment would
    // show up in the parts.
    const QByteArray first = bytes(7 * kMiB, random);
    rig.add(first);
    rig.buffer->initializeMultipartUpload();
    const QByteArray second = bytes(5 * kMiB, random);
    rig.add(second);
    stream = first + second;
    testsupport::drainEvents();
    EXPECT_TRUE(rig.delegate->parts.empty()) << "no part is cut after a failed opening";
    EXPECT_EQ(rig.ownerFailures, std::vector<QString>{"service unavailable"});
    ASSERT_EQ(rig.entryUpdates.size(), 1u);
    // The whole map is compared. fileId must be present but empty, and the tempFileId key may
    // exist only if the delegate has such an id.
    QVariantMap expected{{"event", "initFailed"}, {"fileId", ""}, {"teamId", "team-7"},
                         {"folderId", "folder-3"}, {"error", "service unavailable"}};
    if (c.tempFileId) expected.insert("tempFileId", *c.tempFileId);
    EXPECT_EQ(rig.entryUpdates[0], expected);
    ASSERT_EQ(rig.delegate->initCalls.size(), 1u);
    EXPECT_EQ(rig.delegate->initCalls[0].localBackupPath, QString("/tmp/rec/Standup_chunk_backup.mp4"));
    EXPECT_EQ(rig.delegate->initCalls[0].segmentBackupId, QString("backup-1"));

    rig.delegate->finalizeAnswer = std::optional<runner::UploadFailure>{{"noActiveSession"}};
    const auto result = rig.finish();
    // The 7 and 5 MiB would normally make three parts. After a failed opening they travel together
    // as a single part of 12 MiB with number 1.
    ASSERT_EQ(rig.delegate->parts.size(), 1u);
    EXPECT_EQ(rig.delegate->parts[0].first, 1);
    EXPECT_TRUE(rig.delegate->parts[0].second == stream);
    ASSERT_TRUE(result.has_value() && result->has_value());
    EXPECT_EQ((*result)->description, "noActiveSession");
    // The failed completion is reported through finish() alone and posts no second entry update.
    EXPECT_EQ(rig.entryUpdates.size(), 1u);
  }
}

TEST(UploadPartBuffer, AudioWriterWithoutDelegateFinishesQuietly) {
  auto config = videoConfig();
  config.writer = UploadPartBuffer::Writer::audio;
  // Without a value here the buffer is built with no size bound given.
  config.maxByteBufferSize.reset();
  runner::UploadNotificationCenter center;
  UploadPartBuffer buffer(config, center);
  std::optional<std::optional<runner::UploadFailure>> result;
  buffer.finish([&](const std::optional<runner::UploadFailure>& f) { result = f; });
  // No events were run and no clock was moved, so the callback must have come from inside
  // finish().
  ASSERT_TRUE(result.has_value());
  EXPECT_FALSE(result->has_value());
}

}  // namespace
