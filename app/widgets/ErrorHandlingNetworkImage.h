#pragma once

#include "widgets/AnimationController.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <QCoroTask>

#include <optional>

namespace app {

// A picture from the web, loaded through the app's image cache and faded in;
// a placeholder shows while it loads and when it cannot be had.
class ErrorHandlingNetworkImage : public QWidget {
  Q_OBJECT

 public:
  enum class Fit { cover, contain, fill };
  enum class State { loading, loaded, failed };

  explicit ErrorHandlingNetworkImage(const QString& imageUrl, QWidget* parent = nullptr);

  void setImageUrl(const QString& imageUrl);
  // The box; a side left unset follows the picture (or the placeholder).
  void setBoxSize(std::optional<int> width, std::optional<int> height);
  void setFit(Fit fit);
  // Shown centred in the box while loading and on failure; the view takes it.
  void setPlaceholder(QWidget* placeholder);
  void setShowDefaultPlaceholder(bool show);
  void setFadeInDuration(int ms);

  QString imageUrl() const { return imageUrl_; }
  State state() const { return state_; }
  bool showsPlaceholder() const { return state_ != State::loaded; }
  // The default placeholder: a tinted box with a picture glyph, or nothing.
  bool showsDefaultPlaceholder() const { return showsPlaceholder() && !placeholder_ && showDefault_; }
  qreal imageOpacity() const;
  QImage image() const { return image_; }

  QSize sizeHint() const override;

 signals:
  void stateChanged(State state);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QCoro::Task<> load();
  void setState(State state);
  void placePlaceholder();

  QString imageUrl_;
  std::optional<int> boxWidth_;
  std::optional<int> boxHeight_;
  Fit fit_ = Fit::cover;
  QPointer<QWidget> placeholder_;
  bool showDefault_ = true;
  State state_ = State::loading;
  QImage image_;
  AnimationController fade_;
  quint64 generation_ = 0;
};

}  // namespace app
