/*
 * Covers a window with a barrier, centres one widget on it and hands back a single result. The
 * static functions create or find a route, and close delivers the value twice, through the future
 * and through the closed signal, before the route deletes itself. The promise starts in the
 * constructor and is finished once, by close or by the destructor.
 */
#include "widgets/DialogRoute.h"

#include <QApplication>
#include <QCoroFuture>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

namespace app {

DialogRoute::DialogRoute(QWidget* window, QWidget* content, Options options)
    : QWidget(window), content_(content), options_(std::move(options)) {
  setObjectName(QStringLiteral("dialogBarrier"));
  promise_.start();
  content_->setParent(this);
  window->installEventFilter(this);
  setGeometry(window->rect());
  relayout();
  show();
  raise();
  content_->show();
  // Keys go to the dialog, not to what lies below it.
  QWidget* focused = window->focusWidget();
  if (!focused || !content_->isAncestorOf(focused)) content_->setFocus(Qt::PopupFocusReason);
}

// A route destroyed without close, for instance together with its window, still resolves to an
// invalid value, so a coroutine waiting in open is not left hanging.
DialogRoute::~DialogRoute() { finish({}); }

QCoro::Task<QVariant> DialogRoute::open(QWidget* context, QWidget* content, Options options) {
  DialogRoute* route = push(context, content, std::move(options));
  if (!route) co_return QVariant();
  // Taken before the wait, because the route deletes itself on closing while the future stays
  // readable.
  QFuture<QVariant> future = route->result();
  QVariant value = co_await future;
  co_return value;
}

DialogRoute* DialogRoute::push(QWidget* context, QWidget* content, Options options) {
  QWidget* window = context ? context->window() : QApplication::activeWindow();
  if (!window) {
    // The content is consumed even when there is no window, so callers must not touch it after a
    // null result.
    delete content;
    return nullptr;
  }
  return new DialogRoute(window, content, std::move(options));
}

DialogRoute* DialogRoute::of(QWidget* inside) {
  for (QWidget* w = inside; w; w = w->parentWidget()) {
    if (auto* route = qobject_cast<DialogRoute*>(w)) return route;
  }
  return nullptr;
}

bool DialogRoute::pop(QWidget* inside, const QVariant& value) {
  DialogRoute* route = of(inside);
  if (!route || route->isClosed()) return false;
  route->close(value);
  return true;
}

void DialogRoute::close(const QVariant& value) {
  // The first close wins; the flag is set before anything is notified, so a nested call returns
  // here.
  if (closed_) return;
  closed_ = true;
  if (parentWidget()) parentWidget()->removeEventFilter(this);
  hide();
  finish(value);
  emit closed(value);
  // Deletion is deferred because close can run inside the route's own mouse handler.
  deleteLater();
}

void DialogRoute::finish(const QVariant& value) {
  if (promise_.future().isFinished()) return;
  promise_.addResult(value);
  promise_.finish();
}

void DialogRoute::relayout() {
  if (!parentWidget()) return;
  setGeometry(parentWidget()->rect());
  const QSize hint = content_->sizeHint().boundedTo(size());
  // A hint of 400 by 300 in a 1000 by 700 window lands at (300, 200).
  content_->setGeometry(QRect(QPoint((width() - hint.width()) / 2, (height() - hint.height()) / 2),
                              hint));
}

bool DialogRoute::event(QEvent* event) {
  // The content asks for another size (a message appeared, the body grew).
  if (event->type() == QEvent::LayoutRequest) relayout();
  return QWidget::event(event);
}

bool DialogRoute::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) relayout();
  return QWidget::eventFilter(watched, event);
}

void DialogRoute::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), options_.barrierColor);
}

void DialogRoute::mousePressEvent(QMouseEvent* event) {
  event->accept();
  if (options_.barrierDismissible) close();
}

}  // namespace app
