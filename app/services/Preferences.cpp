/*
 * Keeps typed settings under string keys, either in a map in memory or in an INI file with a
 * folder of separate files for large texts. Typed setters put a kind letter before the text and
 * pass it to setValue, which chooses the place by size; value() finds it again and the typed
 * getters strip the letter. A null settings_ means memory mode, so it is tested before any disk
 * work. Changes on disk end with guardIni() and then sync(), in that order, so the path is checked
 * before the file is written.
 */
#include "services/Preferences.h"

#include "utils/Logger.h"
#include "utils/OwnFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>

namespace app {
namespace {

// Keys live in one group, large values' markers in another, so no key name
// can collide with the bookkeeping.
const QString kValues = QStringLiteral("values/");
const QString kLarge = QStringLiteral("large/");

// Not owned: whoever calls setShared must keep the object alive for as long as shared() may return
// it.
Preferences* g_shared = nullptr;

const Logger& log() {
  static const Logger logger(QStringLiteral("Preferences"));
  return logger;
}

// A folder of ours that is a link or a file is set aside and made afresh.
void ensureOwnFolder(const QString& path) {
  // The link test stands apart because exists() and isDir() follow links: a link to a folder would
  // pass as a folder, and a broken link as a missing path.
  const QFileInfo info(path);
  if (info.isSymLink() || (info.exists() && !info.isDir())) {
    OwnFile::setAside(path, info.isSymLink() ? QStringLiteral("a link, not a folder") : QStringLiteral("not a folder"),
                      log());
  }
  QDir().mkpath(path);
}

// QSettings treats "/" and "\" in keys as group separators; keep keys opaque.
QString settingsKey(const QString& group, const QString& key) {
  // The key "a/b" in the values group becomes "values/a%2Fb". Percent-encoded text is plain ASCII,
  // so Latin-1 loses nothing.
  return group + QString::fromLatin1(key.toUtf8().toPercentEncoding());
}

QString keyFromSettingsKey(const QString& stored) {
  return QString::fromUtf8(QByteArray::fromPercentEncoding(stored.toLatin1()));
}

}  // namespace

std::unique_ptr<Preferences> Preferences::open(const QString& directory) {
  std::unique_ptr<Preferences> p(new Preferences());
  p->directory_ = directory;
  ensureOwnFolder(directory);
  ensureOwnFolder(QDir(directory).filePath(QStringLiteral("large")));
  // QSettings reads the file whole and writes through a link: only a
  // regular file within the cap is left for it.
  OwnFile::prepareWrite(p->iniPath(), log(), kMaxIniBytes);
  p->settings_ = std::make_unique<QSettings>(p->iniPath(), QSettings::IniFormat);
  return p;
}

std::unique_ptr<Preferences> Preferences::inMemory() { return std::unique_ptr<Preferences>(new Preferences()); }

QString Preferences::defaultDirectory() {
  return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
      .filePath(QStringLiteral("preferences"));
}

Preferences& Preferences::shared() {
  if (!g_shared) {
    // Opened only if no object was set, and only once: after setShared(nullptr) the next call
    // returns this same object.
    static std::unique_ptr<Preferences> fallback = open(defaultDirectory());
    g_shared = fallback.get();
  }
  return *g_shared;
}

void Preferences::setShared(Preferences* preferences) { g_shared = preferences; }

Preferences::~Preferences() {
  if (!settings_) return;
  guardIni();
  settings_->sync();
}

QString Preferences::iniPath() const { return QDir(directory_).filePath(QStringLiteral("preferences.ini")); }

void Preferences::guardIni() const { OwnFile::prepareWrite(iniPath(), log()); }

QString Preferences::largeValuePath(const QString& key) const {
  // The hash gives a file name of fixed length whatever the key contains. It cannot be turned back
  // into the key, so keys() relies on the markers.
  const QByteArray name = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex();
  return QDir(directory_).filePath(QStringLiteral("large/") + QString::fromLatin1(name) + QStringLiteral(".value"));
}

bool Preferences::removeLargeValue(const QString& key) {
  const QString marker = settingsKey(kLarge, key);
  // The marker alone says whether a large value exists, so for a small value no file is touched.
  if (!settings_->contains(marker)) return true;
  settings_->remove(marker);
  QFile::remove(largeValuePath(key));
  return true;
}

bool Preferences::setValue(const QString& key, const QString& text) {
  if (!settings_) {
    memory_.insert(key, text);
    return true;
  }
  // UTF-8 takes at least one byte per UTF-16 unit: skip the conversion for short texts.
  const bool large = text.size() > kLargeValueBytes / 3 && text.toUtf8().size() > kLargeValueBytes;
  // A UTF-16 unit takes at most three UTF-8 bytes, so a text of up to a third of the limit cannot
  // exceed it. A text of exactly the limit is still small.
  if (large) {
    // QSaveFile would replace a link's target: the name must be ours.
    if (!OwnFile::prepareWrite(largeValuePath(key), log())) return false;
    QSaveFile file(largeValuePath(key));
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write(text.toUtf8());
    // commit() also fails if an earlier write failed, which is why write()'s result is not tested.
    if (!file.commit()) return false;
    // Reached only with the file complete, so a failed save leaves both the small entry and the
    // marker as they were.
    settings_->remove(settingsKey(kValues, key));
    settings_->setValue(settingsKey(kLarge, key), true);
  } else {
    // value() looks at the marker first, so one left behind would hide the new small text.
    removeLargeValue(key);
    settings_->setValue(settingsKey(kValues, key), text);
  }
  guardIni();
  // Writes now instead of later, so that status() covers this change.
  settings_->sync();
  return settings_->status() == QSettings::NoError;
}

std::optional<QString> Preferences::value(const QString& key) const {
  if (!settings_) {
    const auto it = memory_.constFind(key);
    if (it == memory_.cend()) return std::nullopt;
    return it.value();
  }
  if (settings_->contains(settingsKey(kLarge, key))) {
    const QString path = largeValuePath(key);
    QString problem;
    const std::optional<QByteArray> bytes = OwnFile::read(path, kMaxLargeValueFileBytes, &problem);
    if (!bytes) {
      // Only a file with a described problem is moved away. The marker stays either way, so keys()
      // still lists the key while containsKey() says false.
      if (!problem.isEmpty()) OwnFile::setAside(path, problem, log());
      return std::nullopt;
    }
    return QString::fromUtf8(*bytes);
  }
  const QString k = settingsKey(kValues, key);
  if (!settings_->contains(k)) return std::nullopt;
  return settings_->value(k).toString();
}

// Every value is kept as text with a one-letter kind in front, so a read of
// the wrong kind finds nothing instead of a converted value.
namespace {
QString tagged(QChar kind, const QString& text) { return QString(kind) + QLatin1Char(':') + text; }
std::optional<QString> untag(const std::optional<QString>& v, QChar kind) {
  if (!v) return std::nullopt;
  const QString& s = *v;
  // Two characters are enough: "s:" is a stored empty string, not a missing one. Asking for the
  // integer kind of "s:42" finds nothing.
  if (s.size() < 2 || s[0] != kind || s[1] != QLatin1Char(':')) return std::nullopt;
  return s.mid(2);
}
}  // namespace

std::optional<QString> Preferences::getString(const QString& key) const { return untag(value(key), u's'); }

std::optional<bool> Preferences::getBool(const QString& key) const {
  const auto t = untag(value(key), u'b');
  if (!t) return std::nullopt;
  return *t == QLatin1String("true");
}

std::optional<qint64> Preferences::getInt(const QString& key) const {
  const auto t = untag(value(key), u'i');
  // Stays false when there is no tagged text, so a missing key and an unreadable number both end
  // as nullopt.
  bool ok = false;
  const qint64 n = t ? t->toLongLong(&ok) : 0;
  return ok ? std::optional<qint64>(n) : std::nullopt;
}

std::optional<double> Preferences::getDouble(const QString& key) const {
  const auto t = untag(value(key), u'd');
  bool ok = false;
  const double d = t ? t->toDouble(&ok) : 0;
  return ok ? std::optional<double>(d) : std::nullopt;
}

std::optional<QStringList> Preferences::getStringList(const QString& key) const {
  const auto t = untag(value(key), u'l');
  if (!t) return std::nullopt;
  const QJsonDocument doc = QJsonDocument::fromJson(t->toUtf8());
  if (!doc.isArray()) return std::nullopt;
  QStringList list;
  // An element that is not a string becomes an empty string, which keeps the positions of the
  // others.
  for (const QJsonValue& v : doc.array()) list.append(v.toString());
  return list;
}

bool Preferences::setString(const QString& key, const QString& value) { return setValue(key, tagged(u's', value)); }
bool Preferences::setBool(const QString& key, bool value) {
  return setValue(key, tagged(u'b', value ? QStringLiteral("true") : QStringLiteral("false")));
}
bool Preferences::setInt(const QString& key, qint64 value) { return setValue(key, tagged(u'i', QString::number(value))); }
bool Preferences::setDouble(const QString& key, double value) {
  // Seventeen significant digits bring back the same double: 0.1 is stored as 0.10000000000000001
  // and reads as 0.1 again.
  return setValue(key, tagged(u'd', QString::number(value, 'g', 17)));
}
bool Preferences::setStringList(const QString& key, const QStringList& value) {
  // JSON keeps item borders, so items may hold commas, quotes or line breaks.
  return setValue(key, tagged(u'l', QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(value))
                                                          .toJson(QJsonDocument::Compact))));
}

// Reads the whole value, so for a large one this costs a file read.
bool Preferences::containsKey(const QString& key) const { return value(key).has_value(); }

QStringList Preferences::keys() const {
  if (!settings_) return memory_.keys();
  QStringList result;
  for (const QString& group : {QStringLiteral("values"), QStringLiteral("large")}) {
    settings_->beginGroup(group);
    // Encoded keys hold no separator, so each is a direct child of its group and childKeys() finds
    // them all.
    for (const QString& k : settings_->childKeys()) result.append(keyFromSettingsKey(k));
    settings_->endGroup();
  }
  return result;
}

bool Preferences::remove(const QString& key) {
  if (!settings_) {
    memory_.remove(key);
    return true;
  }
  removeLargeValue(key);
  settings_->remove(settingsKey(kValues, key));
  guardIni();
  settings_->sync();
  return settings_->status() == QSettings::NoError;
}

bool Preferences::clear() {
  if (!settings_) {
    memory_.clear();
    return true;
  }
  // Must come before settings_->clear(): the markers it wipes are the only way to find the large
  // files. keys() returns a list of its own, so removing entries does not disturb the loop.
  for (const QString& key : keys()) removeLargeValue(key);
  settings_->clear();
  guardIni();
  settings_->sync();
  return settings_->status() == QSettings::NoError;
}

}  // namespace app
