/*
 * Queues work until a start function reports that it is done, then drains the queue and lets later
 * work straight through. Control goes from a first paint or the deadline to open(), and from
 * there, through the start or its time limit, to release(), where open_ turns true for good.
 * Messenger deliveries join the same queue through run() once holdDeliveries() has hooked the
 * messenger.
 */
#include "runner/shell/ServiceStartGate.h"

#include "engine/EngineView.h"
#include "timing/Clock.h"

#include <QChildEvent>
#include <QEvent>
#include <QWidget>

namespace runner {

ServiceStartGate::ServiceStartGate(Start start, QObject* parent)
    : QObject(parent), start_(std::move(start)) {}

ServiceStartGate::~ServiceStartGate() {
  // The messenger can outlive the gate, so its hook is taken back; messenger_ is null if the
  // messenger went first.
  if (messenger_) messenger_->setDeliveryGate(engine::BinaryMessenger::Side::Runner, {});
}

void ServiceStartGate::run(std::function<void()> work) {
  if (open_) {
    work();
    return;
  }
  held_.push_back(std::move(work));
}

void ServiceStartGate::open() {
  if (open_ || starting_) return;
  starting_ = true;
  deadline_.cancel();
  if (engine_) engine_->removeEventFilter(this);
  QPointer<ServiceStartGate> self(this);
  // Armed before the start runs, so that a start reporting done at once cancels it in release().
  // If done comes after 3 s, this wait has released at 2 s and the late call returns on open_.
  startWait_ = timing::Clock::current().singleShot(kStartWait, [self] {
    if (self) self->release();
  });
  if (!start_) {
    release();
    return;
  }
  start_([self] {
    if (self) self->release();
  });
}

void ServiceStartGate::release() {
  if (open_) return;
  open_ = true;
  startWait_.cancel();
  // Work that a held call queues lands behind what is held.
  while (!held_.empty()) {
    std::function<void()> work = std::move(held_.front());
    held_.pop_front();
    work();
  }
  emit opened();
}

void ServiceStartGate::holdDeliveries(engine::BinaryMessenger& messenger) {
  messenger_ = &messenger;
  QPointer<ServiceStartGate> self(this);
  messenger.setDeliveryGate(engine::BinaryMessenger::Side::Runner, [self](std::function<void()> delivery) {
    if (self) {
      self->run(std::move(delivery));
    } else {
      delivery();
    }
  });
}

void ServiceStartGate::openAfterFirstFrame(engine::EngineView& engine, std::chrono::milliseconds deadline) {
  if (open_ || starting_) return;
  QPointer<ServiceStartGate> self(this);
  deadline_ = timing::Clock::current().singleShot(deadline, [self] {
    if (self) self->open();
  });
  engine_ = &engine;
  engine.installEventFilter(this);
  // What the engine holds already is the app's unless the app did not load.
  if (engine.loadError().isEmpty() && engine.rootWidget()) watchForPaint(engine.rootWidget());
}

void ServiceStartGate::watchForPaint(QObject* widget) {
  if (widget->isWidgetType()) widget->installEventFilter(this);
}

bool ServiceStartGate::eventFilter(QObject* watched, QEvent* event) {
  // Filters can stay on root widgets after the opening; this check makes their later paints do
  // nothing, and frameSeen_ keeps a second paint from queuing another open().
  if (starting_ || open_ || frameSeen_) return false;
  if (watched == engine_ && event->type() == QEvent::ChildAdded) {
    // The root widgets that the app hands the engine arrive as its children.
    if (engine_->loadError().isEmpty()) watchForPaint(static_cast<QChildEvent*>(event)->child());
  } else if (watched != engine_ && event->type() == QEvent::Paint) {
    frameSeen_ = true;
    watched->removeEventFilter(this);
    // The frame is painted first; the services start on the next turn.
    QMetaObject::invokeMethod(this, &ServiceStartGate::open, Qt::QueuedConnection);
  }
  return false;
}

}  // namespace runner
