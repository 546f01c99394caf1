/*
 * Calls the media library's entry points while its shared module cannot be loaded and checks that
 * they report this as an ordinary failure. The writers are still created and then refuse work, the
 * resampler comes back as null, and the one-shot runs return a failed result with an error text.
 */
#include "platform/media/AudioResampler.h"
#include "platform/media/AudioTrackMixdown.h"
#include "platform/media/MediaModule.h"
#include "platform/media/MediaWriter.h"
#include "platform/media/Mp4Remux.h"
#include "platform/media/MultiTrackAudioWriter.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

bool namesTheModule(const QString& error) { return error.contains(QStringLiteral("missing/libVantrelMedia.so")); }

TEST(MediaModule, WithoutTheModuleEveryEntryFailsWithTheReasonInsteadOfCrashing) {
  QString reason;
  EXPECT_FALSE(media::loadMediaModule(&reason));
  EXPECT_TRUE(namesTheModule(reason)) << reason.toStdString();

  QTemporaryDir dir;
  auto writer = media::MediaWriter::create({std::nullopt, media::AudioEncoderSettings{48000, 2, 96000}});
  QString error;
  EXPECT_FALSE(writer->addFileOutput(dir.filePath("a.m4a"), false, &error));
  EXPECT_TRUE(namesTheModule(error)) << error.toStdString();
  // Called although the output was refused, so a caller that ignores that first error is covered
  // too: status and error text must still be set.
  EXPECT_FALSE(writer->start());
  EXPECT_EQ(writer->status(), media::MediaWriter::Status::failed);
  EXPECT_TRUE(namesTheModule(writer->error()));
  EXPECT_FALSE(writer->appendAudio(0, std::vector<float>(2048, 0.0f)));
  EXPECT_FALSE(writer->finish(std::nullopt));

  auto tracks = media::MultiTrackAudioWriter::create(dir.filePath("t.m4a"), {48000, 2, 96000}, 2);
  EXPECT_FALSE(tracks->start());
  EXPECT_TRUE(namesTheModule(tracks->error()));

  EXPECT_EQ(media::AudioResampler::create(48000, 2, 16000, 1), nullptr);

  // No recording was written to the input path, so the error must name the module rather than the
  // unusable input.
  const auto mix = media::AudioTrackMixdown::run(dir.filePath("t.m4a"), dir.filePath("m.m4a"), {});
  EXPECT_EQ(mix.status, media::AudioTrackMixdown::Status::failed);
  EXPECT_TRUE(namesTheModule(mix.error));

  const auto copy = media::Mp4Remux::run(dir.filePath("s.mp4"), dir.filePath("p.mp4"));
  EXPECT_FALSE(copy.completed);
  EXPECT_TRUE(namesTheModule(copy.error)) << copy.error.toStdString();
}

}  // namespace
