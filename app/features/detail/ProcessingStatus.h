#pragma once

#include "widgets/detail_kit/FileProcessingStatus.h"

#include <QPointer>
#include <QWidget>

class QLabel;

namespace app {

class ProgressRing;
class SelectedVideoProvider;

// The small panel that tells how far the service has come with the open
// recording. It has no inputs of its own: it derives the status from the
// provider and follows it. Hidden once processing has completed.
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

  explicit ProcessingStatus(SelectedVideoProvider& provider, QWidget* parent = nullptr);

  FileProcessingStatus status() const { return status_; }
  bool showsContent() const { return contentFor(status_).has_value(); }
  QString titleText() const;
  QString messageText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void refresh();
  void applyTheme();

  QPointer<SelectedVideoProvider> provider_;
  FileProcessingStatus status_ = FileProcessingStatus::pending;
  bool hiddenByStatus_ = false;
  ProgressRing* ring_;
  QLabel* glyph_;
  QLabel* title_;
  QLabel* message_;
};

}  // namespace app
