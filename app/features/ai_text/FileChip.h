#pragma once

#include "services/models/File.h"

#include <QAbstractButton>

#include <functional>
#include <optional>

namespace app {

class ErrorHandlingNetworkImage;

// One recording an answer used: a 32×24 thumbnail with rounded corners (a
// box in the theme's surface colour with an audio or video icon when there
// is no picture) and the
// name at 12 points, "Loading..." while the recording is not known. The
// whole chip is the button. UI thread only.
class FileChip : public QAbstractButton {
  Q_OBJECT

 public:
  static constexpr int kThumbWidth = 32;
  static constexpr int kThumbHeight = 24;
  static constexpr int kMaxNameLength = 20;

  FileChip(std::optional<File> file, std::function<void()> onTap, QWidget* parent = nullptr);

  // The name as shown: cut to 17 characters and "..." past 20.
  static QString displayName(const std::optional<File>& file);
  static QString unavailableText() { return QStringLiteral("Not available"); }
  // The recording could not be fetched: it is no longer loading.
  void setUnavailable();
  const QString& shownName() const { return name_; }
  // The placeholder's icon: audio for a recording with exactly one stream, audio.
  static bool isAudioOnly(const std::optional<File>& file);

  const std::optional<File>& file() const { return file_; }
  ErrorHandlingNetworkImage* thumbnail() const { return thumbnail_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::optional<File> file_;
  QString name_;
  ErrorHandlingNetworkImage* thumbnail_ = nullptr;
};

}  // namespace app
