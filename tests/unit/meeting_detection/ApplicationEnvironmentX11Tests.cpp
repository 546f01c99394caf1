// The application environment under the test environment's Xvfb with a real
// window manager (jwm): client windows by class, windowless processes by
// command name, the frontmost application by the active window.
#include "TestWait.h"
#include "X11Helpers.h"

#include "platform/windows/EwmhActiveWindowSource.h"
#include "runner/meetings/MeetingDetectionConfig.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

namespace {

using platform::windows::RunningApplication;

// Returns a copy of the first entry with this identifier, so the result stays valid when the list
// passed in is a temporary.
std::optional<RunningApplication> find(const std::vector<RunningApplication>& apps, const QString& identifier) {
  for (const auto& app : apps) {
    if (app.identifier == identifier) return app;
  }
  return std::nullopt;
}

class ApplicationEnvironmentX11 : public ::testing::Test {
 public:
  meetingtest::WindowManager windowManager;
  // Created in SetUp rather than with the fixture, so a run without an X display never constructs
  // it.
  std::unique_ptr<platform::windows::EwmhActiveWindowSource> source;

  void SetUp() override {
    // Skipping in SetUp also keeps the test body from running, so the null source is not touched.
    if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs the X display of the test environment";
    ASSERT_TRUE(windowManager.start());
    source = std::make_unique<platform::windows::EwmhActiveWindowSource>(runner::MeetingDetectionConfig::linuxAliases());
  }
};

TEST_F(ApplicationEnvironmentX11, WindowsAndWindowlessProcessesAreNamedByTheirAliases) {
  meetingtest::HelperWindows helpers;
  // Every window opened below claims this one process as its owner, so the applications can only
  // be told apart by window class.
  const quint32 self = quint32(QCoreApplication::applicationPid());
  struct Row {
    const char* instance;
    const char* className;
    const char* identifier;
    const char* name;
  };
  // Instance and class can differ, as with "Navigator" and "firefox-esr". The last row has no
  // alias, so its class serves as both identifier and name.
  const Row rows[] = {
      {"zoom", "zoom", "us.zoom.xos", "Zoom"},
      {"teams-for-linux", "teams-for-linux", "com.microsoft.teams2", "Microsoft Teams"},
      {"slack", "Slack", "com.tinyspeck.slackmacgap", "Slack"},
      {"discord", "discord", "com.hnc.Discord", "Discord"},
      {"skypeforlinux", "Skype", "com.skype.skype", "Skype"},
      {"google-chrome", "Google-chrome", "com.google.Chrome", "Google Chrome"},
      {"Navigator", "firefox-esr", "org.mozilla.firefox", "Firefox"},
      {"chromium", "Chromium", "org.chromium.Chromium", "Chromium"},
      {"microsoft-edge", "Microsoft-edge", "com.microsoft.edgemac", "Microsoft Edge"},
      {"brave-browser", "Brave-browser", "com.brave.Browser", "Brave Browser"},
      {"vivaldi-stable", "Vivaldi-stable", "com.vivaldi.Vivaldi", "Vivaldi"},
      {"xterm", "XTerm", "XTerm", "XTerm"},  // not listed: known by its class
  };
  for (const Row& row : rows) helpers.open(row.instance, row.className, self);

  // Windowless: a process whose command name is listed, and one that is not.
  QTemporaryDir dir;
  std::vector<std::unique_ptr<QProcess>> processes;
  for (const char* command : {"krisp", "unlisted-daemon"}) {
    const QString path = dir.filePath(QString::fromLatin1(command));
    // Linux takes a process's command name from the file name it was started by, so a link named
    // krisp makes sleep run as "krisp". That name is cut at 15 characters, which "unlisted-daemon"
    // just fits.
    ASSERT_TRUE(QFile::link(QStringLiteral("/bin/sleep"), path));
    processes.push_back(std::make_unique<QProcess>());
    processes.back()->start(path, {QStringLiteral("30")});
    ASSERT_TRUE(processes.back()->waitForStarted());
  }

  std::vector<RunningApplication> apps;
  // The window manager takes windows over in its own time, so poll until the last one opened and
  // the windowless process are both listed.
  ASSERT_TRUE(testsupport::waitUntil([&] {
    apps = source->runningApplications();
    return find(apps, "XTerm").has_value() && find(apps, "ai.krisp.krispMac").has_value();
  }));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.className);
    const auto app = find(apps, QString::fromLatin1(row.identifier));
    ASSERT_TRUE(app);
    EXPECT_EQ(app->name, QString::fromLatin1(row.name));
    EXPECT_EQ(app->pid, self);
  }
  const auto krisp = find(apps, "ai.krisp.krispMac");
  // Safe to dereference: the wait above ended on a list that holds this entry.
  EXPECT_EQ(krisp->name, "Krisp");
  EXPECT_EQ(krisp->pid, quint32(processes[0]->processId()));
  for (const auto& app : apps) EXPECT_NE(app.name, "unlisted-daemon") << "only listed processes count without a window";
  EXPECT_EQ(std::count_if(apps.begin(), apps.end(), [](const auto& a) { return a.identifier == "us.zoom.xos"; }), 1);
  for (auto& process : processes) {
    // Kill and then wait, so that no QProcess is destroyed while its child still runs.
    process->kill();
    process->waitForFinished();
  }
}

TEST_F(ApplicationEnvironmentX11, WindowsThatCloseAndOpenBetweenPollsAreFollowed) {
  // Owners are remembered per window between polls: what is kept follows the list.
  meetingtest::HelperWindows helpers;
  // Both windows in this test claim pid 1, so what is remembered about the closed one cannot be
  // told from the new one by process.
  const xcb_window_t zoom = helpers.open("zoom", "zoom", 1, "Zoom Meeting");
  ASSERT_TRUE(testsupport::waitUntil([&] { return find(source->runningApplications(), "us.zoom.xos").has_value(); }));
  xcb_destroy_window(helpers.connection(), zoom);
  // xcb buffers requests; without the flush the destroy might not reach the server yet.
  xcb_flush(helpers.connection());
  helpers.open("slack", "Slack", 1, "general");
  std::vector<RunningApplication> apps;
  EXPECT_TRUE(testsupport::waitUntil([&] {
    apps = source->runningApplications();
    // Both conditions must hold in the same poll: the closed window gone and the new one present.
    return !find(apps, "us.zoom.xos") && find(apps, "com.tinyspeck.slackmacgap");
  }));
  EXPECT_FALSE(find(apps, "us.zoom.xos")) << "a closed window's owner stays listed";
}

TEST_F(ApplicationEnvironmentX11, AProcessThatRunsAnotherProgramIsSeenUnderItsNewNameWithinFourPolls) {
  // Known processes' names are not all read again at every poll.
  QTemporaryDir dir;
  const QString krisp = dir.filePath(QStringLiteral("krisp"));
  ASSERT_TRUE(QFile::link(QStringLiteral("/bin/sleep"), krisp));
  const QString go = dir.filePath(QStringLiteral("go"));
  const QString launcher = dir.filePath(QStringLiteral("launcher"));
  {
    // The inner scope closes the script before it is started. Linux refuses to execute a file that
    // is still open for writing, and buffered text might not be on disk yet.
    QFile script(launcher);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // The script loops until the "go" file appears, then uses exec, which replaces the program but
    // keeps the process. The pid therefore stays the same while the command name changes from
    // "launcher" to "krisp".
    script.write(QStringLiteral("#!/bin/sh\nwhile [ ! -e '%1' ]; do sleep 0.02; done\nexec '%2' 30\n")
                     .arg(go, krisp)
                     .toUtf8());
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  QProcess process;
  process.start(launcher, {});
  ASSERT_TRUE(process.waitForStarted());
  const QString comm = QStringLiteral("/proc/%1/comm").arg(process.processId());
  // Reads the name from the kernel, independently of the source being tested. The file ends in a
  // newline, hence the trim; an unreadable file gives an empty string.
  auto commandNow = [&] {
    QFile file(comm);
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).trimmed() : QString();
  };
  ASSERT_TRUE(testsupport::waitUntil([&] { return commandNow() == "launcher"; }));
  // Several polls under the old name, so it is known by then.
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(find(source->runningApplications(), "ai.krisp.krispMac"));

  // Opening for writing creates the empty file, and the temporary closes it at once. This releases
  // the script's loop.
  QFile(go).open(QIODevice::WriteOnly);
  // Counting starts only once the kernel reports the new name, so a slow shell cannot use up the
  // four polls.
  ASSERT_TRUE(testsupport::waitUntil([&] { return commandNow() == "krisp"; }));
  int polls = 0;
  std::optional<RunningApplication> found;
  // The limit counts polls, not time: they run back to back, and the fourth is the last that may
  // still miss the new name.
  while (!found && polls < 4) {
    ++polls;
    found = find(source->runningApplications(), "ai.krisp.krispMac");
  }
  ASSERT_TRUE(found) << "still under its old name after " << polls << " polls";
  EXPECT_EQ(found->pid, quint32(process.processId()));
  process.kill();
  process.waitForFinished();
  // The wait has reaped the process, so a single poll must already leave it out.
  EXPECT_FALSE(find(source->runningApplications(), "ai.krisp.krispMac")) << "a process that ended stays listed";
}

TEST_F(ApplicationEnvironmentX11, TheFrontmostApplicationOwnsTheActiveWindow) {
  meetingtest::HelperWindows helpers;
  const xcb_window_t zoom = helpers.open("zoom", "zoom", 1, "Zoom Meeting");
  const xcb_window_t editor = helpers.open("gedit", "Gedit", 1, "notes.txt");
  // Managed first: the window manager ignores requests for windows it has not taken yet.
  ASSERT_TRUE(testsupport::waitUntil([&] {
    const auto apps = source->runningApplications();
    return find(apps, "us.zoom.xos") && find(apps, "Gedit");
  }));
  // Once Zoom has been seen in front, the editor's turn is a real change, whichever window had the
  // focus at the start.
  for (const auto& [window, identifier] : {std::pair{zoom, "us.zoom.xos"}, std::pair{editor, "Gedit"}}) {
    helpers.activate(window);
    std::optional<RunningApplication> front;
    // The init-capture copies the name because C++17 does not let a lambda capture a structured
    // binding directly.
    EXPECT_TRUE(testsupport::waitUntil([&, identifier = identifier] {
      front = source->frontmostApplication();
      return front && front->identifier == QString::fromLatin1(identifier);
    })) << identifier;
  }
}

TEST_F(ApplicationEnvironmentX11, TheWindowListHoldsViewableWindowsFrontToBackWithTheirOwners) {
  meetingtest::HelperWindows helpers;
  const xcb_window_t back = helpers.open("xterm", "XTerm", 1, "shell");
  // Its title speaks of a meeting, as the dock's does, but neither may be listed: this window gets
  // iconified, and the other is a dock. Four windows are opened and two remain.
  const xcb_window_t hidden = helpers.open("slack", "Slack", 1, "Huddle - meeting");
  helpers.open("panel", "Panel", 1, "Team meeting dock", "_NET_WM_WINDOW_TYPE_DOCK");
  const xcb_window_t front = helpers.open("google-chrome", "Google-chrome", 1, "Standup - meet.google.com");
  ASSERT_TRUE(testsupport::waitUntil([&] { return find(source->runningApplications(), "com.google.Chrome").has_value(); }));
  helpers.iconify(hidden);
  // Activating the back window first and the front one second settles the stacking order that the
  // list must reproduce.
  helpers.activate(back);
  helpers.activate(front);
  std::vector<platform::windows::WindowInfo> windows;
  ASSERT_TRUE(testsupport::waitUntil([&] {
    // A failed listing counts as an empty one, so the wait simply tries again.
    windows = source->windowList().value_or(std::vector<platform::windows::WindowInfo>{});
    return windows.size() == 2 && windows[0].title.startsWith("Standup");
  })) << [&] {
    // Runs only when the wait fails, and adds the last list seen, as title/owner pairs, to the
    // failure message.
    QStringList seen;
    for (const auto& w : windows) seen << w.title + "/" + w.ownerName;
    return seen.join(", ").toStdString();
  }();
  EXPECT_EQ(windows[0].title, "Standup - meet.google.com");
  // Owner names follow the same rule as applications: the alias where the class is listed,
  // otherwise the class itself, as for XTerm.
  EXPECT_EQ(windows[0].ownerName, "Google Chrome");
  EXPECT_EQ(windows[1].title, "shell");
  EXPECT_EQ(windows[1].ownerName, "XTerm");
}

}  // namespace
