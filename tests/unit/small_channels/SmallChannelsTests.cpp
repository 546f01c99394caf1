/*
 * Three small runner channels are called from the app's end of an in-memory messenger, and their
 * answers and side effects are checked. The fixture owns the messenger and catches console lines;
 * each test builds its channel on the runner's end and sends calls through call(). Side effects
 * are read from the collected lines, from a recording notification centre, or from the X server
 * itself.
 */
#include "ChannelCall.h"
#include "TestWait.h"

#include "engine/BinaryMessenger.h"
#include "runner/channels/NativeNotificationChannel.h"
#include "runner/channels/UploadServiceChannel.h"
#include "runner/channels/WindowCollectionChannel.h"
#include "runner/shell/AppDelegate.h"
#include "runner/support/RunnerLog.h"

#include "platform/notifications/UserNotificationCenter.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

namespace {

using engine::MethodResponse;

// The sink is a plain function with no fixture to write to, so the lines go to a global, which
// SetUp clears to keep tests apart.
QStringList g_lines;
void collectLine(const QString& line) { g_lines.append(line); }

class RecordingCenter : public platform::UserNotificationCenter {
 public:
  void add(const platform::NotificationRequest& request,
           std::function<void(const std::optional<QString>&)> completion) override {
    // Completes before add returns and with no error text, so the channel can answer the call at
    // once with success.
    posted.push_back(request);
    completion(std::nullopt);
  }
  std::vector<platform::NotificationRequest> posted;
};

class SmallChannels : public ::testing::Test {
 protected:
  engine::BinaryMessenger messenger;

  void SetUp() override {
    g_lines.clear();
    runner::setConsoleSink(&collectLine);
  }
  // The sink is global state: left set, it would go on collecting in tests outside this fixture.
  void TearDown() override { runner::setConsoleSink(nullptr); }

  MethodResponse call(const char* channel, const QString& method, const QVariant& arguments = {}) {
    const auto response = testsupport::callChannel(messenger.app(), QString::fromLatin1(channel), method, arguments);
    // A missing answer is recorded as a failure, and a default response is returned so that the
    // caller can go on without reading an empty optional.
    EXPECT_TRUE(response) << method.toStdString();
    return response.value_or(MethodResponse{});
  }
};

TEST_F(SmallChannels, UploadServiceNotesItsTwoRequestsAndLogsAnyOtherAsUnimplemented) {
  runner::UploadServiceChannel channel(messenger.runner());
  for (const char* method : {"resetRecordingTimer", "uploadAudio"}) {
    // The arguments have no bearing on the answer, which is success without a value.
    const auto r = call("io.vantrel.app.upload_service", QString::fromLatin1(method), QVariantMap{{"x", 1}});
    EXPECT_TRUE(r.isSuccess()) << method;
    EXPECT_FALSE(r.value.isValid()) << method;
  }
  // Method names are case-sensitive: this differs from the accepted uploadAudio in its first
  // letter alone.
  const auto other = call("io.vantrel.app.upload_service", QStringLiteral("UploadAudio"));
  EXPECT_TRUE(other.isNotImplemented());
  EXPECT_TRUE(g_lines.contains(QStringLiteral("⚠️ Unimplemented method: UploadAudio"))) << g_lines.join('\n').toStdString();
  EXPECT_TRUE(g_lines.contains(QStringLiteral("📤 Audio upload requested")));
}

TEST_F(SmallChannels, NotificationNeedsTitleAndBodyTextsAndADelegate) {
  RecordingCenter center;
  runner::AppDelegate delegate({nullptr, nullptr, nullptr, &center});
  runner::AppDelegate* current = nullptr;
  // The delegate is looked up through the lambda at call time, so changing current steers a
  // channel that already exists.
  runner::NativeNotificationChannel channel(messenger.runner(), [&] { return current; });
  constexpr auto kChannel = "io.vantrel.app.native_notification";

  struct Case {
    const char* name;
    QVariant arguments;
  };
  const Case refused[] = {
      {"no arguments", {}},
      {"title only", QVariantMap{{"title", "Saved"}}},
      {"body not a text", QVariantMap{{"title", "Saved"}, {"body", 3}}},
      {"not a map", QStringLiteral("Saved")},
  };
  // With a delegate in place, a refusal below can come from the arguments alone.
  current = &delegate;
  for (const Case& c : refused) {
    const auto r = call(kChannel, QStringLiteral("showNotification"), c.arguments);
    EXPECT_EQ(r.code, "INVALID_ARGUMENTS") << c.name;
    EXPECT_EQ(r.message.value_or(QString()), "Title and body required") << c.name;
  }
  EXPECT_TRUE(center.posted.empty());

  current = nullptr;
  // The arguments are valid here, which leaves the missing delegate as the one reason to refuse.
  const auto noDelegate = call(kChannel, QStringLiteral("showNotification"), QVariantMap{{"title", "A"}, {"body", "B"}});
  EXPECT_EQ(noDelegate.code, "NO_DELEGATE");
  EXPECT_EQ(noDelegate.message.value_or(QString()), "Could not access app delegate");
  EXPECT_TRUE(center.posted.empty());

  current = &delegate;
  // An empty body is accepted: the texts must be present, not filled.
  const auto posted = call(kChannel, QStringLiteral("showNotification"), QVariantMap{{"title", "Saved"}, {"body", ""}});
  EXPECT_TRUE(posted.isSuccess());
  ASSERT_EQ(center.posted.size(), 1u);
  EXPECT_EQ(center.posted[0].title, "Saved");
  EXPECT_EQ(center.posted[0].body, "");
  EXPECT_TRUE(call(kChannel, QStringLiteral("show")).isNotImplemented());
}

// _NET_WM_DESKTOP of the window, or nothing when unset.
std::optional<uint32_t> desktopOf(const QWidget& window) {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11) return std::nullopt;
  xcb_connection_t* c = x11->connection();
  // 15 is the length of the name, which is passed without its terminator. The 0 before it lets the
  // server create the atom if it does not exist yet. Replies are allocated by xcb and freed by the
  // caller.
  auto* atomReply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 15, "_NET_WM_DESKTOP"), nullptr);
  const xcb_atom_t atom = atomReply->atom;
  free(atomReply);
  // Offset 0 and length 1 count in 32-bit units, so at most four bytes come back.
  auto* reply = xcb_get_property_reply(
      c, xcb_get_property(c, 0, xcb_window_t(window.winId()), atom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
  std::optional<uint32_t> value;
  // An unset property, or one of another type, gives a value length of 0 and so no result. The
  // value is copied out before the reply is freed.
  if (reply && xcb_get_property_value_length(reply) == 4) value = *static_cast<uint32_t*>(xcb_get_property_value(reply));
  free(reply);
  return value;
}

TEST_F(SmallChannels, WindowJoinsEveryDesktopOnlyWhileShown) {
  ASSERT_TRUE(qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) << "needs the X server of the test environment";
  QWidget window;
  runner::WindowCollectionChannel channel(messenger.runner(), window);
  constexpr auto kChannel = "vantrel/window_collection";

  // The QWidget exists but has not been shown, and that already counts as having no window.
  const auto hidden = call(kChannel, QStringLiteral("setCanJoinAllSpaces"));
  EXPECT_EQ(hidden.code, "NO_WINDOW");
  EXPECT_EQ(hidden.message.value_or(QString()), "No main window found");

  window.show();
  // The second round shows that repeating the call on a window already on all desktops gives the
  // same answer and leaves the property as it was.
  for (int i = 0; i < 2; ++i) {
    const auto shown = call(kChannel, QStringLiteral("setCanJoinAllSpaces"), QVariantMap{{"ignored", true}});
    ASSERT_TRUE(shown.isSuccess()) << i;
    EXPECT_EQ(shown.value, QVariant(true));
    // All bits set is the window manager convention for a window on all desktops.
    EXPECT_EQ(desktopOf(window), std::optional<uint32_t>(0xFFFFFFFFu));
  }
}

}  // namespace
