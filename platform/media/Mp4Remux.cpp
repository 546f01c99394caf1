/*
 * Rewraps the audio and video packets of one media file into a new MP4 without decoding them.
 * copyPackets() opens the input, mirrors its usable streams in the output, then reads, renumbers
 * and rescales packet by packet until the end of the input. Its FFmpeg objects are released when
 * it returns, on success and on error alike, and the caller then turns the outcome into a result
 * and removes the output after an error.
 */
#include "platform/media/MediaModuleApi.h"

#include "platform/media/FfmpegError.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <QFile>

#include <vector>

namespace media {
namespace {

struct Files {
  AVFormatContext* input = nullptr;
  AVFormatContext* output = nullptr;
  AVPacket* packet = nullptr;
  ~Files() {
    av_packet_free(&packet);
    if (output) {
      avio_closep(&output->pb);
      avformat_free_context(output);
    }
    avformat_close_input(&input);
  }
};

std::optional<QString> copyPackets(const QString& inputPath, const QString& outputPath, const std::atomic<bool>* cancel,
                                   std::int64_t* packets) {
  Files files;
  const QByteArray in = inputPath.toUtf8();
  const QByteArray out = outputPath.toUtf8();
  if (const int rc = avformat_open_input(&files.input, in.constData(), nullptr, nullptr); rc < 0) {
    return ffmpegError("avformat_open_input", rc);
  }
  if (const int rc = avformat_alloc_output_context2(&files.output, nullptr, "mp4", out.constData()); rc < 0) {
    return ffmpegError("avformat_alloc_output_context2", rc);
  }
  // Input stream -> output stream, -1 for what is left out.
  std::vector<int> mapped(files.input->nb_streams, -1);
  for (unsigned i = 0; i < files.input->nb_streams; ++i) {
    const AVStream* source = files.input->streams[i];
    const AVMediaType type = source->codecpar->codec_type;
    if (type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO) continue;
    AVStream* copy = avformat_new_stream(files.output, nullptr);
    if (!copy) return QStringLiteral("avformat_new_stream: out of memory");
    if (const int rc = avcodec_parameters_copy(copy->codecpar, source->codecpar); rc < 0) {
      return ffmpegError("avcodec_parameters_copy", rc);
    }
    // The tag belongs to the input's container and may be invalid in MP4; zero lets the muxer
    // choose its own.
    copy->codecpar->codec_tag = 0;
    // Only a wish: writing the header may change it, which is why packets are rescaled to the
    // output stream's base as it stands later.
    copy->time_base = source->time_base;
    mapped[i] = copy->index;
  }
  // Checked before the output is opened, so an input without usable streams creates no file.
  if (files.output->nb_streams == 0) return QStringLiteral("no audio or video stream in %1").arg(inputPath);
  if (const int rc = avio_open(&files.output->pb, out.constData(), AVIO_FLAG_WRITE); rc < 0) {
    return ffmpegError("avio_open", rc);
  }
  AVDictionary* options = nullptr;
  av_dict_set(&options, "movflags", "+faststart", 0);
  const int header = avformat_write_header(files.output, &options);
  av_dict_free(&options);
  if (header < 0) return ffmpegError("avformat_write_header", header);
  files.packet = av_packet_alloc();
  if (!files.packet) return QStringLiteral("av_packet_alloc: out of memory");
  while (true) {
    // Looked at once per packet; the trailer step below is not interrupted.
    if (cancel && cancel->load()) return QStringLiteral("cancelled");
    const int rc = av_read_frame(files.input, files.packet);
    if (rc == AVERROR_EOF) break;
    if (rc < 0) return ffmpegError("av_read_frame", rc);
    // An index past the table belongs to a stream that appeared while reading, and is left out
    // like an unmapped one.
    const int target = files.packet->stream_index < int(mapped.size()) ? mapped[size_t(files.packet->stream_index)] : -1;
    if (target < 0) {
      av_packet_unref(files.packet);
      continue;
    }
    // Needs the input's stream index, so it comes before that is overwritten. A pts of 500 at
    // 1/1000 becomes 45000 at 1/90000.
    av_packet_rescale_ts(files.packet, files.input->streams[files.packet->stream_index]->time_base,
                         files.output->streams[target]->time_base);
    files.packet->stream_index = target;
    files.packet->pos = -1;
    // Takes over the packet's reference and leaves it blank, even on failure, so no unref follows.
    const int written = av_interleaved_write_frame(files.output, files.packet);
    if (written < 0) return ffmpegError("av_interleaved_write_frame", written);
    ++*packets;
  }
  if (*packets == 0) return QStringLiteral("no packet in %1").arg(inputPath);
  if (const int rc = av_write_trailer(files.output); rc < 0) return ffmpegError("av_write_trailer", rc);
  // Closed here rather than left to the destructor, so that a write error showing up at the close
  // is reported; the pointer becomes null and the destructor's close does nothing.
  if (const int rc = avio_closep(&files.output->pb); rc < 0) return ffmpegError("avio_closep", rc);
  return std::nullopt;
}

}  // namespace

Mp4Remux::Result runFfmpegMp4Remux(const QString& inputPath, const QString& outputPath,
                                   const std::atomic<bool>* cancel) {
  Mp4Remux::Result result;
  if (const std::optional<QString> error = copyPackets(inputPath, outputPath, cancel, &result.packets)) {
    result.error = *error;
    // The file is already closed here, since copyPackets() has released its objects; some
    // platforms refuse to remove an open file.
    QFile::remove(outputPath);
    return result;
  }
  result.completed = true;
  return result;
}

}  // namespace media
