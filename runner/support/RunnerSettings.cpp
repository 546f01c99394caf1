#include "runner/support/RunnerSettings.h"

#include "runner/support/RunnerLog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QStandardPaths>

#include <cmath>

namespace runner {

RunnerSettings::RunnerSettings() = default;

RunnerSettings::RunnerSettings(QString filePath) : filePath_(std::move(filePath)) { load(); }

QString RunnerSettings::defaultFilePath() {
  return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
      .filePath(QStringLiteral("runner-settings.json"));
}

void RunnerSettings::load() {
  QFile file(filePath_);
  if (!file.exists()) return;
  if (!file.open(QIODevice::ReadOnly)) {
    consoleLine(QStringLiteral("❌ RunnerSettings: cannot read ") + filePath_ + QStringLiteral(": ") +
                file.errorString());
    return;
  }
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
  file.close();
  if (error.error == QJsonParseError::NoError && doc.isObject()) {
    values_ = doc.object();
    return;
  }
  // Keep the damaged file for inspection; the next write starts afresh.
  const QString aside = filePath_ + QStringLiteral(".unreadable-") +
                        QString::number(QDateTime::currentSecsSinceEpoch());
  QFile::rename(filePath_, aside);
  consoleLine(QStringLiteral("⚠️ RunnerSettings: unreadable settings file moved to ") + aside);
}

bool RunnerSettings::save() const {
  if (filePath_.isEmpty()) return true;
  QDir().mkpath(QFileInfo(filePath_).absolutePath());
  QSaveFile file(filePath_);
  if (!file.open(QIODevice::WriteOnly) ||
      file.write(QJsonDocument(values_).toJson(QJsonDocument::Indented)) < 0 || !file.commit()) {
    consoleLine(QStringLiteral("❌ RunnerSettings: cannot write ") + filePath_ + QStringLiteral(": ") +
                file.errorString());
    return false;
  }
  return true;
}

std::optional<QString> RunnerSettings::string(const QString& key) const {
  const QJsonValue v = values_.value(key);
  if (!v.isString()) return std::nullopt;
  return v.toString();
}

std::optional<bool> RunnerSettings::boolean(const QString& key) const {
  const QJsonValue v = values_.value(key);
  if (!v.isBool()) return std::nullopt;
  return v.toBool();
}

std::optional<qint64> RunnerSettings::integer(const QString& key) const {
  const QJsonValue v = values_.value(key);
  if (!v.isDouble()) return std::nullopt;
  const double d = v.toDouble();
  // JSON numbers are doubles: only whole values within 2^53 are integers.
  if (std::trunc(d) != d || std::fabs(d) > 9007199254740992.0) return std::nullopt;
  return qint64(d);
}

std::optional<double> RunnerSettings::number(const QString& key) const {
  const QJsonValue v = values_.value(key);
  if (!v.isDouble()) return std::nullopt;
  return v.toDouble();
}

std::optional<QStringList> RunnerSettings::stringList(const QString& key) const {
  const QJsonValue v = values_.value(key);
  if (!v.isArray()) return std::nullopt;
  QStringList out;
  for (const QJsonValue& item : v.toArray()) {
    if (!item.isString()) return std::nullopt;
    out.append(item.toString());
  }
  return out;
}

bool RunnerSettings::setValue(const QString& key, const QVariant& value) {
  values_.insert(key, QJsonValue::fromVariant(value));
  return save();
}

bool RunnerSettings::remove(const QString& key) {
  if (!values_.contains(key)) return true;
  values_.remove(key);
  return save();
}

}  // namespace runner
