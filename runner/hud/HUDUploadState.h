#pragma once

#include <QString>

#include <optional>

namespace runner {

// What a recording panel shows of the end of its recording: nothing (the
// clock or "Processing..."), the recording's own files being finished (an
// audio mixdown) with its fraction, the uploaded fraction (none until the
// upload has said one), the end, or a failure with its message.
struct HUDUploadState {
  enum class Kind { idle, finishing, uploading, completed, failed };

  Kind kind = Kind::idle;
  std::optional<double> progress;  // finishing, uploading: 0.0 .. 1.0 (more is shown as it is)
  QString message;                 // failed

  static HUDUploadState idle() { return {}; }
  static HUDUploadState finishing(double progress) { return {Kind::finishing, progress, {}}; }
  static HUDUploadState uploading(std::optional<double> progress = std::nullopt) {
    return {Kind::uploading, progress, {}};
  }
  static HUDUploadState completed() { return {Kind::completed, std::nullopt, {}}; }
  static HUDUploadState failed(const QString& message) { return {Kind::failed, std::nullopt, message}; }

  bool operator==(const HUDUploadState& other) const {
    if (kind != other.kind) return false;
    if (kind == Kind::uploading || kind == Kind::finishing) return progress == other.progress;
    if (kind == Kind::failed) return message == other.message;
    return true;
  }
};

}  // namespace runner
