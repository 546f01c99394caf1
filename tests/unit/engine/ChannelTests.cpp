/*
 * Checks the messenger that joins the app's side and the runner's side, through method calls with
 * one answer and streams with many events. A test registers a handler on one side, sends from the
 * other and then runs the event loop, since calls, answers and events are delivered from there on
 * the main thread. The channel objects are mostly temporaries: a registration stays with the
 * messenger, under the channel's name.
 */
#include "TestWait.h"

#include "engine/BinaryMessenger.h"
#include "engine/EventChannel.h"
#include "engine/MethodChannel.h"

#include <QCoroTask>
#include <QThread>

#include <QDateTime>
#include <QUrl>

#include <gtest/gtest.h>

#include <optional>

using engine::BinaryMessenger;
using engine::MethodCall;
using engine::MethodChannel;
using engine::MethodResponse;
using engine::MethodResult;

namespace {

class ChannelTest : public ::testing::Test {
 protected:
  BinaryMessenger messenger;

  // Sends from the app's side and runs the event loop until the answer comes. Without one in 2
  // seconds the result is empty, which the callers test before they read it.
  std::optional<MethodResponse> callFromApp(const QString& channel, const QString& method,
                                            const QVariant& args = {}) {
    std::optional<MethodResponse> response;
    MethodChannel(messenger.app(), channel).invokeMethod(method, args, [&](const MethodResponse& r) {
      response = r;
    });
    testsupport::waitUntil([&] { return response.has_value(); }, 2000);
    return response;
  }
};

TEST_F(ChannelTest, AnswersSuccessErrorAndNotImplemented) {
  MethodChannel(messenger.runner(), "io.vantrel.app.test")
      .setMethodCallHandler([](const MethodCall& call, const MethodResult& result) {
        if (call.method == "echo") {
          result.success(call.arguments);
        } else if (call.method == "fail") {
          result.error("INVALID_ARGUMENTS", QString("bad"), QVariantMap{{"key", "x"}});
        } else {
          result.notImplemented();
        }
      });

  auto ok = callFromApp("io.vantrel.app.test", "echo", QVariantMap{{"a", 1}});
  ASSERT_TRUE(ok && ok->isSuccess());
  EXPECT_EQ(ok->value, QVariant(QVariantMap{{"a", 1}}));

  auto err = callFromApp("io.vantrel.app.test", "fail");
  ASSERT_TRUE(err && err->isError());
  EXPECT_EQ(err->code, "INVALID_ARGUMENTS");
  EXPECT_EQ(err->message, QString("bad"));
  EXPECT_EQ(err->details, QVariant(QVariantMap{{"key", "x"}}));

  auto none = callFromApp("io.vantrel.app.test", "other");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->isNotImplemented());

  // Nobody registered here: the engine itself answers not-implemented.
  auto unregistered = callFromApp("io.vantrel.app.nobody", "anything");
  ASSERT_TRUE(unregistered);
  EXPECT_TRUE(unregistered->isNotImplemented());
}

TEST_F(ChannelTest, EveryCallIsAnsweredExactlyOnce) {
  std::optional<MethodResult> kept;
  MethodChannel(messenger.runner(), "c").setMethodCallHandler([&](const MethodCall& call, const MethodResult& r) {
    if (call.method == "twice") {
      // The first answer counts; the two after it do not reach the caller.
      r.success(1);
      r.success(2);
      r.error("LATE");
    } else if (call.method == "drop") {
      // the handler lets go of the result without answering
    } else if (call.method == "unencodable") {
      // A QDateTime is not something the channel can encode, so the caller gets ENCODING_ERROR in
      // place of the value.
      r.success(QDateTime::currentDateTime());
    }
  });

  int answers = 0;
  MethodResponse last;
  // Has its own callback, as callFromApp would return at the first answer and miss a second one;
  // draining afterwards gives a second one time to arrive.
  MethodChannel(messenger.app(), "c").invokeMethod("twice", {}, [&](const MethodResponse& r) {
    ++answers;
    last = r;
  });
  testsupport::drainEvents(10);
  EXPECT_EQ(answers, 1);
  EXPECT_EQ(last.value, QVariant(1));

  auto dropped = callFromApp("c", "drop");
  // The caller is not left waiting: letting go of an unused result answers the call with an error.
  ASSERT_TRUE(dropped);
  EXPECT_EQ(dropped->code, "CALL_DROPPED");

  auto bad = callFromApp("c", "unencodable");
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->code, "ENCODING_ERROR");
}

TEST_F(ChannelTest, CallsFromAWorkerThreadReachTheHandlerOnTheMainThreadInOrder) {
  QList<int> order;
  QList<QThread*> threads;
  MethodChannel(messenger.runner(), "c").setMethodCallHandler([&](const MethodCall& call, const MethodResult& r) {
    order.append(call.arguments.toInt());
    threads.append(QThread::currentThread());
    r.success(call.arguments);
  });

  QList<QThread*> answerThreads;
  std::unique_ptr<QThread> worker(QThread::create([&] {
    for (int i = 0; i < 50; ++i) {
      // The callback runs on the main thread, so the list needs no lock although the call is made
      // on the worker.
      MethodChannel(messenger.app(), "c").invokeMethod("n", i, [&](const MethodResponse&) {
        answerThreads.append(QThread::currentThread());
      });
    }
  }));
  worker->start();
  // Blocks the main thread, so its event loop handles nothing until all 50 calls are queued. The
  // handler must then see 0 to 49 in the order they were sent.
  worker->wait();
  ASSERT_TRUE(testsupport::waitUntil([&] { return answerThreads.size() == 50; }));

  QList<int> expected;
  for (int i = 0; i < 50; ++i) expected.append(i);
  EXPECT_EQ(order, expected);
  for (QThread* t : threads) EXPECT_EQ(t, QThread::currentThread());
  for (QThread* t : answerThreads) EXPECT_EQ(t, QThread::currentThread());
}

TEST_F(ChannelTest, AnAnswerGivenOnAWorkerThreadArrivesOnTheMainThread) {
  std::unique_ptr<QThread> worker;
  MethodChannel(messenger.runner(), "c").setMethodCallHandler([&](const MethodCall&, const MethodResult& r) {
    // The result is captured by value, because the worker may answer after the handler has
    // returned and its reference is gone.
    worker.reset(QThread::create([r] { r.success(QString("from worker")); }));
    worker->start();
  });
  QThread* answeredOn = nullptr;
  std::optional<MethodResponse> response;
  MethodChannel(messenger.app(), "c").invokeMethod("x", {}, [&](const MethodResponse& resp) {
    answeredOn = QThread::currentThread();
    response = resp;
  });
  ASSERT_TRUE(testsupport::waitUntil([&] { return response.has_value(); }));
  worker->wait();
  EXPECT_EQ(response->value, QVariant("from worker"));
  EXPECT_EQ(answeredOn, QThread::currentThread());
}

// Keeps the sink so that tests can send events at a moment and from a thread of their choosing.
// Returning no error accepts the listen or the cancel. A second listen replaces the sink of the
// first.
class RecordingStream : public engine::StreamHandler {
 public:
  std::unique_ptr<engine::EventSink> sink;
  int listens = 0;
  int cancels = 0;
  std::optional<engine::StreamError> onListen(const QVariant&, std::unique_ptr<engine::EventSink> s) override {
    ++listens;
    sink = std::move(s);
    return std::nullopt;
  }
  std::optional<engine::StreamError> onCancel(const QVariant&) override {
    ++cancels;
    return std::nullopt;
  }
};

// What the app sees on one channel: events and answers in arrival order.
struct Timeline {
  QStringList entries;
};

TEST_F(ChannelTest, AnEventQueuedWhileACallIsHandledArrivesAfterItsAnswer) {
  auto stream = std::make_shared<RecordingStream>();
  engine::EventChannel(messenger.runner(), "events").setStreamHandler(stream);
  MethodChannel(messenger.runner(), "calls").setMethodCallHandler([&](const MethodCall&, const MethodResult& r) {
    // The event is queued for the next turn; the answer is given in this one.
    QMetaObject::invokeMethod(
        &messenger, [stream] { stream->sink->success(QString("event")); }, Qt::QueuedConnection);
    r.success(QString("answer"));
  });

  Timeline timeline;
  engine::EventChannel::Listener listener;
  listener.onEvent = [&](const QVariant& v) { timeline.entries.append(v.toString()); };
  engine::EventChannel(messenger.app(), "events").listen({}, listener);
  // The listen arrives through the event loop too, and the call handler uses the sink without
  // checking it, so the call must not be sent before the sink is there.
  ASSERT_TRUE(testsupport::waitUntil([&] { return stream->sink != nullptr; }));

  MethodChannel(messenger.app(), "calls").invokeMethod("go", {}, [&](const MethodResponse& r) {
    // Answer and event go into one list, as only that shows their order across two channels.
    timeline.entries.append(r.value.toString());
  });
  ASSERT_TRUE(testsupport::waitUntil([&] { return timeline.entries.size() == 2; }));
  EXPECT_EQ(timeline.entries, (QStringList{"answer", "event"}));
}

TEST_F(ChannelTest, EventChannelListensStreamsAndCancels) {
  auto stream = std::make_shared<RecordingStream>();
  engine::EventChannel(messenger.runner(), "events").setStreamHandler(stream);

  QVariantList events;
  QStringList errors;
  bool done = false;
  std::optional<MethodResponse> listenAnswer;
  engine::EventChannel::Listener listener;
  listener.onEvent = [&](const QVariant& v) { events.append(v); };
  listener.onError = [&](const QString& code, const std::optional<QString>&, const QVariant&) {
    errors.append(code);
  };
  listener.onDone = [&] { done = true; };
  listener.onListenAnswer = [&](const MethodResponse& r) { listenAnswer = r; };
  engine::EventChannel(messenger.app(), "events").listen({}, listener);
  ASSERT_TRUE(testsupport::waitUntil([&] { return listenAnswer.has_value(); }));
  EXPECT_TRUE(listenAnswer->isSuccess());

  // Events pushed from a worker thread arrive in order on the main thread.
  std::unique_ptr<QThread> worker(QThread::create([&] {
    // The chunks are filled with their own index, so a swapped or repeated one would show in the
    // comparison below.
    for (int i = 0; i < 20; ++i) stream->sink->success(QByteArray(340, char(i)));
    stream->sink->error("CAPTURE_FAILED", QString("device gone"));
  }));
  worker->start();
  worker->wait();
  // The error was sent after the 20 events, so once it is here they must be here too.
  ASSERT_TRUE(testsupport::waitUntil([&] { return errors.size() == 1; }));
  ASSERT_EQ(events.size(), 20);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(events[i].toByteArray(), QByteArray(340, char(i)));
  EXPECT_EQ(errors, QStringList{"CAPTURE_FAILED"});

  stream->sink->endOfStream();
  ASSERT_TRUE(testsupport::waitUntil([&] { return done; }));
  // The sink may still be called after the end; the event is dropped and the count stays at 20.
  stream->sink->success(QString("after end"));
  testsupport::drainEvents();
  EXPECT_EQ(events.size(), 20);

  // Listening again cancels nothing active (the stream ended), and a cancel
  // stops the sink: later events are dropped.
  engine::EventChannel(messenger.app(), "events").listen({}, listener);
  // Waits on the counter, because the sink is already set from the first listen and would not show
  // the second.
  ASSERT_TRUE(testsupport::waitUntil([&] { return stream->listens == 2; }));
  std::optional<MethodResponse> cancelAnswer;
  engine::EventChannel(messenger.app(), "events").cancel({}, [&](const MethodResponse& r) { cancelAnswer = r; });
  ASSERT_TRUE(testsupport::waitUntil([&] { return cancelAnswer.has_value(); }));
  EXPECT_TRUE(cancelAnswer->isSuccess());
  // This would be 2 if listening again had cancelled the ended stream.
  EXPECT_EQ(stream->cancels, 1);
  EXPECT_FALSE(stream->sink->isActive());
}

TEST_F(ChannelTest, AwaitableCallReturnsTheAnswer) {
  MethodChannel(messenger.runner(), "c").setMethodCallHandler([](const MethodCall& call, const MethodResult& r) {
    r.success(call.method + "!");
  });
  auto task = MethodChannel(messenger.app(), "c").call("hello");
  // waitFor runs the event loop until the task is done. The handler is called on this same thread,
  // so a wait that blocked it would never see the answer.
  const MethodResponse response = QCoro::waitFor(std::move(task));
  EXPECT_EQ(response.value, QVariant("hello!"));
}

TEST_F(ChannelTest, RegistrationOrderIsKeptPerSide) {
  // The names are neither sorted nor reversed, so the expected list shows the order of
  // registration; z belongs to the app's side and must not appear among the runner's.
  for (const char* name : {"b", "a", "c"}) {
    MethodChannel(messenger.runner(), name).setMethodCallHandler([](const MethodCall&, const MethodResult&) {});
  }
  MethodChannel(messenger.app(), "z").setMethodCallHandler([](const MethodCall&, const MethodResult&) {});
  EXPECT_EQ(messenger.runner().registeredChannels(), (QStringList{"b", "a", "c"}));
  EXPECT_EQ(messenger.app().registeredChannels(), QStringList{"z"});
}

}  // namespace
