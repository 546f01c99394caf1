/*
 * Covers the stored form of a pending recording or upload, the text shown for its status, and the
 * allowed moves between its states. Most tests start either from item, which builds minimal JSON
 * plus extra keys, or from fullItem, which fills the fields so that a lost one shows up. Since two
 * items are equal when their ids match, round trips and copies are judged by their JSON as well.
 * Reading is strict about required keys and value types, but lenient about unknown type and state
 * names.
 */
#include "RecordTestSupport.h"

#include "services/models/PendingItem.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace app;
using namespace std::chrono_literals;
using records_test::expectReadOutcomes;
using records_test::obj;

namespace {

// Holds the members without the surrounding braces, so that item can append further keys before
// closing the object.
const char* const kBase =
    R"("id": "p1", "displayName": "Recording 1", "teamId": "t", "folderId": "recents", "createdAt": "2024-05-01T10:20:30.123456Z")";

// The comma is added only when there is extra text, because JSON does not allow one before the
// closing brace.
QJsonObject item(const char* extra = "") {
  return obj((std::string("{") + kBase + (*extra ? ", " : "") + extra + "}").c_str());
}

// Sets the optional fields too, so that copying or writing an item cannot drop one unnoticed. Only
// the recovered mark keeps its default, and it is tested separately.
PendingItem fullItem() {
  PendingItem p;
  p.id = "file_123";
  p.type = PendingItemType::linkUpload;
  p.displayName = "Keynote";
  p.teamId = "team_4b81d0e2";
  p.folderId = "fld_2d9e6a10";
  p.createdAt = *IsoDateTime::parse(u"2024-05-01T10:20:30.123456Z");
  p.state = PendingItemState::uploading;
  p.progress = 0.42;
  p.errorMessage = "Network lost";
  p.localBackupPath = "/home/u/.local/share/Vantrel/backups/rec.mp4";
  p.segmentBackupId = "seg_1";
  p.retryCount = 2;
  p.recordingDuration = 61500ms;
  p.sourceUrl = "https://media.example.test/keynote.mp4";
  p.originalFilePath = "/home/u/Videos/keynote.mp4";
  p.contentType = "video/mp4";
  // Larger than 32 bits can hold (the limit is 4294967295), so a narrower type anywhere on the way
  // would change it.
  p.fileSize = 5368709120;
  return p;
}

void expectSameItem(const PendingItem& a, const PendingItem& b) {
  // This compares ids only; the JSON comparison below does the real work.
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.toJson(), b.toJson());
  EXPECT_EQ(a.recordingDuration, b.recordingDuration);
  EXPECT_EQ(a.createdAt, b.createdAt);
}

TEST(PendingItem, ReadsDefaultsAndFallsBack) {
  const PendingItem minimal = PendingItem::fromJson(item());
  // Missing names fall back to a file upload that has failed, so an incomplete entry does not look
  // as if it were still running.
  EXPECT_EQ(minimal.type, PendingItemType::fileUpload);
  EXPECT_EQ(minimal.state, PendingItemState::failed);
  EXPECT_EQ(minimal.retryCount, 0);
  EXPECT_EQ(minimal.recordingDuration, std::nullopt);
  EXPECT_EQ(minimal.progress, std::nullopt);
  EXPECT_EQ(minimal.createdAt.toIsoString(), "2024-05-01T10:20:30.123456Z");

  struct Case {
    const char* name;
    const char* extra;
    PendingItemType type;
    PendingItemState state;
  };
  // The word "recording" is a valid type but not a state, so the same text is accepted in one
  // field and replaced in the other. For these two keys a number or null also falls back, whereas
  // the other fields tested here reject a wrong type.
  const std::vector<Case> cases = {
      {"known names", R"("type": "recording", "state": "uploading")", PendingItemType::recording,
       PendingItemState::uploading},
      {"no such state", R"("type": "linkUpload", "state": "recording")", PendingItemType::linkUpload,
       PendingItemState::failed},
      {"no such type", R"("type": "upload", "state": "active")", PendingItemType::fileUpload, PendingItemState::active},
      {"names are case-sensitive", R"("type": "Recording", "state": "Active")", PendingItemType::fileUpload,
       PendingItemState::failed},
      {"non-text names", R"("type": 1, "state": null)", PendingItemType::fileUpload, PendingItemState::failed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PendingItem p = PendingItem::fromJson(item(c.extra));
    EXPECT_EQ(p.type, c.type);
    EXPECT_EQ(p.state, c.state);
  }
  // An explicit null reads like a missing key, for the retry count as well as for the optional
  // duration.
  EXPECT_EQ(PendingItem::fromJson(item(R"("recordingDurationMs": null, "retryCount": null)")).recordingDuration,
            std::nullopt);
}

TEST(PendingItem, WrongOrMissingValuesFailTheRead) {
  // A missing createdAt is an error here, unlike for a library file, where the current time is
  // filled in. A null required key fails in the same way as a wrong type.
  expectReadOutcomes(
      {
          {"no createdAt", R"({"id": "p", "displayName": "d", "teamId": "t", "folderId": "f"})", "createdAt"},
          {"no id", R"({"displayName": "d", "teamId": "t", "folderId": "f", "createdAt": "2024-01-01"})", "id"},
          {"numeric team", R"({"id": "p", "displayName": "d", "teamId": 1, "folderId": "f", "createdAt": "2024-01-01"})",
           "teamId"},
          {"null folder", R"({"id": "p", "displayName": "d", "teamId": "t", "folderId": null, "createdAt": "2024-01-01"})",
           "folderId"},
          {"bad date", R"({"id": "p", "displayName": "d", "teamId": "t", "folderId": "f", "createdAt": "later"})",
           "createdAt"},
      },
      [](const QJsonObject& json) { PendingItem::fromJson(json); });
  // The largest 64-bit value is a valid integer, but as a count of milliseconds it would overflow
  // when multiplied by 1000 to give microseconds, so the read must fail. The size 1e300 is already
  // outside the integer range.
  const std::vector<std::pair<const char*, const char*>> extras = {
      {R"("progress": "0.5")", "progress"},
      {R"("retryCount": 1.5)", "retryCount"},
      {R"("recordingDurationMs": 61.5)", "recordingDurationMs"},
      {R"("recordingDurationMs": 9223372036854775807)", "recordingDurationMs"},
      {R"("fileSize": "12")", "fileSize"},
      {R"("fileSize": 1e300)", "fileSize"},
      {R"("errorMessage": false)", "errorMessage"},
      {R"("sourceUrl": {})", "sourceUrl"},
  };
  for (const auto& [extra, path] : extras) {
    SCOPED_TRACE(extra);
    // A structured binding could not be captured directly before C++20, so extra is copied into a
    // capture of its own. The expected result is "error:" followed by the path, for example
    // "error:progress".
    EXPECT_EQ(records_test::readOutcome([&, extra = extra] { PendingItem::fromJson(item(extra)); }), std::string("error:") + path);
  }
}

TEST(PendingItem, RoundTripsWithDurationsInMilliseconds) {
  const PendingItem p = fullItem();
  const QJsonObject json = p.toJson();
  // One key for each field that fullItem sets; the recovered key is left out while the mark is
  // false.
  EXPECT_EQ(json.size(), 17);
  EXPECT_EQ(json["recordingDurationMs"], 61500);
  EXPECT_EQ(json["type"], "linkUpload");
  EXPECT_EQ(json["state"], "uploading");
  EXPECT_EQ(json["createdAt"], "2024-05-01T10:20:30.123456Z");
  expectSameItem(PendingItem::fromJson(json), p);
  // The same trip through stored text, which is the form that has to survive a restart.
  expectSameItem(PendingItem::fromJson(QJsonDocument::fromJson(p.toJsonString()).object()), p);

  struct Case {
    const char* name;
    std::chrono::microseconds duration;
    qint64 writtenMs;
    std::chrono::microseconds readBack;
  };
  // Durations are cut toward zero to whole milliseconds, so what is read back may be shorter. 1500
  // us is written as 1 and returns as 1000 us; -1500 us is written as -1, where rounding down
  // would give -2.
  const std::vector<Case> cases = {
      {"61.5 s", 61500000us, 61500, 61500000us},
      {"1500 us cut to 1 ms", 1500us, 1, 1000us},
      {"999 us cut to 0 ms", 999us, 0, 0us},
      {"negative cut toward zero", -1500us, -1, -1000us},
      {"ten hours", 36000000000us, 36000000, 36000000000us},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PendingItem q = p;
    q.recordingDuration = c.duration;
    EXPECT_EQ(q.toJson()["recordingDurationMs"].toInteger(), c.writtenMs);
    // Compared with the expected cut value and not with the original, since anything below a
    // millisecond is lost.
    EXPECT_EQ(PendingItem::fromJson(q.toJson()).recordingDuration, c.readBack);
  }

  // Qt writes 0.0 and 1.0 as "0" and "1": the stored text must still read.
  for (double progress : {0.0, 1.0}) {
    PendingItem q = p;
    q.progress = progress;
    EXPECT_EQ(PendingItem::fromJson(QJsonDocument::fromJson(q.toJsonString()).object()).progress, progress);
  }
  PendingItem nulls = PendingItem::fromJson(item(R"("type": "recording", "state": "active")"));
  // An unset progress is written as a null key, and reading it back must leave it unset instead of
  // turning it into zero.
  EXPECT_TRUE(nulls.toJson()["progress"].isNull());
  expectSameItem(PendingItem::fromJson(nulls.toJson()), nulls);

  // A recovered recording keeps its mark across a restart; others write no such key.
  EXPECT_FALSE(p.toJson().contains("recovered"));
  // Without the key the mark reads as false, so items stored without it are still accepted.
  EXPECT_FALSE(PendingItem::fromJson(p.toJson()).recovered);
  const PendingItem recovered = p.copyWith({.recovered = true});
  EXPECT_EQ(recovered.toJson()["recovered"], true);
  EXPECT_TRUE(PendingItem::fromJson(QJsonDocument::fromJson(recovered.toJsonString()).object()).recovered);
}

TEST(PendingItem, CopyWithKeepsWhatIsNotGiven) {
  const PendingItem p = fullItem();
  const PendingItem moved = p.copyWith({.state = PendingItemState::processing});
  EXPECT_EQ(moved.state, PendingItemState::processing);
  // Changing the state alone does not reset progress or the error message; both stay until they
  // are given anew.
  EXPECT_EQ(moved.progress, p.progress);
  EXPECT_EQ(moved.errorMessage, p.errorMessage);
  QJsonObject expected = p.toJson();
  // The one key expected to differ is changed by hand, so any other difference in the JSON fails
  // the comparison.
  expected["state"] = "processing";
  EXPECT_EQ(moved.toJson(), expected);

  // C++ requires designated initialisers to follow the order in which the members are declared, so
  // these names cannot be rearranged freely.
  const PendingItem rekeyed = p.copyWith({.errorMessage = "Boom", .id = "file_999", .localBackupPath = "/b",
                                          .progress = 0.9, .recordingDuration = 2s, .retryCount = 3,
                                          .segmentBackupId = "seg_2", .state = PendingItemState::failed});
  EXPECT_EQ(rekeyed.id, "file_999");
  EXPECT_EQ(rekeyed.errorMessage, QString("Boom"));
  EXPECT_EQ(rekeyed.localBackupPath, QString("/b"));
  EXPECT_EQ(rekeyed.progress, 0.9);
  EXPECT_EQ(rekeyed.recordingDuration, 2s);
  EXPECT_EQ(rekeyed.retryCount, 3);
  EXPECT_EQ(rekeyed.segmentBackupId, QString("seg_2"));
  EXPECT_EQ(rekeyed.displayName, p.displayName);
  EXPECT_EQ(rekeyed.sourceUrl, p.sourceUrl);
  EXPECT_EQ(rekeyed.fileSize, p.fileSize);
  EXPECT_EQ(rekeyed.createdAt, p.createdAt);
}

TEST(PendingItem, EqualByIdAlone) {
  const PendingItem p = fullItem();
  // A change of state leaves the items equal, so code that has to notice progress or state changes
  // cannot rely on this operator.
  EXPECT_EQ(p, p.copyWith({.state = PendingItemState::completed}));
  EXPECT_NE(p, p.copyWith({.id = "other"}));
  EXPECT_EQ(p.toString(), "PendingItem(id: file_123, type: linkUpload, state: uploading, displayName: Keynote)");
}

TEST(PendingItem, StatusMessage) {
  struct Case {
    const char* name;
    PendingItemType type;
    PendingItemState state;
    std::optional<double> progress;
    // Unset and empty are different here: an empty message is still shown, while an unset one lets
    // the standard text appear.
    std::optional<QString> error;
    std::optional<QString> localBackup;
    std::optional<QString> segmentBackup;
    const char* expected;
    // The default lets most rows leave this out; only the rows for recovered recordings set it.
    bool recovered = false;
  };
  using T = PendingItemType;
  using S = PendingItemState;
  // For a failed item the error message comes first and replaces everything, even the recovered
  // prefix and the retry hint. Without one, either kind of backup adds the hint. Percentages are
  // cut, so 0.999 shows 99%, but 0.29 times 100 is slightly below 29 in a double and must still
  // show 29%.
  const std::vector<Case> cases = {
      {"preparing", T::recording, S::preparing, {}, {}, {}, {}, "Preparing..."},
      {"active recording", T::recording, S::active, {}, {}, {}, {}, "Recording..."},
      {"active upload", T::fileUpload, S::active, {}, {}, {}, {}, "Starting..."},
      {"active link", T::linkUpload, S::active, {}, {}, {}, {}, "Starting..."},
      {"uploading without progress", T::fileUpload, S::uploading, {}, {}, {}, {}, "Uploading..."},
      {"uploading at zero", T::fileUpload, S::uploading, 0.0, {}, {}, {}, "Uploading 0%"},
      {"uploading 99.9 is cut", T::fileUpload, S::uploading, 0.999, {}, {}, {}, "Uploading 99%"},
      {"uploading 0.29 is 29", T::fileUpload, S::uploading, 0.29, {}, {}, {}, "Uploading 29%"},
      {"uploading done", T::recording, S::uploading, 1.0, {}, {}, {}, "Uploading 100%"},
      {"processing", T::linkUpload, S::processing, {}, {}, {}, {}, "Processing..."},
      {"completed", T::recording, S::completed, {}, {}, {}, {}, "Completed"},
      {"failed recording", T::recording, S::failed, {}, {}, {}, {}, "Recording interrupted"},
      {"failed upload", T::fileUpload, S::failed, {}, {}, {}, {}, "Upload interrupted"},
      {"failed link", T::linkUpload, S::failed, {}, {}, {}, {}, "Upload interrupted"},
      {"failed recording with segment backup", T::recording, S::failed, {}, {}, {}, "seg",
       "Recording interrupted · Retry"},
      {"failed upload with local backup", T::fileUpload, S::failed, {}, {}, "/b", {}, "Upload interrupted · Retry"},
      {"error message wins over retry", T::recording, S::failed, {}, "Disk full", "/b", "seg", "Disk full"},
      {"empty error message still wins", T::recording, S::failed, {}, "", "/b", {}, ""},
      {"error ignored outside failed", T::recording, S::processing, {}, "Disk full", {}, {}, "Processing..."},
      {"recovered and failed", T::recording, S::failed, {}, {}, {}, "seg", "Recovered · Recording interrupted · Retry", true},
      {"recovered and uploading", T::recording, S::uploading, 0.4, {}, {}, "seg", "Recovered · Uploading 40%", true},
      {"recovered and processing", T::recording, S::processing, {}, {}, {}, "seg", "Recovered · Processing...", true},
      {"recovered with a partial rebuild", T::recording, S::failed, {}, "Recording recovered with 8 s missing", {}, "seg",
       "Recording recovered with 8 s missing", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts from a fresh item for each row, so nothing carries over and the text depends only on
    // the fields set below.
    PendingItem p;
    p.type = c.type;
    p.state = c.state;
    p.progress = c.progress;
    p.errorMessage = c.error;
    p.localBackupPath = c.localBackup;
    p.segmentBackupId = c.segmentBackup;
    p.recovered = c.recovered;
    EXPECT_EQ(p.statusMessage().toStdString(), c.expected);
  }
}

TEST(PendingItemState, MovesOnlyForwardOrToFailed) {
  using S = PendingItemState;
  // The position in this list defines what forward means. The failed state is left out because it
  // has no place in the order.
  const std::vector<S> order = {S::preparing, S::active, S::uploading, S::processing, S::completed};
  for (size_t from = 0; from < order.size(); ++from) {
    for (size_t to = 0; to < order.size(); ++to) {
      SCOPED_TRACE(valueName(order[from]).toStdString() + " -> " + valueName(order[to]).toStdString());
      // Staying in a state and skipping ahead are both allowed: preparing to completed is 0 to 4
      // and passes, while uploading to active is 2 to 1 and does not.
      EXPECT_EQ(isForwardTransition(order[from], order[to]), to >= from);
    }
    // Any state may fail, even a completed one, and a failed item may go to any state, which lets
    // a retry begin again at an earlier step.
    EXPECT_TRUE(isForwardTransition(order[from], S::failed));
    EXPECT_TRUE(isForwardTransition(S::failed, order[from]));
  }
  // Needs its own check because the loop above never pairs failed with itself.
  EXPECT_TRUE(isForwardTransition(S::failed, S::failed));
}

}  // namespace
