#include "platform/capture/PulseConnection.h"

#include "platform/capture/PulseLoopLock.h"

#include <pulse/pulseaudio.h>

namespace platform::capture {

namespace {

void signalLoop(pa_context*, void* loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0); }

QString contextError(pa_context* context) {
  return QString::fromUtf8(pa_strerror(context ? pa_context_errno(context) : PA_ERR_CONNECTIONREFUSED));
}

// Runs one introspection request to its end. Caller holds the loop lock.
bool finish(pa_threaded_mainloop* loop, pa_operation* operation) {
  if (!operation) return false;
  while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(loop);
  const bool done = pa_operation_get_state(operation) == PA_OPERATION_DONE;
  pa_operation_unref(operation);
  return done;
}

struct ServerQuery {
  pa_threaded_mainloop* loop;
  QString defaultSource;
  QString defaultSink;
  QString monitor;
};

}  // namespace

PulseConnection::PulseConnection(QString applicationName, QString server)
    : applicationName_(std::move(applicationName)), server_(server.toUtf8()) {}

PulseConnection::~PulseConnection() {
  if (!loop_) return;
  {
    PulseLoopLock lock(loop_);
    dropContextLocked();
  }
  if (loopRunning_) pa_threaded_mainloop_stop(loop_);
  pa_threaded_mainloop_free(loop_);
}

bool PulseConnection::ensureConnected(QString* error) {
  std::lock_guard guard(connectMutex_);
  if (!loop_) {
    loop_ = pa_threaded_mainloop_new();
    if (!loop_ || pa_threaded_mainloop_start(loop_) < 0) {
      if (error) *error = QStringLiteral("Could not start the sound server's event loop");
      return false;
    }
    loopRunning_ = true;
  }
  PulseLoopLock lock(loop_);
  return connectLocked(error);
}

bool PulseConnection::connectLocked(QString* error) {
  if (context_ && pa_context_get_state(context_) == PA_CONTEXT_READY) return true;
  dropContextLocked();

  pa_proplist* properties = pa_proplist_new();
  pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, applicationName_.toUtf8().constData());
  context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_), nullptr, properties);
  pa_proplist_free(properties);
  if (!context_) {
    if (error) *error = QStringLiteral("Could not create a sound server context");
    return false;
  }
  pa_context_set_state_callback(context_, signalLoop, loop_);
  // No autospawn: a missing server is an answer, not something to start.
  if (pa_context_connect(context_, server_.isEmpty() ? nullptr : server_.constData(), PA_CONTEXT_NOAUTOSPAWN,
                         nullptr) < 0) {
    if (error) *error = contextError(context_);
    dropContextLocked();
    return false;
  }
  for (;;) {
    const pa_context_state_t state = pa_context_get_state(context_);
    if (state == PA_CONTEXT_READY) return true;
    if (!PA_CONTEXT_IS_GOOD(state)) {
      if (error) *error = contextError(context_);
      dropContextLocked();
      return false;
    }
    pa_threaded_mainloop_wait(loop_);
  }
}

void PulseConnection::dropContextLocked() {
  if (!context_) return;
  pa_context_set_state_callback(context_, nullptr, nullptr);
  pa_context_disconnect(context_);
  pa_context_unref(context_);
  context_ = nullptr;
}

std::optional<PulseServerDefaults> PulseConnection::serverDefaults(QString* error) {
  if (!ensureConnected(error)) return std::nullopt;
  PulseLoopLock lock(loop_);
  ServerQuery query{loop_, {}, {}, {}};
  const bool answered = finish(loop_, pa_context_get_server_info(
                                          context_,
                                          [](pa_context*, const pa_server_info* info, void* data) {
                                            auto* q = static_cast<ServerQuery*>(data);
                                            if (info) {
                                              q->defaultSource = QString::fromUtf8(info->default_source_name);
                                              q->defaultSink = QString::fromUtf8(info->default_sink_name);
                                            }
                                            pa_threaded_mainloop_signal(q->loop, 0);
                                          },
                                          &query));
  if (!answered) {
    if (error) *error = contextError(context_);
    return std::nullopt;
  }
  if (!query.defaultSink.isEmpty()) {
    finish(loop_, pa_context_get_sink_info_by_name(
                      context_, query.defaultSink.toUtf8().constData(),
                      [](pa_context*, const pa_sink_info* info, int eol, void* data) {
                        auto* q = static_cast<ServerQuery*>(data);
                        if (eol == 0 && info) q->monitor = QString::fromUtf8(info->monitor_source_name);
                        pa_threaded_mainloop_signal(q->loop, 0);
                      },
                      &query));
  }
  return PulseServerDefaults{query.defaultSource, query.monitor};
}

std::optional<PulseSourceInfo> PulseConnection::sourceInfo(const QString& name, QString* error) {
  if (!ensureConnected(error)) return std::nullopt;
  PulseLoopLock lock(loop_);
  struct Query {
    pa_threaded_mainloop* loop;
    std::optional<PulseSourceInfo> info;
  } query{loop_, std::nullopt};
  finish(loop_, pa_context_get_source_info_by_name(
                    context_, name.toUtf8().constData(),
                    [](pa_context*, const pa_source_info* info, int eol, void* data) {
                      auto* q = static_cast<Query*>(data);
                      if (eol == 0 && info) {
                        q->info = PulseSourceInfo{QString::fromUtf8(info->name),
                                                  QString::fromUtf8(info->description ? info->description : ""),
                                                  int(info->sample_spec.rate), int(info->sample_spec.channels),
                                                  info->monitor_of_sink != PA_INVALID_INDEX};
                      }
                      pa_threaded_mainloop_signal(q->loop, 0);
                    },
                    &query));
  return query.info;
}

}  // namespace platform::capture
