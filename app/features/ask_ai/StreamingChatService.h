#pragma once

#include "features/ask_ai/StreamingChatCallbacks.h"
#include "features/ask_ai/StreamingChatOptions.h"
#include "features/ask_ai/StreamingChatResult.h"

#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <memory>

namespace app {

class ApiClient;
class StreamingPost;

// The client of the service's Ask AI answer stream: posts one question and
// reports the growing answer, tool calls, the recordings the server chose
// and the session id through callbacks. Every request has a cancel handle
// of its own, so one caller's stop never cuts another caller's answer.
// UI thread only.
class StreamingChatService {
 public:
  // The stop of one request. Cancelling before the request starts stops it
  // before anything is sent; after it ended it does nothing. No line is read
  // after the cancel; the request ends on a later event-loop turn.
  class Cancel {
   public:
    void cancel();
    bool isCancelled() const { return cancelled_; }

   private:
    friend class StreamingChatService;
    bool cancelled_ = false;
    QPointer<StreamingPost> post_;
  };

  struct Limits {
    std::chrono::milliseconds idleTimeout = std::chrono::seconds(120);  // tools can take a while before a byte comes
    qint64 maxBytes = 16 * 1024 * 1024;
  };

  explicit StreamingChatService(ApiClient& client);
  StreamingChatService(ApiClient& client, Limits limits);

  // Never fails: every failure goes to onError and ends in a result, except
  // a failure that onError itself raises while reporting a broken stream.
  // A cancelled request calls no onError; its result says wasCancelled and
  // carries the text so far.
  QCoro::Task<StreamingChatResult> sendMessage(QString question, StreamingChatOptions options,
                                               StreamingChatCallbacks callbacks,
                                               std::shared_ptr<Cancel> cancel = nullptr);

  // What a user is shown of a refusal's body: a JSON object's "message" (or
  // else "error") text, otherwise its first line that is not blank; cut to a
  // couple of hundred characters.
  static QString errorLine(const QString& body);

  // "toolcall-groq-stream" for multi mode, "multi-file-stream" for single mode.
  static QString route(StreamingChatMode mode);

 private:
  ApiClient& client_;
  Limits limits_;
};

}  // namespace app
