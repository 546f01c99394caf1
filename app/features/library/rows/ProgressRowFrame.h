#pragma once

#include <QWidget>

namespace app {

class ProgressThumbnail;
class RowLabel;

// The frame shared by the upload and import rows: drawn at 60 % opacity;
// normal: thumbnail, name, status and time, a divider below; compact: the
// name and a small spinner, no divider and less vertical space.
class ProgressRowFrame : public QWidget {
  Q_OBJECT

 public:
  bool isCompact() const { return isCompact_; }
  QString nameText() const;
  QString timeText() const;
  // Null in the compact form.
  ProgressThumbnail* thumbnail() const { return thumbnail_; }

 protected:
  ProgressRowFrame(bool isCompact, QWidget* parent);

  // Builds the form; status and time are unused when compact.
  void build(const QString& name, const QString& status, const QString& time);
  void paintEvent(QPaintEvent* event) override;

  QString statusLine() const;

 private:
  bool isCompact_;
  ProgressThumbnail* thumbnail_ = nullptr;
  RowLabel* name_ = nullptr;
  RowLabel* status_ = nullptr;
  RowLabel* time_ = nullptr;
};

}  // namespace app
