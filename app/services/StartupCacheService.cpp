/*
 * Stores JSON text in the preferences under a main key, with side keys for the time of writing,
 * the owner or the paging data. Reads check those side keys before they decode the main entry,
 * except the read that ignores age. The private helpers throw on a refused write, a refused
 * removal or bad JSON; the public coroutines catch that, log it and end normally, with none as the
 * result of a read. A failure therefore ends the rest of its own sequence, which makes the order
 * of the keys matter.
 */
#include "services/StartupCacheService.h"

#include "services/Preferences.h"
#include "services/models/IsoDateTime.h"
#include "services/models/JsonReader.h"
#include "utils/Clock.h"
#include "utils/Logger.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <stdexcept>

namespace app {
namespace {

const Logger& logger() {
  static const Logger instance(QStringLiteral("StartupCacheService"));
  return instance;
}

const QString kInitialDataKey = QStringLiteral("startup.initial_data.v1");
// Built from the constant above, which must stay declared first: these strings are initialised in
// order of declaration. The result is "startup.initial_data.v1.ts".
const QString kInitialDataTsKey = kInitialDataKey + QStringLiteral(".ts");
const QString kInitialDataUidKey = kInitialDataKey + QStringLiteral(".uid");
const QString kRecentFilesPrefix = QStringLiteral("startup.recent_files.v1");

// Team "42" gives "startup.recent_files.v1:42"; the paging data and the time stamp add ".meta" and
// ".ts" to that. clearRecentFiles finds them all by the shared prefix.
QString recentFilesKey(const QString& teamId) { return kRecentFilesPrefix + QLatin1Char(':') + teamId; }

QString nowText() { return IsoDateTime::fromQDateTime(Clock::current().now().toLocalTime()).toIsoString(); }

// Absent, unreadable, or older than the limit. Exactly at the limit, or in
// the future, is fresh.
bool isStale(const std::optional<QString>& stamp, std::chrono::seconds maxAge) {
  if (!stamp) return true;
  const auto written = IsoDateTime::parse(*stamp);
  if (!written) return true;
  // The clock gives milliseconds and the parsed stamp microseconds, so the clock value is scaled
  // up before subtracting.
  const qint64 nowUs = Clock::current().now().toMSecsSinceEpoch() * 1000;
  const qint64 ageUs = nowUs - written->microsecondsSinceEpoch();
  // For the 15 minute limit the right side is 900,000,000: an age of exactly that is still fresh,
  // one millisecond more is stale. A stamp in the future gives a negative age and passes.
  return ageUs > std::chrono::duration_cast<std::chrono::microseconds>(maxAge).count();
}

// Throws both on malformed text and on valid JSON with another root, such as a list, so callers
// need no check of their own.
QJsonObject decodeObject(const QString& text) {
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError) throw std::runtime_error(error.errorString().toStdString());
  if (!doc.isObject()) throw std::runtime_error("not a JSON object");
  return doc.object();
}

// JsonReadError has a message of its own, which is preferred over what() for the log.
QString errorText(const std::exception& error) {
  if (const auto* read = dynamic_cast<const JsonReadError*>(&error)) return read->message();
  return QString::fromUtf8(error.what());
}

// Matches by ending, in any case: "accessToken" and "refresh_token" match, "tokenExpiry" does not.
bool isTokenField(const QString& key) { return key.endsWith(QLatin1String("token"), Qt::CaseInsensitive); }

// Copies the value recursively. Once a key "integrations" is passed, the flag stays true for
// everything below it, through lists too. So
// {"token":"a","integrations":{"x":{"accessToken":"b","id":1}}} becomes
// {"token":"a","integrations":{"x":{"id":1}}}: the outer token is not under that key and stays.
QJsonValue withoutTokens(const QJsonValue& value, bool inIntegrations) {
  if (value.isArray()) {
    QJsonArray out;
    for (const QJsonValue& element : value.toArray()) out.append(withoutTokens(element, inIntegrations));
    return out;
  }
  if (!value.isObject()) return value;
  const QJsonObject object = value.toObject();
  QJsonObject out;
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (inIntegrations && isTokenField(it.key())) continue;
    out.insert(it.key(), withoutTokens(it.value(), inIntegrations || it.key() == QLatin1String("integrations")));
  }
  return out;
}

// The calendar and meeting integrations carry OAuth tokens; plain
// preferences are no place for them, and the network load brings them back.
QJsonObject withoutIntegrationTokens(const QJsonObject& data) { return withoutTokens(data, false).toObject(); }

}  // namespace

// Turns a refusal into an exception so that the calling sequence stops there and does not go on to
// its later keys.
void StartupCacheService::write(const QString& key, const QString& value) {
  if (!preferences_.setString(key, value)) throw std::runtime_error("could not write " + key.toStdString());
}

void StartupCacheService::remove(const QString& key) {
  if (!preferences_.remove(key)) throw std::runtime_error("could not remove " + key.toStdString());
}

// Does not look at the age; callers that care check the stamp first. Both the list and its paging
// data must exist, otherwise the result is none.
std::optional<CachedFileListState> StartupCacheService::readRecentFiles(const QString& teamId) const {
  const Preferences& prefs = preferences_;
  const auto filesText = prefs.getString(recentFilesKey(teamId));
  const auto metaText = prefs.getString(recentFilesKey(teamId) + QStringLiteral(".meta"));
  if (!filesText || !metaText) return std::nullopt;

  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(filesText->toUtf8(), &error);
  if (error.error != QJsonParseError::NoError) throw std::runtime_error(error.errorString().toStdString());
  if (!doc.isArray()) throw std::runtime_error("cached files are not a JSON list");

  CachedFileListState state;
  const QJsonArray elements = doc.array();
  for (qsizetype i = 0; i < elements.size(); ++i) {
    const QJsonValue element = elements.at(i);
    // An exception from one element leaves the whole read, so the caller gets none and not a
    // shortened list.
    state.files.append(JsonReader::withinElement(i, [&] { return File::fromJson(JsonReader::asObject(element)); }));
  }
  const JsonReader meta(decodeObject(*metaText));
  state.currentPage = meta.integer(QStringLiteral("currentPage"), 1);
  state.hasMore = meta.boolean(QStringLiteral("hasMore"), false);
  // Falls back to the number of files just decoded, so this has to come after the loop.
  state.totalCount = meta.integer(QStringLiteral("totalCount"), state.files.size());
  return state;
}

QCoro::Task<> StartupCacheService::saveInitialData(QJsonObject data, std::optional<QString> userId) {
  try {
    // Tokens are taken out before anything is serialised, so they do not reach the preferences.
    const QJsonObject stored = withoutIntegrationTokens(data);
    write(kInitialDataKey, QString::fromUtf8(QJsonDocument(stored).toJson(QJsonDocument::Compact)));
    // The stamp follows the data: if this write fails, the new data sits under the old stamp, or
    // none, and can only look older than it is.
    write(kInitialDataTsKey, nowText());
    if (userId && !userId->isEmpty()) write(kInitialDataUidKey, *userId);
    const bool known = userId && !userId->isEmpty();
    logger().fine(QStringLiteral("💾 Cached initial data (userId: %1)")
                      .arg(known ? userId->left(8) + QStringLiteral("...") : QStringLiteral("none")));
  } catch (const std::exception& error) {
    logger().warning(QStringLiteral("Failed to cache initial data"), errorText(error));
  }
  co_return;
}

QCoro::Task<std::optional<QJsonObject>> StartupCacheService::getInitialData(std::optional<QString> userId) {
  try {
    const Preferences& prefs = preferences_;
    const auto storedUid = prefs.getString(kInitialDataUidKey);
    // Needs both ids to reject: when the caller gives none, or none was stored, the entry goes on
    // to the age check.
    if (userId && storedUid && *storedUid != *userId) {
      logger().info(QStringLiteral("⚠️ Cached data belongs to different user (%1) — ignoring").arg(*storedUid));
      co_return std::nullopt;
    }
    if (isStale(prefs.getString(kInitialDataTsKey), kInitialDataMaxAge)) {
      logger().fine(QStringLiteral("Cached initial data is stale – ignoring"));
      co_return std::nullopt;
    }
    const auto text = prefs.getString(kInitialDataKey);
    // A fresh stamp does not prove that the data is there, since the keys are stored separately.
    if (!text) co_return std::nullopt;
    co_return decodeObject(*text);
  } catch (const std::exception& error) {
    logger().warning(QStringLiteral("Failed to read cached initial data"), errorText(error));
  }
  co_return std::nullopt;
}

QCoro::Task<> StartupCacheService::saveRecentFiles(QString teamId, QList<File> files, qint64 currentPage, bool hasMore,
                                                   qint64 totalCount) {
  try {
    QJsonArray records;
    for (const File& file : files) records.append(file.toJson());
    // Base of the three keys below. Page 2 of 57 files with more to come is stored under ".meta"
    // as {"currentPage":2,"hasMore":true,"totalCount":57}, the names readRecentFiles looks up.
    const QString key = recentFilesKey(teamId);
    write(key, QString::fromUtf8(QJsonDocument(records).toJson(QJsonDocument::Compact)));
    // Written by hand: the keys keep their documented order.
    write(key + QStringLiteral(".meta"), QStringLiteral(R"({"currentPage":%1,"hasMore":%2,"totalCount":%3})")
                                             .arg(currentPage)
                                             .arg(hasMore ? QStringLiteral("true") : QStringLiteral("false"))
                                             .arg(totalCount));
    // Written last, so a new stamp appears only after both the list and its paging data were
    // accepted.
    write(key + QStringLiteral(".ts"), nowText());
    logger().fine(QStringLiteral("💾 Cached recent files for team ") + teamId);
  } catch (const std::exception& error) {
    logger().warning(QStringLiteral("Failed to cache recent files"), errorText(error));
  }
  co_return;
}

QCoro::Task<std::optional<CachedFileListState>> StartupCacheService::getRecentFiles(QString teamId) {
  try {
    // A missing stamp counts as stale, so a list without one is reachable only through
    // getRecentFilesIgnoreTTL.
    if (isStale(preferences_.getString(recentFilesKey(teamId) + QStringLiteral(".ts")), kRecentFilesMaxAge)) {
      logger().fine(QStringLiteral("Cached recent files for %1 are stale – ignoring").arg(teamId));
      co_return std::nullopt;
    }
    co_return readRecentFiles(teamId);
  } catch (const std::exception& error) {
    logger().warning(QStringLiteral("Failed to read cached recent files"), errorText(error));
  }
  co_return std::nullopt;
}

QCoro::Task<std::optional<CachedFileListState>> StartupCacheService::getRecentFilesIgnoreTTL(QString teamId) {
  try {
    co_return readRecentFiles(teamId);
  } catch (const std::exception& error) {
    logger().warning(QStringLiteral("Failed to read stale cached recent files"), errorText(error));
  }
  co_return std::nullopt;
}

// Each part catches its own failures, so trouble with the initial data does not keep the recent
// files from being cleared.
QCoro::Task<> StartupCacheService::clearAll() {
  auto initialData = clearInitialData();
  co_await initialData;
  auto recentFiles = clearRecentFiles();
  co_await recentFiles;
}

QCoro::Task<> StartupCacheService::clearInitialData() {
  try {
    // The data goes first: if a later removal fails, what remains is a stamp or an id without
    // data, which getInitialData answers with none.
    remove(kInitialDataKey);
    remove(kInitialDataTsKey);
    remove(kInitialDataUidKey);
    logger().fine(QStringLiteral("🧹 Cleared cached initial data"));
  } catch (const std::exception& error) {
    logger().warning(QStringLiteral("Failed to clear cached initial data"), errorText(error));
  }
  co_return;
}

QCoro::Task<> StartupCacheService::clearRecentFiles() {
  try {
    Preferences& prefs = preferences_;
    for (const QString& key : prefs.keys()) {
      // The prefix covers every team's list along with its ".meta" and ".ts" entries. The first
      // refused removal ends the loop.
      if (key.startsWith(kRecentFilesPrefix)) remove(key);
    }
    logger().fine(QStringLiteral("🧹 Cleared cached recent files"));
  } catch (const std::exception& error) {
    logger().warning(QStringLiteral("Failed to clear cached recent files"), errorText(error));
  }
  co_return;
}

}  // namespace app
