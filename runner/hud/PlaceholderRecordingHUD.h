#pragma once

#include "runner/hud/RecordingHUD.h"

namespace runner {

// A panel that keeps its state and draws nothing, until the floating panels
// are drawn. Thread: main thread.
class PlaceholderRecordingHUD : public RecordingHUD {
 public:
  explicit PlaceholderRecordingHUD(RecordingType type) : type_(type) {}

  RecordingType type() const override { return type_; }
  bool isProcessing() const override { return processing_; }
  void show(std::optional<qint64>) override { shown_ = true; }
  void hide() override { shown_ = false; }
  void updateRecordingState(bool) override {}
  void showUploadProgress() override { processing_ = true; }
  void hideUploadProgress() override { processing_ = false; }
  void completeUpload() override {
    processing_ = false;
    shown_ = false;
  }

 private:
  RecordingType type_;
  bool processing_ = false;
  bool shown_ = false;
};

}  // namespace runner
