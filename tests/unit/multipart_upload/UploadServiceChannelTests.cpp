// The app's upload-service channel as a native sender uses it: byte-fed
// multipart uploads against the fake service, unknown uploads, the timer
// reset and the methods it does not know.
#include "UploadTestKit.h"

#include "engine/BinaryMessenger.h"
#include "engine/MethodChannel.h"
#include "native/UploadServiceChannelHandler.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace uploadtest;
using engine::MethodResponse;

namespace {

// Has to equal the name the handler listens on, or send() gets no answer from it.
constexpr auto kChannel = "io.vantrel.app.upload_service";

// The handler sits on the app end of an in-memory messenger and the tests speak from the runner
// end, so each call passes through the channel as a method name and arguments. The handler in turn
// talks to the fake service through the fixture's `api`.
class UploadServiceChannel : public UploadServiceTest {
 protected:
  void SetUp() override {
    UploadServiceTest::SetUp();
    // The base SetUp has to come first, because `*api` is dereferenced here.
    handler = std::make_unique<app::UploadServiceChannelHandler>(messenger.app(), *api);
    handler->initialize();
  }
  void TearDown() override {
    // The handler was built on `api`, so it goes before the base class takes its own state down.
    handler.reset();
    UploadServiceTest::TearDown();
  }

  // Sends as the runner would and waits on virtual time for the answer.
  MethodResponse send(const QString& method, const QVariant& arguments = {}) {
    // The callback fills this in and runUntil keeps going until it is set. If no answer comes in
    // time, the expectation fails and a NO_ANSWER error is returned, so callers can still read a
    // response.
    std::optional<MethodResponse> response;
    engine::MethodChannel(messenger.runner(), QLatin1String(kChannel))
        .invokeMethod(method, arguments, [&](const MethodResponse& r) { response = r; });
    EXPECT_TRUE(runUntil([&] { return response.has_value(); }, time.clock, 60000)) << method.toStdString();
    return response.value_or(MethodResponse::error(QStringLiteral("NO_ANSWER")));
  }

  // Opens an upload and returns the answer's map, from which the tests take `uploadSessionId` and
  // `fileId`. A failure is only an EXPECT, since ASSERT cannot be used in a function that returns
  // a value; callers that need the ids check them.
  QVariantMap init() {
    const MethodResponse r = send(QStringLiteral("initializeMultipartUpload"),
                                  QVariantMap{{"teamId", "team_4b81d0e2"}, {"folderId", "recents"},
                                              {"fileName", "Voice note"}, {"contentType", "audio/mp4"}});
    EXPECT_TRUE(r.isSuccess()) << r.code.toStdString();
    return r.value.toMap();
  }

  // Declared before the handler and so destroyed after it, as the handler was given its app end.
  engine::BinaryMessenger messenger;
  std::unique_ptr<app::UploadServiceChannelHandler> handler;
};

// The buffer starts uninitialized and is filled in whole 32-bit words, so `size` must be a
// multiple of 4 or the last bytes stay undefined. 1 MiB, for example, is 262,144 words. The same
// seed gives the same bytes on each run.
QByteArray randomBytes(qsizetype size, quint32 seed) {
  QByteArray bytes(size, Qt::Uninitialized);
  QRandomGenerator generator(seed);
  generator.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
  return bytes;
}

}  // namespace

TEST_F(UploadServiceChannel, ANativeSenderUploadsPartsFromBytesAndTheServiceAssemblesThem) {
  const QVariantMap ids = init();
  const QString session = ids.value("uploadSessionId").toString();
  ASSERT_FALSE(session.isEmpty());
  const QString fileId = ids.value("fileId").toString();
  EXPECT_EQ(handler->activeSessionCount(), 1);

  // The parts differ in size and seed, so a lost, repeated or swapped part would show when the
  // assembled file is compared.
  const QByteArray first = randomBytes(5 * 1024 * 1024, 1);
  const QByteArray second = randomBytes(1024 * 1024, 2);
  // The storage refuses the first PUT of the second part: it is sent again.
  testsupport::ScriptedFault refused;
  refused.method = "PUT";
  refused.pathPrefix = "/__multipart/";
  refused.status = 500;
  // The fault is used up by one matching PUT. It is scripted before the loop, so the first PUT
  // sent, that of part 1, meets it, and the chunk must still be answered as uploaded.
  refused.times = 1;
  service().scriptFault(refused);
  // send() waits for each answer, so part 2 starts only after part 1 is done.
  for (const auto& [number, bytes] : {std::pair{1, first}, std::pair{2, second}}) {
    const MethodResponse r = send(QStringLiteral("uploadChunk"),
                                  QVariantMap{{"uploadSessionId", session}, {"partNumber", number}, {"data", bytes}});
    ASSERT_TRUE(r.isSuccess()) << r.code.toStdString() << " " << r.message.value_or("").toStdString();
    EXPECT_EQ(r.value.toMap(), (QVariantMap{{"uploaded", true}}));
  }
  const MethodResponse done = send(QStringLiteral("completeMultipartUpload"), QVariantMap{{"uploadSessionId", session}});
  ASSERT_TRUE(done.isSuccess()) << done.message.value_or("").toStdString();
  EXPECT_EQ(done.value.toMap(), (QVariantMap{{"completed", true}}));
  // Completion drops the session from the handler, which is why the second completion below finds
  // nothing.
  EXPECT_EQ(handler->activeSessionCount(), 0);

  // The file as the service put it together must equal both parts in order, 5 MiB followed by 1
  // MiB.
  EXPECT_EQ(controlBytes(QStringLiteral("/__control/multipart/") + fileId + "/file"), first + second);
  EXPECT_EQ(control(QStringLiteral("/__control/multipart/") + fileId).value("source").toString(),
            "multipart-upload-audio-macos");

  // Completed once: a second completion knows no such upload.
  const MethodResponse again = send(QStringLiteral("completeMultipartUpload"), QVariantMap{{"uploadSessionId", session}});
  EXPECT_EQ(again.code, "SESSION_NOT_FOUND");
  EXPECT_EQ(again.message.value_or(""), "Upload session not found: " + session);
}

TEST_F(UploadServiceChannel, UnknownUploadsAndMethods) {
  // The arguments are complete and well typed, so the calls get past argument checking and fail on
  // the lookup of the session.
  const QVariantMap unknown{{"uploadSessionId", "never-returned"}, {"partNumber", 1}, {"data", QByteArray("x")}};
  for (const char* method : {"uploadChunk", "completeMultipartUpload"}) {
    SCOPED_TRACE(method);
    const MethodResponse r = send(QString::fromLatin1(method), unknown);
    EXPECT_EQ(r.code, "SESSION_NOT_FOUND");
    EXPECT_EQ(r.message.value_or(""), "Upload session not found: never-returned");
  }
  // Abort of an upload that is not held answers aborted and asks nothing.
  service().clearRequests();
  const MethodResponse aborted = send(QStringLiteral("abortMultipartUpload"), QVariantMap{{"uploadSessionId", "x"}});
  EXPECT_EQ(aborted.value.toMap(), (QVariantMap{{"aborted", true}}));
  EXPECT_TRUE(requestsTo("DELETE", "/abort/").isEmpty());
  // A pulse for an unknown upload answers nothing and sends nothing.
  const MethodResponse pulse =
      send(QStringLiteral("pulseMultipartUpload"), QVariantMap{{"uploadSessionId", "x"}, {"fileId", "f"}});
  EXPECT_TRUE(pulse.isSuccess());
  EXPECT_TRUE(requestsTo("POST", "/pulse/").isEmpty());

  const MethodResponse other = send(QStringLiteral("startRecording"));
  // The code stands alone: the message is absent, and the readable text is in `details`.
  EXPECT_EQ(other.code, "Unimplemented");
  EXPECT_FALSE(other.message.has_value());
  EXPECT_EQ(other.details.toString(), "Method startRecording not implemented");

  // A missing or mistyped argument fails before any work.
  const MethodResponse missing =
      send(QStringLiteral("uploadChunk"), QVariantMap{{"uploadSessionId", "x"}, {"partNumber", "one"}});
  // Session "x" is unknown as well, yet the answer is not SESSION_NOT_FOUND, so arguments are
  // checked before the session is looked up.
  EXPECT_EQ(missing.code, "error");
  EXPECT_TRUE(missing.message.value_or("").contains("partNumber"));
  EXPECT_TRUE(send(QStringLiteral("uploadAudio"), QVariantMap{{"anything", 1}}).isSuccess());
}

TEST_F(UploadServiceChannel, AKnownUploadIsPulsedWithItsFolderAndTeamAndAbortedAtTheService) {
  const QVariantMap ids = init();
  const QString session = ids.value("uploadSessionId").toString();
  const QString fileId = ids.value("fileId").toString();
  // Its ids are not needed. It is there so that the count of 1 after the abort shows that only the
  // named session was dropped.
  init();  // a second upload that stays open
  const MethodResponse pulse =
      send(QStringLiteral("pulseMultipartUpload"), QVariantMap{{"uploadSessionId", session}, {"fileId", fileId}});
  EXPECT_TRUE(pulse.isSuccess()) << pulse.message.value_or("").toStdString();
  // The pulse call passes just the session and file ids; team and folder in this path come from
  // what the handler kept from init().
  EXPECT_EQ(requestsTo("POST", "/pulse/team_4b81d0e2/recents/" + fileId).size(), 1);

  const MethodResponse aborted = send(QStringLiteral("abortMultipartUpload"), QVariantMap{{"uploadSessionId", session}});
  EXPECT_EQ(aborted.value.toMap(), (QVariantMap{{"aborted", true}}));
  // A held session does send the DELETE, whereas the abort of an unknown one gives the same answer
  // without a request.
  EXPECT_EQ(requestsTo("DELETE", "/abort/").size(), 1);
  EXPECT_EQ(handler->activeSessionCount(), 1);
  const MethodResponse gone = send(QStringLiteral("uploadChunk"),
                                   QVariantMap{{"uploadSessionId", session}, {"partNumber", 1}, {"data", QByteArray("x")}});
  EXPECT_EQ(gone.code, "SESSION_NOT_FOUND");
}

// The reset value is the clock's time in milliseconds, and the signal tells of a change in it. Two
// resets at the same reading give one signal, so the clock must stand still between the first two
// sends.
TEST_F(UploadServiceChannel, TimerResetsNotifyOncePerMillisecond) {
  std::vector<qint64> heard;
  QObject::connect(handler.get(), &app::UploadServiceChannelHandler::timerResetChanged,
                   [&](qint64 at) { heard.push_back(at); });
  EXPECT_EQ(handler->timerReset(), 0);
  EXPECT_TRUE(send(QStringLiteral("resetRecordingTimer")).isSuccess());
  EXPECT_TRUE(send(QStringLiteral("resetRecordingTimer")).isSuccess());
  // An ASSERT, because front() on an empty vector is undefined.
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard.front(), time.clock.now().toMSecsSinceEpoch());
  // Moving the clock by 5 ms gives the next reset a new value, and with it the second signal.
  time.clock.advance(std::chrono::milliseconds(5));
  EXPECT_TRUE(send(QStringLiteral("resetRecordingTimer")).isSuccess());
  EXPECT_EQ(heard.size(), 2u);
}
