#pragma once

#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

struct pa_context;
struct pa_operation;
struct pa_threaded_mainloop;

namespace platform::capture {

// Names the server gives for "the microphone" and "what the speakers play".
struct PulseServerDefaults {
  QString defaultSource;       // empty when the server has no input at all
  QString defaultSinkMonitor;  // monitor source of the default output; empty without one
};

struct PulseSourceInfo {
  QString name;
  QString description;
  int sampleRate = 0;
  int channelCount = 0;
  bool isMonitor = false;
};

// The process's one connection to the sound server: one threaded main loop,
// one context, shared by every record stream (recording, dictation, meeting
// detection). Made by the composition root and passed by reference.
//
// Threads: the main loop runs on its own thread, and stream callbacks run
// there. Every public call may be made from any other thread; it takes the
// loop lock and waits for the server's answer, at most kReplyTimeoutMs per
// wait: a server that hangs is an error, never a frozen caller. Never call it
// from a stream callback (the loop thread), which would wait on itself.
class PulseConnection {
 public:
  static constexpr int kReplyTimeoutMs = 3000;

  // server: a PulseAudio server string; empty means the environment's
  // (PULSE_SERVER, else the user's daemon). Nothing connects until first use.
  explicit PulseConnection(QString applicationName, QString server = {});
  ~PulseConnection();
  PulseConnection(const PulseConnection&) = delete;
  PulseConnection& operator=(const PulseConnection&) = delete;

  // Connects when not connected (again after the server went away). False
  // with the reason when the server cannot be reached.
  bool ensureConnected(QString* error);

  std::optional<PulseServerDefaults> serverDefaults(QString* error);
  // The named source, or nothing when the server has no such source.
  std::optional<PulseSourceInfo> sourceInfo(const QString& name, QString* error);
  // The input to record as "the microphone": the default source unless it is
  // a monitor (what the speakers play, the default on a machine without an
  // input), else the first source that is not one. Nothing with an empty
  // error when the server has no input; nothing with the reason when the
  // server cannot be asked.
  std::optional<PulseSourceInfo> microphoneSource(QString* error);

  // With the loop lock held: waits until done() or kReplyTimeoutMs; false
  // with the reason at the time-out. A connection that hangs while being
  // made is dropped; a made one is kept (its streams may be recording).
  bool waitLocked(const std::function<bool()>& done, QString* error);

  // Work that calls the connection from a thread of its own and hands what
  // it made back to its caller's thread (onSoundServerThread). The
  // connection outlives it: the destructor makes every call fail at once,
  // waits for the work to end, and lets go of what nobody took, while the
  // streams in it can still be stopped.
  struct Job {
    std::atomic<bool> cancelled{false};
    bool running = true;          // under the jobs' mutex
    bool dropped = false;         // its result was let go of: nobody takes it
    std::function<void()> drop;   // lets go of its result while it waits to be taken
  };
  std::shared_ptr<Job> beginJob();
  // On the job's thread once its work is done.
  void endJob(const std::shared_ptr<Job>& job, std::function<void()> drop);
  // On the caller's thread, only while `job->dropped` is false (else the
  // connection may be gone): the result is taken.
  void takeResult(const std::shared_ptr<Job>& job);
  // The job's calls fail at once from now on; returns once it has ended,
  // having let go of its result if nobody took it.
  void cancelJob(const std::shared_ptr<Job>& job);
  // The job whose work runs on this thread: its calls heed its cancel.
  class JobScope {
   public:
    explicit JobScope(const Job* job);
    ~JobScope();
    JobScope(const JobScope&) = delete;
    JobScope& operator=(const JobScope&) = delete;

   private:
    const Job* before_;
  };

  // For record streams: the loop and the connected context. Use only with
  // the loop lock held.
  pa_threaded_mainloop* loop() const { return loop_; }
  pa_context* context() const { return context_; }

 private:
  bool givenUp() const;
  void wakeWaits();
  bool connectLocked(QString* error);
  void dropContextLocked();
  enum class Reply { done, failed, timedOut };
  Reply finishLocked(pa_operation* operation, QString* error);
  std::optional<PulseServerDefaults> serverDefaultsLocked(QString* error);
  std::optional<PulseSourceInfo> sourceInfoLocked(const QString& name, QString* error);
  std::optional<std::vector<PulseSourceInfo>> sourcesLocked(QString* error);

  QString applicationName_;
  QByteArray server_;
  std::mutex connectMutex_;
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  bool loopRunning_ = false;
  std::atomic<pa_threaded_mainloop*> startedLoop_{nullptr};  // for waking waits without the connect mutex
  std::atomic<bool> closing_{false};
  std::mutex jobsMutex_;
  std::condition_variable jobEnded_;
  std::vector<std::shared_ptr<Job>> jobs_;  // running, or ended with a result not yet taken
};

}  // namespace platform::capture
