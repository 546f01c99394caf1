#include "features/deep_links/UrlSchemeRegistrar.h"

#include "utils/Logger.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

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

void runIfPresent(const QString& program, const QStringList& arguments) {
  const QString path = QStandardPaths::findExecutable(program);
  if (path.isEmpty()) {
    logger().info(program + QStringLiteral(" not found; skipping it"));
    return;
  }
  if (!QProcess::startDetached(path, arguments)) logger().warning(QStringLiteral("⚠️ Could not start ") + program);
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

void registerDefault() {
  runIfPresent(QStringLiteral("xdg-mime"), {QStringLiteral("default"), QString::fromLatin1(UrlSchemeRegistrar::kEntryName),
                                            QStringLiteral("x-scheme-handler/vantrel")});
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
  const QString entry = desktopEntry(executable);
  if (entry.isEmpty() || !QDir().mkpath(applicationsDirectory)) {
    logger().warning(QStringLiteral("⚠️ Could not register the vantrel link handler"));
    return false;
  }
  const QString path = applicationsDirectory + QLatin1Char('/') + QString::fromLatin1(kEntryName);
  QFile existing(path);
  if (existing.open(QIODevice::ReadOnly) && QString::fromUtf8(existing.read(entry.toUtf8().size() + 1)) == entry) {
    // The file stays as it is; the handler is set again only when it is not
    // ours (xdg-utils installed since, another program took the scheme).
    if (!isDefaultHandler()) registerDefault();
    return true;
  }
  existing.close();

  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(entry.toUtf8()) < 0 || !file.commit()) {
    logger().warning(QStringLiteral("⚠️ Could not write the vantrel link handler entry"), file.errorString());
    return false;
  }
  logger().info(QStringLiteral("🔗 Registered the vantrel link handler"));
  registerDefault();
  runIfPresent(QStringLiteral("update-desktop-database"), {applicationsDirectory});
  return true;
}

}  // namespace app
