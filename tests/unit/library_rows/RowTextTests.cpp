/*
 * Checks the texts and looks of the library rows: file names, dates, durations, upload progress,
 * import states and link previews. Most tests walk a table of inputs and expected results through
 * static functions, so no widget is built. Where time matters the test passes its own "now", and
 * the results do not depend on the day of the run. Widths are measured with the same font metrics
 * that the code under test receives. The pending-row and dialog tests share the item() builder.
 * The default locale is the one piece of global state changed here, and the date test sets it back
 * to C.
 */
#include "features/library/rows/FileRowText.h"
#include "features/library/rows/PendingItemActionsDialog.h"
#include "features/library/rows/PendingRowLook.h"
#include "features/library/rows/ProgressRowText.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QLocale>
#include <QTimeZone>

#include <chrono>
#include <optional>

namespace {

using app::FileRowText;
using app::PendingItem;
using app::PendingItemState;
using app::PendingItemType;
using app::PendingRowLook;
using app::ProgressRowText;
using namespace std::chrono_literals;

TEST(FileRowText, DurationsDropFractionsAndLeadingZeros) {
  struct Case {
    const char* name;
    std::optional<double> seconds;
    QString expected;
  };
  // Values are cut, not rounded: 59.9 stays "59s" and does not become a minute. From an hour on
  // the seconds go, so 3725 s, which is 1 h 2 min 5 s, reads "1h 2m". Absent and zero share "0:00"
  // and not "0s".
  const std::vector<Case> cases{
      {"absent", std::nullopt, "0:00"},  {"zero", 0.0, "0:00"},         {"under a minute", 59.9, "59s"},
      {"one minute", 60.0, "1m 0s"},     {"minutes", 125.0, "2m 5s"},   {"fraction", 42.9, "42s"},
      {"one hour", 3600.0, "1h 0m"},     {"hours drop seconds", 3725.0, "1h 2m"},
  };
  for (const Case& c : cases) EXPECT_EQ(FileRowText::duration(c.seconds), c.expected) << c.name;
}

TEST(FileRowText, ARecordingNameTooWideKeepsItsMinuteAndOtherNamesAreCutAtTheRight) {
  const QFontMetrics m(QFont(QStringLiteral("DejaVu Sans"), 13));
  const QString name = QStringLiteral("Recording - 17/12/2026 4:45");
  const auto w = [&](const QString& text) { return m.horizontalAdvance(text); };
  struct Case {
    const char* name;
    QString text;
    int width;
    QString expected;
  };
  const QString other = QStringLiteral("Quarterly planning with the design team");
  // Each width is one pixel too small for the form before, which forces the next shorter one. A
  // name without a date and time, such as "Recording - standup", does not take these steps and is
  // cut at the right. The row with the extension gets exactly the width of its short form, so an
  // exact fit counts as fitting.
  const std::vector<Case> cases{
      {"fits whole", name, w(name), name},
      {"the year goes first", name, w(name) - 1, "Recording - 17/12 4:45"},
      {"then the word", name, w("Recording - 17/12 4:45") - 1, "17/12/2026 4:45"},
      {"then the year again", name, w("17/12/2026 4:45") - 1, "17/12 4:45"},
      {"the minute last", name, w("17/12 4:45") - 1, "4:45"},
      {"an extension goes with the rest", "Recording - 17/12/2026 14:05.mp4", w("17/12 14:05"), "17/12 14:05"},
      {"below the minute an ellipsis", name, w("4:45") - 1, m.elidedText("4:45", Qt::ElideRight, w("4:45") - 1)},
      {"the user's own name", other, 80, m.elidedText(other, Qt::ElideRight, 80)},
      {"a renamed recording is the user's", "Recording - standup", w("Recording") , m.elidedText("Recording - standup", Qt::ElideRight, w("Recording"))},
  };
  for (const Case& c : cases) {
    const QString shown = FileRowText::fitted(c.text, m, c.width);
    EXPECT_EQ(shown, c.expected) << c.name;
    // Guards the limit itself, apart from which form was chosen.
    EXPECT_LE(w(shown), c.width) << c.name;
  }
}

TEST(FileRowText, DatesCountWhole24HourPeriodsNotCalendarDays) {
  // The month name comes from the default locale, which is shared by the whole process. It is
  // fixed for this test and set back to C at the end.
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  const QDateTime now(QDate(2026, 3, 15), QTime(8, 0), Qt::UTC);
  struct Case {
    const char* name;
    QDateTime createdAt;
    QString expected;
  };
  // Now is 8:00 on 15 March, so 23 h earlier is 9:00 on the 14th and still "Today". One whole
  // period gives "Yesterday" up to a minute before 48 h. At seven periods the count gives way to
  // the date.
  const std::vector<Case> cases{
      {"23 h, the day before", now.addSecs(-23 * 3600), "Today"},
      {"exactly 24 h", now.addDays(-1), "Yesterday"},
      {"47 h 59 min", now.addSecs(-(48 * 3600 - 60)), "Yesterday"},
      {"2 days", now.addDays(-2), "2 days ago"},
      {"6 days 23 h", now.addSecs(-(7 * 24 - 1) * 3600), "6 days ago"},
      {"exactly 7 days", now.addDays(-7), "Mar 8"},
      {"a year ago has no year", now.addDays(-365), "Mar 15"},
      {"unreadable", QDateTime(), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(FileRowText::date(c.createdAt, now), c.expected) << c.name;
  QLocale::setDefault(QLocale::c());
}

TEST(FileRowText, DeletePromptQuotesTheOwnNameCutAt32) {
  // 40 characters are cut to 32 and then get the three dots, so the quoted text is 35 long.
  // Exactly 32 stays whole.
  const QString forty(40, QLatin1Char('a'));
  const QString thirtyTwo(32, QLatin1Char('b'));
  EXPECT_EQ(FileRowText::deletePrompt(forty),
            "This will delete \"" + QString(32, QLatin1Char('a')) + "...\". This action cannot be undone.");
  EXPECT_EQ(FileRowText::deletePrompt(thirtyTwo), "This will delete \"" + thirtyTwo + "\". This action cannot be undone.");
  EXPECT_EQ(FileRowText::deletePrompt(""), "This will delete \"\". This action cannot be undone.");
  app::File untitled;
  // The fallback belongs to title(). The prompt quotes what it is given, an empty name included.
  EXPECT_EQ(FileRowText::title(untitled), "Untitled");
}

TEST(FileRowText, OnlyAPresentStreamListOfAudioIsAudioOnly) {
  app::File file;
  EXPECT_FALSE(FileRowText::isAudioOnly(file)) << "no list: video";
  // An unset list and an empty one differ: unset means nothing is known and counts as video, while
  // an empty list contains no video and counts as audio. One video stream is enough to make the
  // answer false.
  file.streams = QList<app::AVMediaType>{};
  EXPECT_TRUE(FileRowText::isAudioOnly(file)) << "an empty list counts as audio";
  file.streams = QList<app::AVMediaType>{app::AVMediaType::audio, app::AVMediaType::video};
  EXPECT_FALSE(FileRowText::isAudioOnly(file));
}

// A pending item with neither a duration nor a backup; tests add those where a case needs them.
// The type defaults to recording.
PendingItem item(PendingItemState state, PendingItemType type = PendingItemType::recording) {
  PendingItem p;
  p.id = "pending_1";
  p.displayName = "Standup";
  p.state = state;
  p.type = type;
  return p;
}

TEST(PendingRowLook, StateGivesThumbnailTintClicksAndDuration) {
  using T = PendingRowLook::Thumbnail;
  using Tint = PendingRowLook::Tint;
  struct Case {
    const char* name;
    PendingItem item;
    T thumbnail;
    Tint tint;
    bool clickable;
    bool canRetry;
    QString duration;
  };
  // Takes the item by value and returns the changed copy, so a row can set one field in place.
  auto with = [](PendingItem p, auto change) {
    change(p);
    return p;
  };
  // For an active item the type decides: a recording gets the microphone, a file upload the
  // spinner. An unknown duration is "--:--", except for an active recording, which starts at
  // "0:00". Here 3725 s keeps its seconds, "1h 2m 5s", unlike the finished rows. Either kind of
  // backup allows a retry; a failed item without one can still be clicked.
  const std::vector<Case> cases{
      {"preparing", item(PendingItemState::preparing), T::spinner, Tint::accent, false, false, "--:--"},
      {"recording without a tick yet", item(PendingItemState::active), T::microphone, Tint::red, false, false, "0:00"},
      {"recording at 65 s", with(item(PendingItemState::active), [](PendingItem& p) { p.recordingDuration = 65s; }),
       T::microphone, Tint::red, false, false, "1:05"},
      {"upload starting", item(PendingItemState::active, PendingItemType::fileUpload), T::spinner, Tint::accent, false,
       false, "--:--"},
      {"uploading, no duration", item(PendingItemState::uploading), T::progressRing, Tint::accent, false, false, "--:--"},
      {"uploading 3725 s", with(item(PendingItemState::uploading), [](PendingItem& p) { p.recordingDuration = 3725s; }),
       T::progressRing, Tint::accent, false, false, "1h 2m 5s"},
      {"processing 5 s", with(item(PendingItemState::processing), [](PendingItem& p) { p.recordingDuration = 5s; }),
       T::spinner, Tint::accent, false, false, "0:05"},
      {"failed with a local file",
       with(item(PendingItemState::failed), [](PendingItem& p) { p.localBackupPath = "/tmp/r.mp4"; }), T::retryGlyph,
       Tint::orange, true, true, "--:--"},
      {"failed with only a segment backup",
       with(item(PendingItemState::failed), [](PendingItem& p) { p.segmentBackupId = "seg_1"; }), T::retryGlyph,
       Tint::orange, true, true, "--:--"},
      {"failed without backup", item(PendingItemState::failed, PendingItemType::linkUpload), T::errorGlyph, Tint::red,
       true, false, "--:--"},
  };
  for (const Case& c : cases) {
    const PendingRowLook look = PendingRowLook::of(c.item);
    EXPECT_EQ(look.thumbnail, c.thumbnail) << c.name;
    EXPECT_EQ(look.tint, c.tint) << c.name;
    EXPECT_EQ(look.isClickable, c.clickable) << c.name;
    EXPECT_EQ(look.canRetry, c.canRetry) << c.name;
    EXPECT_EQ(look.durationText, c.duration) << c.name;
  }
  EXPECT_EQ(PendingRowLook::formatDuration(std::chrono::milliseconds(59'999)), "0:59") << "fractions dropped";
  // One second short of an hour keeps the minutes:seconds form.
  EXPECT_EQ(PendingRowLook::formatDuration(3599s), "59:59");
}

TEST(PendingItemActionsDialog, DescriptionByTypeQuotesTheNameCutAt28) {
  const QString long35 = "Quarterly planning with the design";  // 34
  struct Case {
    PendingItemType type;
    QString name;
    QString expected;
  };
  // The first 28 characters end in the space after "the", and that space stays before the dots.
  const QString cut = QString("Quarterly planning with the ") + "...";
  // The added "s" makes the name 35 long, past the limit of 28. The type picks the sentence: a
  // link could not be imported, the other two could not be uploaded. The last row is exactly 28
  // and stays whole.
  const std::vector<Case> cases{
      {PendingItemType::linkUpload, long35 + "s", "The link \"" + cut + "\" couldn't be imported."},
      {PendingItemType::fileUpload, long35 + "s", "\"" + cut + "\" couldn't be uploaded."},
      {PendingItemType::recording, long35 + "s", "Your recording \"" + cut + "\" couldn't be uploaded."},
      {PendingItemType::recording, QString(28, QLatin1Char('x')),
       "Your recording \"" + QString(28, QLatin1Char('x')) + "\" couldn't be uploaded."},
  };
  for (const Case& c : cases) {
    PendingItem p = item(PendingItemState::failed, c.type);
    p.displayName = c.name;
    EXPECT_EQ(app::PendingItemActionsDialog::description(p), c.expected) << c.name.toStdString();
  }
}

TEST(ProgressRowText, PercentageRingAndStatusByProgress) {
  struct Case {
    double progress;
    std::optional<int> percentage;
    std::optional<double> ring;
    QString status;
  };
  // The ring and the number have separate thresholds: at 0.03 the ring shows already, the number
  // first at 0.05. Percentages are cut, so 0.057 gives 5, and full progress is held at 99. The
  // 0.29 row catches a plain cast: 0.29 * 100 is slightly below 29 in a double and would be cut to
  // 28.
  const std::vector<Case> cases{
      {0.001, std::nullopt, std::nullopt, "Uploading..."}, {0.01, std::nullopt, std::nullopt, "Uploading..."},
      {0.03, std::nullopt, 0.03, "Uploading..."},         {0.05, 5, 0.05, "Uploading... 5%"},
      {0.057, 5, 0.057, "Uploading... 5%"},               {0.29, 29, 0.29, "Uploading... 29%"},
      {0.989, 98, 0.989, "Uploading... 98%"},             {0.999, 99, 0.999, "Uploading... 99%"},
      {1.0, 99, 1.0, "Uploading... 99%"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProgressRowText::percentage(c.progress), c.percentage) << c.progress;
    EXPECT_EQ(ProgressRowText::ringValue(c.progress), c.ring) << c.progress;
    EXPECT_EQ(ProgressRowText::uploadStatus(c.progress), c.status) << c.progress;
  }
}

TEST(ProgressRowText, ImportElapsedIsCutToSecondsThenMinutes) {
  const QDateTime now(QDate(2026, 3, 15), QTime(12, 0), Qt::UTC);
  struct Case {
    qint64 secondsAgo;
    QString expected;
  };
  // From a minute on the seconds are dropped, so 119 s is "1m". Minutes do not turn into hours: 65
  // * 60 s is "65m".
  const std::vector<Case> cases{{0, "0s"}, {59, "59s"}, {61, "1m"}, {119, "1m"}, {65 * 60, "65m"}};
  for (const Case& c : cases) EXPECT_EQ(ProgressRowText::elapsed(now.addSecs(-c.secondsAgo), now), c.expected) << c.secondsAgo;
}

TEST(ProgressRowText, ImportStatusTexts) {
  using app::ImportStatus;
  const std::vector<std::pair<ImportStatus, QString>> cases{
      {ImportStatus::initiating, "Initiating import..."}, {ImportStatus::pending, "Starting import..."},
      {ImportStatus::downloading, "Downloading..."},      {ImportStatus::processing, "Processing..."},
      {ImportStatus::completed, "Completed"},             {ImportStatus::failed, "Failed"},
  };
  for (const auto& [status, text] : cases) EXPECT_EQ(ProgressRowText::importStatus(status), text) << text.toStdString();
}

TEST(ProgressRowText, LinkPreviewOnlyForYouTubeVideoLinks) {
  struct Case {
    QString link;
    std::optional<QString> expected;
  };
  const QString still = "https://i.ytimg.com/vi/dQw4w9WgXcQ/mqdefault.jpg";
  // The id is the v parameter of a watch link or the path of a short link; other parameters such
  // as t and si do not reach the image address. A watch link without v and a short link without a
  // path have no id, so they have no preview.
  const std::vector<Case> cases{
      {"https://www.youtube.com/watch?v=dQw4w9WgXcQ&t=10", still},
      {"https://youtu.be/dQw4w9WgXcQ?si=x", still},
      {"https://YouTube.com/watch?list=abc", std::nullopt},
      {"https://youtu.be/", std::nullopt},
      {"https://vimeo.com/123", std::nullopt},
      // An id from the link stays one path segment of the image host.
      {"https://www.youtube.com/watch?v=a/../../x", "https://i.ytimg.com/vi/a%2F..%2F..%2Fx/mqdefault.jpg"},
  };
  for (const Case& c : cases) EXPECT_EQ(ProgressRowText::youTubeThumbnailUrl(c.link), c.expected) << c.link.toStdString();
}

}  // namespace
