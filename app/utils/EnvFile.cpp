/*
 * Turns an environment file into a key-to-value map. load() picks the reader by path, a plain
 * QFile for resources and the size-limited OwnFile for the disk, and passes the decoded text to
 * parse(). Lines without a usable key are skipped silently, so only reading can fail.
 */
#include "utils/EnvFile.h"

#include "utils/OwnFile.h"

#include <QFile>

namespace app {

std::optional<QMap<QString, QString>> EnvFile::load(const QString& path, QString* error) {
  if (path.startsWith(QLatin1Char(':'))) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
      if (error) *error = QStringLiteral("%1: %2").arg(path, file.errorString());
      return std::nullopt;
    }
    return parse(QString::fromUtf8(file.readAll()));
  }
  // Looked for in folders anyone may write to: a FIFO, a device or a huge
  // file there must not hold up or swell the start.
  QString problem;
  const std::optional<QByteArray> bytes = OwnFile::readThroughLinks(path, kMaxBytes, &problem);
  if (!bytes) {
    // An empty problem text is reported as a missing file.
    if (error) *error = QStringLiteral("%1: %2").arg(path, problem.isEmpty() ? QStringLiteral("No such file or directory") : problem);
    return std::nullopt;
  }
  // These bytes come without QFile's text mode, so carriage returns are dropped here.
  return parse(QString::fromUtf8(*bytes).remove(QLatin1Char('\r')));
}

QMap<QString, QString> EnvFile::parse(const QString& text) {
  QMap<QString, QString> values;
  for (const QString& raw : text.split(QLatin1Char('\n'))) {
    const QString line = raw.trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    // Skips lines with no "=" and those that begin with it, which have no key.
    if (eq <= 0) continue;
    const QString key = line.left(eq).trimmed();
    QString value = line.mid(eq + 1).trimmed();
    // Needs two characters, so that a lone quote is not taken for a pair. Only one matching outer
    // pair goes: "'a'" in double quotes keeps its single ones.
    if (value.size() >= 2 && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\'')) &&
        value.back() == value.front()) {
      value = value.mid(1, value.size() - 2);
    }
    // A repeated key keeps its last value.
    values.insert(key, value);
  }
  return values;
}

}  // namespace app
