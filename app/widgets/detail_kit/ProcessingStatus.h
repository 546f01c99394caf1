#pragma once

#include "widgets/detail_kit/FileProcessingStatus.h"

#include <QWidget>

#include <functional>

class QLabel;

namespace app {

class ProgressRing;

// The small panel that tells how far the service has come with the open
// recording. It has no inputs of its own: it reads the status from `status`
// now and on each refresh (its owner calls refresh when the recording
// changes). Hidden once processing has completed.
class ProcessingStatus : public QWidget {
  Q_OBJECT

 public:
  struct Content {
    QString title;
    QString message;
    bool spinner = false;  // else a glyph
    bool accent = true;    // else the neutral colours
  };
  // Nothing for completed.
  static std::optional<Content> contentFor(FileProcessingStatus status);

  explicit ProcessingStatus(std::function<FileProcessingStatus()> status, QWidget* parent = nullptr);

  FileProcessingStatus status() const { return status_; }
  bool showsContent() const { return contentFor(status_).has_value(); }
  QString titleText() const;
  QString messageText() const;
  void refresh();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void applyTheme();

  std::function<FileProcessingStatus()> read_;
  FileProcessingStatus status_ = FileProcessingStatus::pending;
  bool hiddenByStatus_ = false;
  ProgressRing* ring_;
  QLabel* glyph_;
  QLabel* title_;
  QLabel* message_;
};

}  // namespace app
