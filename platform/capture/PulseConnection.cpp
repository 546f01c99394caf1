/*
 * Keeps one PulseAudio context on a threaded main loop and turns the server's asynchronous
 * requests into blocking calls with a time-out. A public query goes through ensureConnected, takes
 * the loop lock, starts a request and sleeps in waitLocked until a callback on the loop thread
 * signals it. Functions ending in Locked expect that lock to be held. A list of jobs lets work on
 * other threads be given up: cancelJob and the destructor wake the waits, let the work end and
 * drop results nobody took before the loop is torn down.
 */
#include "platform/capture/PulseConnection.h"

#include "platform/capture/PulseLibrary.h"
#include "platform/capture/PulseLoopLock.h"

#include <algorithm>

namespace platform::capture {

namespace {

void signalLoop(pa_context*, void* loop) { pulse().pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0); }

QString contextError(pa_context* context) {
  return QString::fromUtf8(pulse().pa_strerror(context ? pulse().pa_context_errno(context) : PA_ERR_CONNECTIONREFUSED));
}

QString givenUpError() { return QStringLiteral("The sound server call was given up"); }

QString timeoutError() {
  return QStringLiteral("The sound server did not answer within %1 s").arg(PulseConnection::kReplyTimeoutMs / 1000);
}

PulseSourceInfo sourceFrom(const pa_source_info& info) {
  return PulseSourceInfo{QString::fromUtf8(info.name), QString::fromUtf8(info.description ? info.description : ""),
                         int(info.sample_spec.rate), int(info.sample_spec.channels),
                         info.monitor_of_sink != PA_INVALID_INDEX};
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

namespace {
// Per thread, so cancelling one job ends the waits of its own thread and leaves those of other
// threads alone.
thread_local const PulseConnection::Job* currentJob = nullptr;
}

// Keeps the previous job so that scopes can nest. The raw pointer needs the job to outlive the
// scope.
PulseConnection::JobScope::JobScope(const Job* job) : before_(currentJob) { currentJob = job; }
PulseConnection::JobScope::~JobScope() { currentJob = before_; }

std::shared_ptr<PulseConnection::Job> PulseConnection::beginJob() {
  auto job = std::make_shared<Job>();
  std::lock_guard guard(jobsMutex_);
  jobs_.push_back(job);
  return job;
}

void PulseConnection::endJob(const std::shared_ptr<Job>& job, std::function<void()> drop) {
  std::lock_guard guard(jobsMutex_);
  job->drop = std::move(drop);
  job->running = false;
  jobEnded_.notify_all();
}

void PulseConnection::takeResult(const std::shared_ptr<Job>& job) {
  std::lock_guard guard(jobsMutex_);
  job->drop = nullptr;
  std::erase(jobs_, job);
}

// Blocks until the work has called endJob. Calling it from the job's own thread, or with the loop
// lock held while the work needs that lock, would deadlock.
void PulseConnection::cancelJob(const std::shared_ptr<Job>& job) {
  job->cancelled = true;
  wakeWaits();
  std::function<void()> drop;
  {
    std::unique_lock guard(jobsMutex_);
    jobEnded_.wait(guard, [&] { return !job->running; });
    if (job->dropped || !job->drop) return;  // taken, or let go of already
    drop = std::exchange(job->drop, nullptr);
    job->dropped = true;
    std::erase(jobs_, job);
  }
  drop();
}

bool PulseConnection::givenUp() const { return closing_ || (currentJob && currentJob->cancelled); }

void PulseConnection::wakeWaits() {
  // A wait checks for a give-up with the loop lock held, so none misses this.
  pa_threaded_mainloop* loop = startedLoop_.load();
  // The started loop is read from its own field because loop_ is set under connectMutex_, which a
  // connecting thread holds through its whole wait. No loop yet means no wait to wake.
  if (!loop) return;
  PulseLoopLock lock(loop);
  pulse().pa_threaded_mainloop_signal(loop, 0);
}

PulseConnection::~PulseConnection() {
  // From here new calls fail in ensureConnected and running waits end at their next check, so the
  // jobs waited for below do not sit out their time-outs.
  closing_ = true;
  wakeWaits();
  std::vector<std::shared_ptr<Job>> left;
  {
    std::unique_lock guard(jobsMutex_);
    jobEnded_.wait(guard, [&] { return std::none_of(jobs_.begin(), jobs_.end(), [](const auto& job) { return job->running; }); });
    left = std::move(jobs_);
  }
  // What their callers never took goes while the loop still runs its streams.
  for (const std::shared_ptr<Job>& job : left) {
    if (job->drop) job->drop();
    // Tells a caller that resumes later to return an empty result without touching this object.
    job->dropped = true;
  }
  if (!loop_) return;
  {
    PulseLoopLock lock(loop_);
    dropContextLocked();
  }
  // The lock is released by now: stopping joins the loop thread, which needs the lock to finish.
  // loopRunning_ is false when the loop was created but could not start.
  if (loopRunning_) pulse().pa_threaded_mainloop_stop(loop_);
  pulse().pa_threaded_mainloop_free(loop_);
}

bool PulseConnection::ensureConnected(QString* error) {
  // Checked even when the connection is ready, so a given-up job that makes several calls fails at
  // the next one.
  if (givenUp()) {
    if (error) *error = givenUpError();
    return false;
  }
  // Held through the wait in connectLocked, which releases the loop lock: a second thread let in
  // then would find the context still connecting and drop it.
  std::lock_guard guard(connectMutex_);
  if (!loop_) {
    if (!loadPulseLibrary(error)) return false;
    loop_ = pulse().pa_threaded_mainloop_new();
    if (!loop_ || pulse().pa_threaded_mainloop_start(loop_) < 0) {
      if (error) *error = QStringLiteral("Could not start the sound server's event loop");
      return false;
    }
    loopRunning_ = true;
    startedLoop_ = loop_;
  }
  PulseLoopLock lock(loop_);
  return connectLocked(error);
}

// Sleeps until done holds, the deadline passes or the call is given up. Needs the loop lock, which
// is free while it sleeps, so other state may have changed on return.
bool PulseConnection::waitLocked(const std::function<bool()>& done, QString* error) {
  if (done()) return true;
  if (!context_) {
    if (error) *error = contextError(nullptr);
    return false;
  }
  // The loop's own timer wakes the wait when the server says nothing.
  const pa_usec_t deadline = pulse().pa_rtclock_now() + pa_usec_t(kReplyTimeoutMs) * PA_USEC_PER_MSEC;
  pa_time_event* timer = pulse().pa_context_rttime_new(
      context_, deadline,
      [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* loop) {
        pulse().pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
      },
      loop_);
  bool answered = true;
  bool gaveUp = false;
  // done is tested first, so an answer that arrives together with the deadline still counts.
  // Signals meant for other waiters also end the sleep, hence the loop.
  while (!done()) {
    gaveUp = givenUp();
    if (gaveUp || pulse().pa_rtclock_now() >= deadline) {
      answered = false;
      break;
    }
    pulse().pa_threaded_mainloop_wait(loop_);
  }
  if (timer) pulse().pa_threaded_mainloop_get_api(loop_)->time_free(timer);
  if (!answered && error) *error = gaveUp ? givenUpError() : timeoutError();
  return answered;
}

bool PulseConnection::connectLocked(QString* error) {
  // A ready context is reused; one that failed or was ended by the server is replaced, which is
  // how a restarted server is reached again.
  if (context_ && pulse().pa_context_get_state(context_) == PA_CONTEXT_READY) return true;
  dropContextLocked();

  pa_proplist* properties = pulse().pa_proplist_new();
  pulse().pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, applicationName_.toUtf8().constData());
  context_ = pulse().pa_context_new_with_proplist(pulse().pa_threaded_mainloop_get_api(loop_), nullptr, properties);
  pulse().pa_proplist_free(properties);
  if (!context_) {
    if (error) *error = QStringLiteral("Could not create a sound server context");
    return false;
  }
  // Set before connecting so that no state change goes unsignalled, and kept afterwards so that a
  // lost connection wakes waiting requests too.
  pulse().pa_context_set_state_callback(context_, signalLoop, loop_);
  // No autospawn: a missing server is an answer, not something to start.
  if (pulse().pa_context_connect(context_, server_.isEmpty() ? nullptr : server_.constData(), PA_CONTEXT_NOAUTOSPAWN,
                         nullptr) < 0) {
    if (error) *error = contextError(context_);
    dropContextLocked();
    return false;
  }
  pa_context* context = context_;
  if (!waitLocked([context] { return !PA_CONTEXT_IS_GOOD(pulse().pa_context_get_state(context)) ||
                                     pulse().pa_context_get_state(context) == PA_CONTEXT_READY; },
                  error)) {
    dropContextLocked();
    return false;
  }
  if (pulse().pa_context_get_state(context_) == PA_CONTEXT_READY) return true;
  if (error) *error = contextError(context_);
  dropContextLocked();
  return false;
}

void PulseConnection::dropContextLocked() {
  if (!context_) return;
  pulse().pa_context_set_state_callback(context_, nullptr, nullptr);
  pulse().pa_context_disconnect(context_);
  pulse().pa_context_unref(context_);
  context_ = nullptr;
}

// Runs one introspection request to its end, or cancels it at the time-out
// (so its callback, which points into the caller's frame, never runs).
PulseConnection::Reply PulseConnection::finishLocked(pa_operation* operation, QString* error) {
  if (!operation) {
    if (error) *error = contextError(context_);
    return Reply::failed;
  }
  // The last callback signals before its operation is marked done, but the loop thread holds the
  // lock until it has finished dispatching, so the state read after waking is already final.
  const bool answered =
      waitLocked([operation] { return pulse().pa_operation_get_state(operation) != PA_OPERATION_RUNNING; }, error);
  if (!answered) pulse().pa_operation_cancel(operation);
  // Read before the unref, which may free the operation.
  const bool done = answered && pulse().pa_operation_get_state(operation) == PA_OPERATION_DONE;
  pulse().pa_operation_unref(operation);
  if (!answered) return Reply::timedOut;
  if (!done && error) *error = contextError(context_);
  return done ? Reply::done : Reply::failed;
}

std::optional<PulseServerDefaults> PulseConnection::serverDefaults(QString* error) {
  if (!ensureConnected(error)) return std::nullopt;
  PulseLoopLock lock(loop_);
  return serverDefaultsLocked(error);
}

std::optional<PulseServerDefaults> PulseConnection::serverDefaultsLocked(QString* error) {
  // The loop lock was free after ensureConnected returned, so another thread may have dropped the
  // context since.
  if (!context_) {
    if (error) *error = contextError(nullptr);
    return std::nullopt;
  }
  ServerQuery query{loop_, {}, {}, {}};
  const bool answered = Reply::done == finishLocked(pulse().pa_context_get_server_info(
                                         context_,
                                         [](pa_context*, const pa_server_info* info, void* data) {
                                           auto* q = static_cast<ServerQuery*>(data);
                                           if (info) {
                                             q->defaultSource = QString::fromUtf8(info->default_source_name);
                                             q->defaultSink = QString::fromUtf8(info->default_sink_name);
                                           }
                                           pulse().pa_threaded_mainloop_signal(q->loop, 0);
                                         },
                                         &query),
                                     error);
  if (!answered) return std::nullopt;
  if (!query.defaultSink.isEmpty()) {
    const Reply sinkReply =
        finishLocked(pulse().pa_context_get_sink_info_by_name(
                         context_, query.defaultSink.toUtf8().constData(),
                         [](pa_context*, const pa_sink_info* info, int eol, void* data) {
                           auto* q = static_cast<ServerQuery*>(data);
                           if (eol == 0 && info) q->monitor = QString::fromUtf8(info->monitor_source_name);
                           pulse().pa_threaded_mainloop_signal(q->loop, 0);
                         },
                         &query),
                     error);
    // Only a time-out or give-up fails the whole call here. After a plain sink failure the default
    // source is still returned with an empty monitor, and error may hold a text, so go by the
    // value.
    if (sinkReply == Reply::timedOut) return std::nullopt;
  }
  return PulseServerDefaults{query.defaultSource, query.monitor};
}

std::optional<PulseSourceInfo> PulseConnection::sourceInfo(const QString& name, QString* error) {
  if (!ensureConnected(error)) return std::nullopt;
  PulseLoopLock lock(loop_);
  return sourceInfoLocked(name, error);
}

// Nothing with a text in error means the server did not answer. If the source was not found or the
// request failed, error is left as it was, so a caller that needs the difference must pass an
// empty string.
std::optional<PulseSourceInfo> PulseConnection::sourceInfoLocked(const QString& name, QString* error) {
  if (!context_) {
    if (error) *error = contextError(nullptr);
    return std::nullopt;
  }
  struct Query {
    pa_threaded_mainloop* loop;
    std::optional<PulseSourceInfo> info;
  } query{loop_, std::nullopt};
  // A name the server does not know ends the request with an error: that is
  // "no such source", not a failure to ask.
  QString ignored;
  const Reply reply = finishLocked(pulse().pa_context_get_source_info_by_name(
                   context_, name.toUtf8().constData(),
                   [](pa_context*, const pa_source_info* info, int eol, void* data) {
                     auto* q = static_cast<Query*>(data);
                     if (eol == 0 && info) q->info = sourceFrom(*info);
                     pulse().pa_threaded_mainloop_signal(q->loop, 0);
                   },
                   &query),
               &ignored);
  if (reply == Reply::timedOut && error) *error = ignored;
  return query.info;
}

std::optional<std::vector<PulseSourceInfo>> PulseConnection::sourcesLocked(QString* error) {
  if (!context_) {
    if (error) *error = contextError(nullptr);
    return std::nullopt;
  }
  struct Query {
    pa_threaded_mainloop* loop;
    std::vector<PulseSourceInfo> sources;
  } query{loop_, {}};
  if (Reply::done != finishLocked(pulse().pa_context_get_source_info_list(
                        context_,
                        [](pa_context*, const pa_source_info* info, int eol, void* data) {
                          auto* q = static_cast<Query*>(data);
                          if (eol == 0 && info) q->sources.push_back(sourceFrom(*info));
                          if (eol != 0) pulse().pa_threaded_mainloop_signal(q->loop, 0);
                        },
                        &query),
                    error)) {
    return std::nullopt;
  }
  return std::move(query.sources);
}

// Takes the default source unless it is a monitor, which carries what a sink plays, and else the
// first source that is not one. With default speakers.monitor and the list speakers.monitor,
// usb-mic, webcam it returns usb-mic.
std::optional<PulseSourceInfo> PulseConnection::microphoneSource(QString* error) {
  if (!ensureConnected(error)) return std::nullopt;
  PulseLoopLock lock(loop_);
  const auto defaults = serverDefaultsLocked(error);
  if (!defaults) return std::nullopt;
  if (!defaults->defaultSource.isEmpty()) {
    QString lookup;
    const auto source = sourceInfoLocked(defaults->defaultSource, &lookup);
    if (source && !source->isMonitor) return source;
    // A text here means the server did not answer, so it stops instead of running into another
    // full wait for the list.
    if (!lookup.isEmpty()) {
      if (error) *error = lookup;
      return std::nullopt;
    }
  }
  const auto sources = sourcesLocked(error);
  if (!sources) return std::nullopt;
  for (const PulseSourceInfo& source : *sources) {
    if (!source.isMonitor) return source;
  }
  // An empty error says that the server answered and has no microphone. Clearing is needed because
  // a failed sink lookup may have left a text.
  if (error) error->clear();
  return std::nullopt;
}

}  // namespace platform::capture
