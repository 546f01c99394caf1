#pragma once

#include <QString>

namespace runner {

// What a recording panel shows of its upload: nothing (the clock or
// "Processing..."), the uploaded fraction, the end, or a failure with its message.
struct HUDUploadState {
  enum class Kind { idle, uploading, completed, failed };

  Kind kind = Kind::idle;
  double progress = 0;  // uploading: 0.0 .. 1.0 (more is shown as it is)
  QString message;      // failed

  static HUDUploadState idle() { return {}; }
  static HUDUploadState uploading(double progress) { return {Kind::uploading, progress, {}}; }
  static HUDUploadState completed() { return {Kind::completed, 0, {}}; }
  static HUDUploadState failed(const QString& message) { return {Kind::failed, 0, message}; }

  bool operator==(const HUDUploadState& other) const {
    if (kind != other.kind) return false;
    if (kind == Kind::uploading) return progress == other.progress;
    if (kind == Kind::failed) return message == other.message;
    return true;
  }
};

}  // namespace runner
