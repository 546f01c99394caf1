/*
 * Checks a desktop entry from its text up to its registration with the system. The pure tests
 * compare what desktopEntry returns for awkward executable paths. The install tests run against
 * temporary directories and swap PATH, so that the tools found there are absent, faked by shell
 * scripts that log their calls, or the real xdg-mime with its own home. Registration can finish
 * after install returns, so results are polled from files the tools write, and the environment has
 * to be set before install is called.
 */
#include "features/deep_links/UrlSchemeRegistrar.h"

#include "SessionTestKit.h"
#include "TestWait.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <QCoroTask>

#include <gtest/gtest.h>

using app::UrlSchemeRegistrar;

namespace {

// Returns the first Exec line whole, or a null string when there is none. Splitting on line breaks
// means that a path which broke its line would come back truncated and fail the comparison.
QString execLine(const QString& entry) {
  for (const QString& line : entry.split('\n')) {
    if (line.startsWith("Exec=")) return line;
  }
  return {};
}

TEST(UrlSchemeRegistrar, EntryHandlesTheSchemeWithTheLinkAsArgument) {
  const QString entry = UrlSchemeRegistrar::desktopEntry("/opt/vantrel/Vantrel");
  EXPECT_TRUE(entry.contains("MimeType=x-scheme-handler/vantrel;"));
  EXPECT_TRUE(entry.startsWith("[Desktop Entry]"));
  EXPECT_EQ(execLine(entry), "Exec=\"/opt/vantrel/Vantrel\" %u");
}

TEST(UrlSchemeRegistrar, ExecutablePathsAreQuotedNotInterpreted) {
  struct Case {
    const char* name;
    QString executable;
    QString exec;
  };
  // Two layers of escaping add up here. Quoting the argument turns $ into \$ and a backslash into
  // two; the entry's own string escaping then doubles each backslash. So $HOME is written as
  // \\$HOME, and one backslash ends up as four. A percent sign is doubled to %%, and a line break
  // is dropped.
  const std::vector<Case> cases = {
      {"spaces", "/home/a b/Vantrel", R"(Exec="/home/a b/Vantrel" %u)"},
      {"dollar and backtick", "/tmp/$HOME`id`/V", R"(Exec="/tmp/\\$HOME\\`id\\`/V" %u)"},
      {"double quote", "/tmp/a\"b/V", R"(Exec="/tmp/a\\"b/V" %u)"},
      {"backslash", "/tmp/a\\b/V", R"(Exec="/tmp/a\\\\b/V" %u)"},
      {"percent is no field code", "/tmp/100%u/V", R"(Exec="/tmp/100%%u/V" %u)"},
      {"line break cannot add a key", "/tmp/x\nExec=/bin/evil", R"(Exec="/tmp/xExec=/bin/evil" %u)"},
  };
  for (const auto& c : cases) {
    const QString entry = UrlSchemeRegistrar::desktopEntry(c.executable);
    EXPECT_EQ(execLine(entry), c.exec) << c.name;
    // The leading line break restricts the count to keys at the start of a line. In the line break
    // case the text Exec= occurs twice, but the second one sits inside the quoted path and is not
    // counted.
    EXPECT_EQ(entry.count("\nExec="), 1) << c.name;
  }
}

TEST(UrlSchemeRegistrar, InstallsWithoutXdgTools) {
  QTemporaryDir home;
  QTemporaryDir emptyBin;
  // With an empty directory as PATH neither tool can be found, and install must still report
  // success. The applications directory does not exist yet either, so install has to create it.
  sessiontest::ScopedEnv path("PATH", emptyBin.path());
  const QString applications = home.path() + "/share/applications";
  ASSERT_TRUE(UrlSchemeRegistrar::install("/opt/Vantrel", applications));
  QFile written(applications + "/vantrel-url-handler.desktop");
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromUtf8(written.readAll()), UrlSchemeRegistrar::desktopEntry("/opt/Vantrel"));
}

TEST(UrlSchemeRegistrar, SetsTheEntryAsTheSchemesDefaultHandler) {
  QTemporaryDir home;
  QTemporaryDir bin;
  const QString record = bin.path() + "/calls";
  // xdg-mime answers a query with the handler its "default" set last.
  const QString chosen = bin.path() + "/chosen";
  for (const QString tool : {"xdg-mime", "update-desktop-database"}) {
    QFile script(bin.path() + "/" + tool);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // One script plays both tools: %1 is the tool's name, %2 the log and %3 the file with the
    // chosen handler, while $1 and $2 belong to the shell. A query exits before the logging line,
    // so only registrations add to the log. For update-desktop-database $1 is a directory, so that
    // call is logged and leaves the chosen handler alone.
    script.write(QString("#!/bin/sh\n"
                         "if [ \"$1\" = query ]; then cat '%3' 2>/dev/null; exit 0; fi\n"
                         "[ \"$1\" = default ] && echo \"$2\" > '%3'\n"
                         "echo \"%1 $*\" >> '%2'\n")
                     .arg(tool, record, chosen)
                     .toUtf8());
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  // The fakes come first and so hide any installed tools. The system directories stay on the path
  // because the script itself needs cat.
  sessiontest::ScopedEnv path("PATH", bin.path() + ":/usr/bin:/bin");
  const QString applications = home.path() + "/applications";
  ASSERT_TRUE(UrlSchemeRegistrar::install("/opt/Vantrel", applications));
  // A log that does not exist yet reads as empty, so polling can start before either tool has run.
  const auto calls = [&record] {
    QFile file(record);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  };
  // Two line breaks mean two finished log lines. The checks below use contains because the order
  // of the two tools is not part of the contract.
  ASSERT_TRUE(testsupport::waitUntil([&] { return calls().count('\n') == 2; }));
  EXPECT_TRUE(calls().contains("xdg-mime default vantrel-url-handler.desktop x-scheme-handler/vantrel\n"));
  EXPECT_TRUE(calls().contains("update-desktop-database " + applications + "\n"));

  // An unchanged entry that is the handler is not registered again.
  ASSERT_TRUE(UrlSchemeRegistrar::install("/opt/Vantrel", applications));
  testsupport::drainEvents();
  // The count holds although install may have queried the handler again, since queries leave no
  // line. It would grow if the second call had set the default or refreshed the database.
  EXPECT_EQ(calls().count('\n'), 2);
}

// Start-up registers in the background: while a slow xdg-mime answers the
// query (as the real one does, in up to a second), the caller's event loop
// keeps turning, and the handler is set once it has answered.
TEST(UrlSchemeRegistrar, TheBackgroundInstallLetsTheCallerRunWhileTheToolsWork) {
  QTemporaryDir home;
  QTemporaryDir bin;
  const QString record = bin.path() + "/calls";
  QFile script(bin.path() + "/xdg-mime");
  ASSERT_TRUE(script.open(QIODevice::WriteOnly));
  // The query names a different handler, so the unchanged file alone is not enough to skip
  // registration. Its half second of sleep is the window in which the event loop must keep
  // turning.
  script.write(QString("#!/bin/sh\n"
                       "if [ \"$1\" = query ]; then sleep 0.5; echo other.desktop; exit 0; fi\n"
                       "echo \"xdg-mime $*\" >> '%1'\n")
                   .arg(record)
                   .toUtf8());
  script.close();
  script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  sessiontest::ScopedEnv path("PATH", bin.path() + ":/usr/bin:/bin");
  const QString applications = home.path() + "/applications";
  // An unchanged entry: the install asks xdg-mime whose handler the scheme is.
  ASSERT_TRUE(QDir().mkpath(applications));
  QFile entry(applications + "/vantrel-url-handler.desktop");
  ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
  entry.write(UrlSchemeRegistrar::desktopEntry("/opt/Vantrel").toUtf8());
  entry.close();

  // Empty means the install is still running, which a plain bool could not tell apart from a
  // failed one.
  std::optional<bool> installed;
  int turns = 0;
  QTimer turn;
  // Ticks count only until the result arrives. Half a second at 10 ms allows about 50 of them, so
  // asking for more than 5 leaves room for a slow machine.
  QObject::connect(&turn, &QTimer::timeout, [&] { turns += installed ? 0 : 1; });
  turn.start(10);
  // The lambda needs a name because the coroutine reaches its captures through the lambda object,
  // which must live until the coroutine ends. A QCoro task runs at once up to its first
  // suspension, so the check after the call sees whether it really suspended.
  auto body = [&]() -> QCoro::Task<> { installed = co_await UrlSchemeRegistrar::installInBackground("/opt/Vantrel", applications); };
  auto run = body();
  EXPECT_FALSE(installed.has_value()) << "the caller waited for the tools";
  ASSERT_TRUE(testsupport::waitUntil([&] { return installed.has_value(); }, 10000));
  EXPECT_TRUE(*installed);
  EXPECT_GT(turns, 5);
  // The tool runs detached: its line may be written a moment after its file appears.
  QString written;
  // The outcome of this wait is ignored because the comparison below reports a timeout better, by
  // showing the text last read. The closing line break marks a complete line.
  testsupport::waitUntil([&] {
    QFile calls(record);
    written = calls.open(QIODevice::ReadOnly) ? QString::fromUtf8(calls.readAll()) : QString();
    return written.endsWith('\n');
  }, 5000);
  EXPECT_EQ(written, "xdg-mime default vantrel-url-handler.desktop x-scheme-handler/vantrel\n");
}

// The real xdg-mime of the set-up names the entry after a start; a second
// start leaves the file as it was.
TEST(UrlSchemeRegistrar, XdgMimeNamesTheEntryAfterAStart) {
  const QString xdgMime = QStandardPaths::findExecutable("xdg-mime");
  if (xdgMime.isEmpty()) GTEST_SKIP() << "xdg-utils is not installed (scripts/setup.sh installs it)";
  QTemporaryDir home;
  // Child processes inherit these variables, so both the install and the query below work on the
  // temporary home and leave the real user's defaults alone. The applications directory lies under
  // XDG_DATA_HOME, where xdg-mime looks for a user's entries.
  sessiontest::ScopedEnv homeEnv("HOME", home.path());
  sessiontest::ScopedEnv config("XDG_CONFIG_HOME", home.path() + "/config");
  sessiontest::ScopedEnv data("XDG_DATA_HOME", home.path() + "/data");
  sessiontest::ScopedEnv desktop("XDG_CURRENT_DESKTOP", std::nullopt);
  QDir().mkpath(home.path() + "/config");
  const QString applications = home.path() + "/data/applications";
  const QString entry = applications + "/vantrel-url-handler.desktop";
  const auto handler = [&] {
    QProcess query;
    query.start(xdgMime, {"query", "default", "x-scheme-handler/vantrel"});
    return query.waitForFinished(5000) ? QString::fromUtf8(query.readAllStandardOutput()).trimmed() : QString();
  };
  ASSERT_TRUE(UrlSchemeRegistrar::install("/opt/Vantrel", applications));
  EXPECT_TRUE(testsupport::waitUntil([&] { return handler() == "vantrel-url-handler.desktop"; }, 10000));
  // A query can also name an entry merely because its MimeType matches. The line in mimeapps.list
  // exists only once the default has been set explicitly.
  EXPECT_TRUE(testsupport::waitUntil([&] {
    QFile list(home.path() + "/config/mimeapps.list");
    return list.open(QIODevice::ReadOnly) &&
           list.readAll().contains("x-scheme-handler/vantrel=vantrel-url-handler.desktop");
  }, 10000)) << "set as the default, not only found";

  const QDateTime written = QFileInfo(entry).lastModified();
  ASSERT_TRUE(UrlSchemeRegistrar::install("/opt/Vantrel", applications));
  EXPECT_EQ(QFileInfo(entry).lastModified(), written) << "an unchanged entry is not written again";
  EXPECT_EQ(handler(), "vantrel-url-handler.desktop");
}

}  // namespace
