#pragma once

#include "widgets/Glyph.h"

#include <QAbstractButton>

#include <functional>
#include <optional>

namespace app {

class ProgressRing;

// The primary (blue pill) button of a DesktopModal. Without an action it is
// dimmed and inert; while loading it shows only a progress ring.
class DesktopModalActionButton : public QAbstractButton {
  Q_OBJECT

 public:
  explicit DesktopModalActionButton(const QString& label, std::function<void()> onPressed = {},
                                    QWidget* parent = nullptr);

  void setOnPressed(std::function<void()> onPressed);
  void setIcon(std::optional<Glyph> icon);
  void setLoading(bool loading);
  // Red instead of blue, for an action that destroys (an alert's "Discard").
  void setDestructive(bool destructive);
  bool isDestructive() const { return destructive_; }

  QString label() const { return text(); }
  bool isLoading() const { return loading_; }
  bool acceptsTaps() const { return bool(onPressed_) && !loading_; }
  QColor fillColor() const;
  QColor labelColor() const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void refresh();

  std::function<void()> onPressed_;
  std::optional<Glyph> icon_;
  bool loading_ = false;
  bool destructive_ = false;
  ProgressRing* ring_ = nullptr;
};

}  // namespace app
