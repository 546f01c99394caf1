#pragma once

#include "widgets/Glyph.h"

#include <QColor>
#include <QImage>
#include <QWidget>

#include <QCoroTask>

#include <optional>

namespace app {

// A user's round picture, or their initials (or a glyph) on a disc.
class UserAvatar : public QWidget {
  Q_OBJECT

 public:
  enum class Source { none, inlineData, network };

  UserAvatar(const QString& picture, const QString& name, qreal radius, QWidget* parent = nullptr);

  void setPicture(const QString& picture);
  void setName(const QString& name);
  void setRadius(qreal radius);
  // Invalid colours: the theme's defaults.
  void setBackgroundColor(const QColor& color);
  void setForegroundColor(const QColor& color);
  // Shown instead of the initials when there is no picture.
  void setIcon(std::optional<Glyph> icon);

  // What the avatar shows.
  static QString initials(const QString& name);
  static Source sourceOf(const QString& picture);
  bool hasPicture() const { return pictureSource_ != Source::none; }
  bool showsImage() const { return !image_.isNull(); }
  QString shownText() const;
  QColor backgroundColor() const;
  QColor foregroundColor() const;

  QSize sizeHint() const override;

 signals:
  void imageLoaded();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QCoro::Task<> loadNetwork(QString url);

  QString picture_;
  QString name_;
  qreal radius_;
  QColor background_;
  QColor foreground_;
  std::optional<Glyph> icon_;
  Source pictureSource_ = Source::none;
  QImage image_;
  quint64 generation_ = 0;
};

}  // namespace app
