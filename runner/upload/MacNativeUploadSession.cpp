/*
 * Keeps the record of one multipart upload: which parts are in, pending or failed, with byte and
 * error totals, and turns that record into JSON and back. A part that succeeds or fails leaves the
 * pending list, and a success also clears its failure entry, so the lists follow the part through
 * its retries. The completeness check and the list of retryable parts are worked out from those
 * lists on each call. Reading is strict: one malformed required field or part entry refuses the
 * whole record. Nothing here locks, so callers sharing a record between threads must guard it
 * themselves.
 */
#include "runner/upload/MacNativeUploadSession.h"

#include "runner/upload/ServiceId.h"

#include "timing/Clock.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>

#include <cmath>

namespace runner {
namespace {

QDateTime now() { return timing::Clock::current().now(); }

// Cuts to whole seconds in UTC, so 12:00:05.987 becomes 12:00:05Z. The result has the form
// Reader::timestamp accepts, but a time read back can be up to a second earlier than the one in
// memory.
QString timestampText(const QDateTime& time) {
  QDateTime whole = time.toUTC();
  whole.setTime(QTime(whole.time().hour(), whole.time().minute(), whole.time().second()));
  return whole.toString(Qt::ISODate);
}

// Readers of one JSON object: each answers none for a missing key or a value
// of another kind, so a record is read whole or not at all.
struct Reader {
  // Held by reference, so the object being read must outlive its Reader.
  const QJsonObject& json;

  std::optional<QString> text(const char* key) const {
    const QJsonValue v = json.value(QLatin1String(key));
    if (!v.isString()) return std::nullopt;
    return v.toString();
  }

  static std::optional<qint64> integerOf(const QJsonValue& v) {
    if (!v.isDouble()) return std::nullopt;
    const double d = v.toDouble();
    // JSON numbers arrive as doubles. Fractions such as 2.5 are refused rather than rounded, and
    // 2^53 is the bound because above it a double can no longer hold every integer exactly.
    if (std::trunc(d) != d || std::fabs(d) > 9007199254740992.0) return std::nullopt;
    return qint64(d);
  }

  std::optional<qint64> integer(const char* key) const { return integerOf(json.value(QLatin1String(key))); }

  // Takes a bare value rather than a key, so that the plain numbers in pendingParts pass the same
  // range check, 1 to kMaxPartNumber, as the partNumber field of the part objects.
  static std::optional<qint64> partNumberOf(const QJsonValue& v) {
    const std::optional<qint64> n = integerOf(v);
    if (!n || *n < 1 || *n > MacNativeUploadSession::kMaxPartNumber) return std::nullopt;
    return n;
  }
  std::optional<qint64> partNumber(const char* key) const { return partNumberOf(json.value(QLatin1String(key))); }

  // Read from a file, it may become a file name or a route: only the fixed form.
  std::optional<QString> id(const char* key) const {
    std::optional<QString> t = text(key);
    if (!t || !isServiceId(*t)) return std::nullopt;
    return t;
  }
  std::optional<QString> uploadId(const char* key) const {
    std::optional<QString> t = text(key);
    if (!t || !isUploadId(*t)) return std::nullopt;
    return t;
  }

  std::optional<QDateTime> timestamp(const char* key) const {
    // The zone is mandatory, because Qt would read a time without one as local time and the
    // instant would depend on the machine. Fractions of a second are refused too.
    static const QRegularExpression form(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(Z|[+-]\\d{2}:\\d{2})$"));
    const std::optional<QString> t = text(key);
    if (!t || !form.match(*t).hasMatch()) return std::nullopt;
    const QDateTime parsed = QDateTime::fromString(*t, Qt::ISODate);
    // The pattern only checks digits: a date such as 2023-02-30 matches it and is caught here.
    if (!parsed.isValid()) return std::nullopt;
    return parsed.toUTC();
  }

  // Missing and null both mean absent; anything else must be of the kind.
  template <typename T, typename Read>
  bool optional(const char* key, std::optional<T>& out, Read read) const {
    const QJsonValue v = json.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) return true;
    out = read(key);
    return out.has_value();
  }

  std::optional<QJsonArray> array(const char* key) const {
    const QJsonValue v = json.value(QLatin1String(key));
    if (!v.isArray()) return std::nullopt;
    return v.toArray();
  }
};

// Ends the recursion of the variadic overload below, and must stay declared before it to be found
// from there.
template <typename T>
bool allSet(const T& value) {
  return value.has_value();
}
template <typename T, typename... Rest>
bool allSet(const T& first, const Rest&... rest) {
  return first.has_value() && allSet(rest...);
}

}  // namespace

// Safe to repeat for the same part: a second report of part 3 with 5242880 bytes keeps the first
// entry and adds nothing to totalBytesUploaded, though lastModifiedAt still moves.
void MacNativeUploadSession::markPartUploaded(qint64 partNumber, const QString& etag, qint64 size) {
  pendingParts.removeAll(partNumber);
  failedParts.removeIf([partNumber](const MacFailedPart& p) { return p.partNumber == partNumber; });
  const bool known = std::any_of(uploadedParts.cbegin(), uploadedParts.cend(),
                                 [partNumber](const MacUploadedPart& p) { return p.partNumber == partNumber; });
  if (!known) {
    uploadedParts.append(MacUploadedPart{partNumber, etag, size, now()});
    totalBytesUploaded += size;
  }
  lastModifiedAt = now();
}

void MacNativeUploadSession::markPartFailed(qint64 partNumber, const QString& error) {
  notePartFailure(partNumber, error, true);
  // Counts failures over the whole session. It stays when a part later succeeds, whereas the
  // part's own retryCount goes with its failure entry.
  errorCount += 1;
}

// Lists the part as failed without using up an attempt: retryCount and errorCount stay as they
// are, so a long wait cannot push the part over the retry limit.
void MacNativeUploadSession::markPartWaiting(qint64 partNumber, const QString& error) {
  notePartFailure(partNumber, error, false);
}

void MacNativeUploadSession::notePartFailure(qint64 partNumber, const QString& error, bool countsAsAttempt) {
  pendingParts.removeAll(partNumber);
  auto it = std::find_if(failedParts.begin(), failedParts.end(),
                         [partNumber](const MacFailedPart& p) { return p.partNumber == partNumber; });
  if (it != failedParts.end()) {
    it->lastError = error;
    if (countsAsAttempt) it->retryCount += 1;
    it->lastAttemptAt = now();
  } else {
    // A part that first lands here through a wait starts at 0. A wait followed by two real
    // failures therefore ends at retryCount 2.
    failedParts.append(MacFailedPart{partNumber, error, countsAsAttempt ? 1 : 0, now()});
  }
  lastError = error;
  lastModifiedAt = now();
}

bool MacNativeUploadSession::hasAllParts() const {
  // Without an expected total the recording has not been counted yet, so the answer is false. Too
  // few entries also end the check early.
  if (!totalPartsExpected || uploadedParts.size() < *totalPartsExpected) return false;
  // The count alone proves nothing: with 3 expected and parts 1, 2 and 4 uploaded the sizes agree,
  // yet part 3 is missing. Each number from 1 to the total is looked up instead.
  QSet<qint64> numbers;
  for (const MacUploadedPart& p : uploadedParts) numbers.insert(p.partNumber);
  for (qint64 n = 1; n <= *totalPartsExpected; ++n) {
    if (!numbers.contains(n)) return false;
  }
  return true;
}

QList<qint64> MacNativeUploadSession::getRetryableParts(qint64 retryLimit) const {
  QList<qint64> parts;
  for (const MacFailedPart& p : failedParts) {
    // The limit is exclusive: with 5, a part that failed 4 times is returned and one that failed 5
    // times is not.
    if (p.retryCount < retryLimit) parts.append(p.partNumber);
  }
  return parts;
}

QJsonObject MacNativeUploadSession::toJson() const {
  QJsonArray uploaded;
  for (const MacUploadedPart& p : uploadedParts) {
    uploaded.append(QJsonObject{{QStringLiteral("partNumber"), p.partNumber},
                                {QStringLiteral("etag"), p.etag},
                                {QStringLiteral("size"), p.size},
                                {QStringLiteral("uploadedAt"), timestampText(p.uploadedAt)}});
  }
  QJsonArray pending;
  for (qint64 n : pendingParts) pending.append(n);
  QJsonArray failed;
  for (const MacFailedPart& p : failedParts) {
    failed.append(QJsonObject{{QStringLiteral("partNumber"), p.partNumber},
                              {QStringLiteral("lastError"), p.lastError},
                              {QStringLiteral("retryCount"), p.retryCount},
                              {QStringLiteral("lastAttemptAt"), timestampText(p.lastAttemptAt)}});
  }
  QJsonObject json{{QStringLiteral("id"), id},
                   {QStringLiteral("uploadId"), uploadId},
                   {QStringLiteral("fileId"), fileId},
                   {QStringLiteral("teamId"), teamId},
                   {QStringLiteral("folderId"), folderId},
                   {QStringLiteral("fileName"), fileName},
                   {QStringLiteral("contentType"), contentType},
                   {QStringLiteral("state"), toJsonText(state)},
                   {QStringLiteral("createdAt"), timestampText(createdAt)},
                   {QStringLiteral("lastModifiedAt"), timestampText(lastModifiedAt)},
                   {QStringLiteral("uploadedParts"), uploaded},
                   {QStringLiteral("pendingParts"), pending},
                   {QStringLiteral("failedParts"), failed},
                   {QStringLiteral("nextPartNumber"), nextPartNumber},
                   {QStringLiteral("totalBytesUploaded"), totalBytesUploaded},
                   {QStringLiteral("errorCount"), errorCount}};
  // Absent optionals are left out rather than written as null; fromJson takes both as absent.
  if (totalPartsExpected) json.insert(QStringLiteral("totalPartsExpected"), *totalPartsExpected);
  if (lastError) json.insert(QStringLiteral("lastError"), *lastError);
  return json;
}

std::optional<MacNativeUploadSession> MacNativeUploadSession::fromJson(const QJsonObject& json) {
  const Reader r{json};
  MacNativeUploadSession s;
  const auto id = r.id("id"), uploadId = r.uploadId("uploadId"), fileId = r.id("fileId"), teamId = r.id("teamId"),
             folderId = r.id("folderId"), fileName = r.text("fileName"), contentType = r.text("contentType"),
             stateText = r.text("state");
  const auto createdAt = r.timestamp("createdAt"), lastModifiedAt = r.timestamp("lastModifiedAt");
  const auto nextPartNumber = r.integer("nextPartNumber"), totalBytesUploaded = r.integer("totalBytesUploaded"),
             errorCount = r.integer("errorCount");
  const auto uploaded = r.array("uploadedParts"), pending = r.array("pendingParts"), failed = r.array("failedParts");
  // Must come before the dereferences below, which rely on each of these being set.
  if (!allSet(id, uploadId, fileId, teamId, folderId, fileName, contentType, stateText, createdAt, lastModifiedAt,
              nextPartNumber, totalBytesUploaded, errorCount, uploaded, pending, failed)) {
    return std::nullopt;
  }
  const std::optional<MacUploadSessionState> state = macUploadSessionStateFromJsonText(*stateText);
  // The next number may stand one above kMaxPartNumber, since it lies past the parts already
  // numbered.
  if (!state || *nextPartNumber < 1 || *nextPartNumber > kMaxPartNumber + 1) return std::nullopt;
  // The total is bounded here because hasAllParts loops up to it. Zero is accepted.
  if (!r.optional("totalPartsExpected", s.totalPartsExpected, [&](const char* k) { return r.integer(k); }) ||
      (s.totalPartsExpected && (*s.totalPartsExpected < 0 || *s.totalPartsExpected > kMaxPartNumber)) ||
      !r.optional("lastError", s.lastError, [&](const char* k) { return r.text(k); })) {
    return std::nullopt;
  }
  // Entries keep their stored order and are not checked for duplicates.
  for (const QJsonValue& v : *uploaded) {
    if (!v.isObject()) return std::nullopt;
    const QJsonObject o = v.toObject();
    const Reader p{o};
    const auto n = p.partNumber("partNumber"), size = p.integer("size");
    const auto etag = p.text("etag");
    const auto at = p.timestamp("uploadedAt");
    if (!allSet(n, size, etag, at)) return std::nullopt;
    s.uploadedParts.append(MacUploadedPart{*n, *etag, *size, *at});
  }
  for (const QJsonValue& v : *pending) {
    const std::optional<qint64> n = Reader::partNumberOf(v);
    if (!n) return std::nullopt;
    s.pendingParts.append(*n);
  }
  for (const QJsonValue& v : *failed) {
    if (!v.isObject()) return std::nullopt;
    const QJsonObject o = v.toObject();
    const Reader p{o};
    const auto n = p.partNumber("partNumber"), retries = p.integer("retryCount");
    const auto error = p.text("lastError");
    const auto at = p.timestamp("lastAttemptAt");
    if (!allSet(n, retries, error, at)) return std::nullopt;
    s.failedParts.append(MacFailedPart{*n, *error, *retries, *at});
  }
  s.id = *id;
  s.uploadId = *uploadId;
  s.fileId = *fileId;
  s.teamId = *teamId;
  s.folderId = *folderId;
  s.fileName = *fileName;
  s.contentType = *contentType;
  s.state = *state;
  s.createdAt = *createdAt;
  s.lastModifiedAt = *lastModifiedAt;
  s.nextPartNumber = *nextPartNumber;
  s.totalBytesUploaded = *totalBytesUploaded;
  s.errorCount = *errorCount;
  return s;
}

}  // namespace runner
