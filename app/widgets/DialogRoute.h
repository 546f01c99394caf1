#pragma once

#include <QColor>
#include <QFuture>
#include <QPromise>
#include <QVariant>
#include <QWidget>

#include <QCoroTask>

namespace app {

// A dialog over the whole window: a barrier that dims and blocks what lies
// below, with one view centred on it. It closes ("pops") with a value, or
// with none when dismissed; whoever opened it awaits that value.
class DialogRoute : public QWidget {
  Q_OBJECT

 public:
  struct Options {
    QColor barrierColor;
    bool barrierDismissible = true;
  };

  // Shows `content` (the route takes it) over `context`'s window and resolves
  // to the value the route was closed with; an invalid QVariant means none.
  static QCoro::Task<QVariant> open(QWidget* context, QWidget* content, Options options);
  // Opens without waiting; for callers that keep the route to close it themselves.
  static DialogRoute* push(QWidget* context, QWidget* content, Options options);
  // Closes the route that holds `inside`; false when it is in none.
  static bool pop(QWidget* inside, const QVariant& value = {});
  static DialogRoute* of(QWidget* inside);

  QWidget* content() const { return content_; }
  bool isClosed() const { return closed_; }
  QFuture<QVariant> result() const { return promise_.future(); }
  void close(const QVariant& value = {});
  // Lays the content out again after it changed its size hint.
  void relayout();

  ~DialogRoute() override;

 signals:
  void closed(const QVariant& value);

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  DialogRoute(QWidget* window, QWidget* content, Options options);
  void finish(const QVariant& value);

  QWidget* content_;
  Options options_;
  QPromise<QVariant> promise_;
  bool closed_ = false;
};

}  // namespace app
