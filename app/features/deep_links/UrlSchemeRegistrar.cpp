#include "features/deep_links/UrlSchemeRegistrar.h"

#include "utils/Logger.h"
#include "utils/OffThread.h"
#include "utils/OwnFile.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

#include <optional>
#include <utility>

static void initUrlHandlerResources() { Q_INIT_RESOURCE(url_handler); }

namespace app {
namespace {

const Logger& logger() {
  static const Logger instance(QStringLiteral("UrlSchemeRegistrar"));
  return instance;
}

// The Exec key's quoting: the whole path in double quotes, with the four
// characters that are special inside them escaped by a backslash; a "%"
// is doubled so that it is no field code.
QString quotedExec(const QString& executable) {
  QString quoted;
  for (const QChar c : executable) {
    if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\')) {
      quoted += QLatin1Char('\\');
    }
    quoted += c;
    if (c == QLatin1Char('%')) quoted += QLatin1Char('%');
  }
  // Inside a desktop entry's string value a backslash is itself escaped.
  quoted.replace(QLatin1String("\\"), QLatin1String("\\\\"));
  return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// What one installation has to say, logged on the thread that asked for it.
struct Note {
  bool warning = false;
  QString text;
  std::optional<QString> error;
};
using Notes = QList<Note>;

void runIfPresent(const QString& program, const QStringList& arguments, Notes& notes) {
  const QString path = QStandardPaths::findExecutable(program);
  if (path.isEmpty()) {
    notes.append({false, program + QStringLiteral(" not found; skipping it"), {}});
    return;
  }
  if (!QProcess::startDetached(path, arguments)) notes.append({true, QStringLiteral("⚠️ Could not start ") + program, {}});
}

// Whether xdg-mime already names the entry as the scheme's handler. A tool
// that hangs or talks too much counts as no.
bool isDefaultHandler() {
  const QString path = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
  if (path.isEmpty()) return false;
  QProcess query;
  query.start(path, {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("x-scheme-handler/vantrel")});
  if (!query.waitForFinished(2000)) {
    query.kill();
    query.waitForFinished(500);
    return false;
  }
  return QString::fromUtf8(query.read(256)).trimmed() == QLatin1String(UrlSchemeRegistrar::kEntryName);
}

void registerDefault(Notes& notes) {
  runIfPresent(QStringLiteral("xdg-mime"),
               {QStringLiteral("default"), QString::fromLatin1(UrlSchemeRegistrar::kEntryName),
                QStringLiteral("x-scheme-handler/vantrel")},
               notes);
}

void logNotes(const Notes& notes) {
  for (const Note& note : notes) {
    if (note.warning) {
      logger().warning(note.text, note.error);
    } else {
      logger().info(note.text);
    }
  }
}

// The installation itself: files and child processes only, so it may run on any thread.
bool installQuietly(const QString& entry, const QString& applicationsDirectory, Notes& notes) {
  if (entry.isEmpty() || !QDir().mkpath(applicationsDirectory)) {
    notes.append({true, QStringLiteral("⚠️ Could not register the vantrel link handler"), {}});
    return false;
  }
  const QString path = applicationsDirectory + QLatin1Char('/') + QString::fromLatin1(UrlSchemeRegistrar::kEntryName);
  const QByteArray bytes = entry.toUtf8();
  // Only a regular file is read, and no more than the entry: a FIFO or a
  // device there must not hold this thread for good.
  if (OwnFile::read(path, bytes.size()) == bytes) {
    // The file stays as it is; the handler is set again only when it is not
    // ours (xdg-utils installed since, another program took the scheme).
    if (!isDefaultHandler()) registerDefault(notes);
    return true;
  }
  // QSaveFile would write a link's target: nothing but a regular file stays in the way.
  if (const QString problem = OwnFile::problemWith(path); !problem.isEmpty()) {
    const std::optional<QString> aside = OwnFile::moveAside(path);
    if (!aside) {
      notes.append({true, QStringLiteral("⚠️ Could not move aside ") + path, problem});
      return false;
    }
    notes.append({true, QStringLiteral("⚠️ Unusable file %1 (%2) moved to %3").arg(path, problem, *aside), {}});
  }

  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) < 0 || !file.commit()) {
    notes.append({true, QStringLiteral("⚠️ Could not write the vantrel link handler entry"), file.errorString()});
    return false;
  }
  notes.append({false, QStringLiteral("🔗 Registered the vantrel link handler"), {}});
  registerDefault(notes);
  runIfPresent(QStringLiteral("update-desktop-database"), {applicationsDirectory}, notes);
  return true;
}

}  // namespace

QString UrlSchemeRegistrar::desktopEntry(const QString& executable) {
  static const bool registered = (initUrlHandlerResources(), true);
  Q_UNUSED(registered);
  QFile templateFile(QStringLiteral(":/desktop/vantrel-url-handler.desktop"));
  if (!templateFile.open(QIODevice::ReadOnly)) return {};
  QString entry = QString::fromUtf8(templateFile.readAll());
  // Line breaks in a path would start keys of their own.
  QString oneLine = executable;
  oneLine.remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
  entry.replace(QStringLiteral("@EXEC@"), quotedExec(oneLine));
  return entry;
}

QString UrlSchemeRegistrar::defaultApplicationsDirectory() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/applications");
}

bool UrlSchemeRegistrar::install(const QString& executable, const QString& applicationsDirectory) {
  Notes notes;
  const bool installed = installQuietly(desktopEntry(executable), applicationsDirectory, notes);
  logNotes(notes);
  return installed;
}

QCoro::Task<bool> UrlSchemeRegistrar::installInBackground(QString executable, QString applicationsDirectory) {
  if (applicationsDirectory.isEmpty()) applicationsDirectory = defaultApplicationsDirectory();
  // The entry's template is a resource: read here, where it was registered.
  const QString entry = desktopEntry(executable);
  auto installing = offThread([entry, applicationsDirectory] {
    Notes notes;
    const bool installed = installQuietly(entry, applicationsDirectory, notes);
    return std::make_pair(installed, notes);
  });
  const auto [installed, notes] = co_await installing;
  logNotes(notes);
  co_return installed;
}

}  // namespace app
