/*
 * Drives the transcript and chapters sections as real widgets in a test window and checks what
 * they show, copy and seek to. A fixture pushes content into its provider with load(), hands the
 * section its query, seek callback and position source through setInputs(), and drains the queued
 * work before it reads any widget. Seeks are collected in a vector of milliseconds. Copies land in
 * a FakeClipboard while one is alive and on the system clipboard otherwise, and toasts are checked
 * by counting their exact text.
 */
#include "CountingHaptics.h"
#include "TranscriptFixtures.h"
#include "ViewKitTest.h"

#include "widgets/detail_kit/FloatingActionPill.h"
#include "widgets/detail_kit/PillActionButton.h"
#include "IdleApiClient.h"
#include "features/player/PositionNotifier.h"
#include "features/selected_video/SelectedVideoProvider.h"
#include "features/player/VideoController.h"
#include "features/transcript/ChapterRow.h"
#include "features/transcript/ChaptersSection.h"
#include "features/transcript/LazyRows.h"
#include "features/transcript/SegmentItem.h"
#include "features/transcript/TranscriptSection.h"
#include "widgets/ClipboardWriter.h"
#include "widgets/TimestampButton.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <QPointer>

#include <gtest/gtest.h>

using app::ChaptersSection;
using app::TranscriptSection;
using namespace transcripttest;
using namespace std::chrono_literals;

namespace {

// Takes what is written; refuses the rich item when told to.
class FakeClipboard : public app::ClipboardWriter {
 public:
  // The fake is current from construction to destruction, so its scope decides which copies it
  // sees. Two at once would not nest: the end of either one sets the current writer to null.
  FakeClipboard() { setCurrent(this); }
  ~FakeClipboard() override { setCurrent(nullptr); }
  // The try is counted before the refusal, so a test can tell a writer that refused from one that
  // was not asked. A refused item leaves `rich` as it was.
  bool writeRich(const app::RichClipboardItem& item) override {
    ++richTries;
    if (refuseRich) return false;
    rich = item;
    return true;
  }
  void writeText(const QString& text) override { plain = text; }
  bool refuseRich = false;
  int richTries = 0;
  std::optional<app::RichClipboardItem> rich;
  std::optional<QString> plain;
};

// Segment i starts at i * 2000 ms and lasts 1800, which leaves a gap of 200 ms before the next:
// segment 1 runs 2000..3800 and segment 2 starts at 4000. Ids equal list positions, so rowAt(2)
// and the active id 2 mean the same segment while no search filters the list. Speakers repeat
// after three.
QList<app::CompactSegment> manySegments(int n) {
  QList<app::CompactSegment> out;
  for (int i = 0; i < n; ++i) {
    out.append(segment(i, i * 2000, i * 2000 + 1800, QStringLiteral("Segment %1 says something, then more.").arg(i),
                       QStringLiteral("SPEAKER_%1").arg(i % 3)));
  }
  return out;
}

// With VANTREL_SCREENSHOT_DIR set, the window as a user would see it (for looking, not asserting).
void saveShot(QWidget* window, const QString& name) {
  const QByteArray dir = qgetenv("VANTREL_SCREENSHOT_DIR");
  if (dir.isEmpty()) return;
  QDir().mkpath(QString::fromLocal8Bit(dir));
  // The result of save() is dropped, so a folder that cannot be written does not fail a test.
  window->grab().save(QString::fromLocal8Bit(dir) + u'/' + name + QStringLiteral(".png"));
}

// Shows one TranscriptSection that fills the window. A test calls load() for the content and
// follow() for the inputs; both drain, so rows can be read right after them. The section is a
// child of the window, which deletes it.
class TranscriptView : public viewkit::ViewKitTest {
 protected:
  void SetUp() override {
    ViewKitTest::SetUp();
    auto* column = new QVBoxLayout(window());
    column->setContentsMargins(0, 0, 0, 0);
    section = new TranscriptSection(provider, app::FileSystemService(&client), window());
    column->addWidget(section);
  }
  // Pushes the segments through the provider, as the section reads its content from there and not
  // from its inputs. A second call replaces the content under the same section, which is how the
  // empty-state test goes from no segments to two.
  void load(const QList<app::CompactSegment>& segments, const app::File& file = fileWithSpeakers({}),
            const app::PostProcess& post = {}) {
    app::Transcript t;
    t.compactSegments = segments;
    provider.setSharedContentData(file, post, t);
    drain();
  }
  // Builds the inputs afresh on each call, so follow() without a query also clears an earlier
  // search.
  void follow(QString query = {}) {
    TranscriptSection::Inputs in;
    in.positionNotifier = &position;
    in.searchQuery = std::move(query);
    in.onSeek = [this](qint64 ms) { seeks.push_back(ms); };
    section->setInputs(in);
    drain();
  }
  void save(const QString& name) { saveShot(window(), name); }
  // The static cast holds only while the list makes nothing but SegmentItem rows. Rows that are
  // not made are not counted, so an active segment out of view gives 0.
  int listeningRows() const {
    int n = 0;
    for (QWidget* w : section->rows()->madeRows()) n += static_cast<app::SegmentItem*>(w)->isListening() ? 1 : 0;
    return n;
  }

  // The provider takes the client's address, so the client is declared first: it is built before
  // the provider and destroyed after it.
  testsupport::IdleApiClient client;
  app::SelectedVideoProvider provider{&client};
  app::PositionNotifier position;
  TranscriptSection* section = nullptr;
  std::vector<qint64> seeks;
};

// Of 5000 segments just those near the viewport may have widgets. The bounds of 3 and 60 are loose
// enough to hold for different fonts and row heights, yet far below the full list.
TEST_F(TranscriptView, RowsAreMadeAsTheyScrollInAndOnlyTheActiveOneListens) {
  load(manySegments(5000));
  follow();
  EXPECT_EQ(section->content(), app::TranscriptRules::Content::rows);
  const auto made = section->rows()->madeRows().size();
  EXPECT_GT(made, 3);
  EXPECT_LT(made, 60) << "rows out of view are not made";

  position.setValue(3'900ms);  // segment 1 runs 2000..3800: a gap
  EXPECT_EQ(section->activeSegmentId(), std::nullopt);
  // A segment's start belongs to it: at exactly 4000 ms segment 2 is active.
  position.setValue(4'000ms);
  EXPECT_EQ(section->activeSegmentId(), 2);
  // rowAt() gives null for a row that is not made, so it is asserted before it is dereferenced.
  ASSERT_TRUE(section->rowAt(2));
  EXPECT_TRUE(section->rowAt(2)->timestamp()->isActive());
  EXPECT_FALSE(section->rowAt(1)->timestamp()->isActive());
  EXPECT_EQ(listeningRows(), 1);
  // 4950 is 950 ms into segment 2. Its 1800 ms are shared by six words, 300 ms each, so three have
  // passed and the zero-based index is 3.
  position.setValue(4'950ms);
  EXPECT_EQ(section->rowAt(2)->currentWordIndex(), 3) << "six simulated words of 0.3 s from 4.0 s";
  save("transcript-active-row");

  // Scrolled far down, the top rows are gone and rows near the end exist.
  section->list()->verticalScrollBar()->setValue(section->list()->verticalScrollBar()->maximum());
  drain();
  EXPECT_EQ(section->rowAt(2), nullptr);
  EXPECT_NE(section->rowAt(4999), nullptr);
  // The position still lies in segment 2, but its row is gone, so no row is left listening.
  EXPECT_EQ(listeningRows(), 0);
}

TEST_F(TranscriptView, AReloadKeepsTheMeasuredHeightsAndTheRows) {
  load(manySegments(500));
  follow();
  section->list()->verticalScrollBar()->setValue(3000);
  drain();
  // The widgets themselves are compared later, so equal lists mean the same rows in the same order
  // and not just as many of them.
  const QList<QWidget*> rows = section->rows()->madeRows();
  ASSERT_FALSE(rows.isEmpty());
  QList<int> tops;
  for (QWidget* r : rows) tops << r->y();
  const int scrolled = section->list()->verticalScrollBar()->value();
  // The holder notifies (a refetch, a template run): the list reloads.
  provider.setTranslating(false);
  // reload() is also called directly, so the check does not depend on the notification leading to
  // a reload.
  section->rows()->reload();
  drain();
  EXPECT_EQ(section->rows()->madeRows(), rows);
  QList<int> after;
  for (QWidget* r : section->rows()->madeRows()) after << r->y();
  EXPECT_EQ(after, tops) << "rows in view do not jump";
  EXPECT_EQ(section->list()->verticalScrollBar()->value(), scrolled);
}

// Both versions share their ids but split at different times: the original at 1000 ms, the
// translation at 900. The active id comes from the original's times while the row shows the
// translated text, so at 950 ms the first row is lit and reads "hola".
TEST_F(TranscriptView, ATranslationKeepsTheActiveIdOfTheOriginal) {
  load({segment(1, 0, 1000, "hello", "SPEAKER_0"), segment(2, 1000, 2000, "world", "SPEAKER_1")});
  follow();
  provider.setTranslatedSegments({segment(1, 0, 900, "hola", "SPEAKER_0"), segment(2, 900, 2000, "mundo", "SPEAKER_1")},
                                 "es");
  drain();
  EXPECT_TRUE(section->isTranslated());
  position.setValue(950ms);  // in the original's first segment, the translation's second
  EXPECT_EQ(section->activeSegmentId(), 1);
  ASSERT_TRUE(section->rowAt(0));
  EXPECT_EQ(section->rowAt(0)->inputs().segment.text, "hola");
  EXPECT_TRUE(section->rowAt(0)->timestamp()->isActive());
}

TEST_F(TranscriptView, EmptyAndNoMatchStatesAndTheirCopies) {
  FakeClipboard clipboard;
  load({});
  follow();
  EXPECT_EQ(section->content(), app::TranscriptRules::Content::notAvailable);
  EXPECT_TRUE(section->emptyTitle()->isVisible());
  EXPECT_EQ(section->emptyTitle()->text(), "Transcript Not Available Yet");
  // With no segment at all there is nothing to copy, so the pill stays hidden. A search without a
  // match, further down, keeps it.
  EXPECT_FALSE(section->pill()->isVisible());
  save("transcript-not-available");

  load({segment(1, 0, 1000, "Upload numbers", "SPEAKER_0"), segment(2, 1000, 2000, "Imports", "SPEAKER_1")});
  // The query differs from the text in case, yet it matches. The mark keeps the segment's own
  // spelling, "Upload".
  follow("UPLOAD");
  EXPECT_EQ(section->listedSegments().size(), 1);
  ASSERT_TRUE(section->rowAt(0));
  EXPECT_TRUE(section->rowAt(0)->body()->text().contains(">Upload</span>"));
  save("transcript-search-marks");

  follow("zebra");
  EXPECT_EQ(section->content(), app::TranscriptRules::Content::noMatches);
  EXPECT_TRUE(section->noMatches()->isVisible());
  EXPECT_TRUE(section->pill()->isVisible());
  save("transcript-no-matches");
  section->pill()->actionButtons().front()->click();
  ASSERT_TRUE(clipboard.rich);
  // Speaker labels count from one, so SPEAKER_0 reads "Speaker 1". Starts are written as minutes
  // and seconds, 1000 ms as 00:01, and a blank line parts the segments.
  EXPECT_EQ(clipboard.rich->plainText, "Speaker 1 00:00\nUpload numbers\n\nSpeaker 2 00:01\nImports")
      << "with no match the copy takes every shown segment";

  // An empty list gets a toast of its own, and not as an error.
  section->copyAllTranscript({});
  EXPECT_EQ(count("CustomToast", R"(🔔 Showing toast: "No transcript to copy" (isError: false))"), 1);
}

TEST_F(TranscriptView, ARefusedRichWriteFallsBackToPlainTextWithTheSameToast) {
  detailkit::CountingHaptics haptics;
  load({segment(1, 0, 1000, "Fish & chips", "SPEAKER_0")});
  follow();
  // load() was given no speaker names, so "Host" in the copies below can come from this rename
  // alone.
  section->handleSpeakerNameUpdated("SPEAKER_0", "Host");
  {
    // The inner scope takes the fake away again, so the second copy of this test reaches the
    // system clipboard.
    FakeClipboard clipboard;
    clipboard.refuseRich = true;
    section->copyAllTranscript(section->listedSegments());
    EXPECT_EQ(clipboard.richTries, 1);
    EXPECT_EQ(clipboard.plain, "Host 00:00\nFish & chips") << "the copy uses this page's rename";
  }
  // The system clipboard (offscreen) holds both forms of one item.
  section->copyAllTranscript(section->listedSegments());
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  ASSERT_TRUE(data);
  EXPECT_TRUE(data->formats().contains("text/html"));
  // The plain form keeps the bare ampersand; only the HTML form escapes it.
  EXPECT_EQ(QString::fromUtf8(data->data("text/plain;charset=utf-8")), "Host 00:00\nFish & chips");
  EXPECT_TRUE(QString::fromUtf8(data->data("text/html")).contains("Fish &amp; chips"));
  // Two copies were made, one refused as rich and one taken. Both must end in the same toast and
  // the same haptic, so the user can't tell them apart.
  EXPECT_EQ(count("CustomToast", R"(🔔 Showing toast: "Transcript copied to clipboard" (isError: false))"), 2);
  EXPECT_EQ(haptics.mediums, 2);
}

TEST_F(TranscriptView, WordsAndTheTimestampSeek) {
  load({segment(1, 10000, 12000, "one two three four", "SPEAKER_0")});
  follow();
  ASSERT_TRUE(section->rowAt(0));
  // A word's link target is its start in milliseconds. Four words share 10000..12000, 500 ms each,
  // so 11000 is the third. The signal is emitted by hand because a real click would need the
  // word's place in the laid out text.
  emit section->rowAt(0)->body()->linkActivated("11000");
  section->rowAt(0)->timestamp()->click();
  EXPECT_EQ(seeks, (std::vector<qint64>{11000, 10000}));
  EXPECT_EQ(section->rowAt(0)->label(), "Speaker 1");
}

// Shows one ChaptersSection that fills the window. Here load() drains but inputs() merely builds a
// value, so a test passes it to setInputs() and drains itself.
class ChaptersView : public viewkit::ViewKitTest {
 protected:
  void SetUp() override {
    ViewKitTest::SetUp();
    auto* column = new QVBoxLayout(window());
    column->setContentsMargins(0, 0, 0, 0);
    section = new ChaptersSection(provider, window());
    column->addWidget(section);
  }
  // Names SPEAKER_1 alone, so a title that mentions another speaker shows the numbered fallback.
  // The transcript stays empty, as the chapters come from the outputs' JSON text.
  void load(const QString& chapters) {
    provider.setSharedContentData(fileWithSpeakers({{"SPEAKER_1", "Host"}}), outputs(QString(), chapters),
                                  app::Transcript());
    drain();
  }
  // Returned rather than applied, so a test can add to it first, such as a video controller.
  ChaptersSection::Inputs inputs(QString query = {}) {
    ChaptersSection::Inputs in;
    in.searchQuery = std::move(query);
    in.onSeek = [this](qint64 ms) { seeks.push_back(ms); };
    return in;
  }
  void save(const QString& name) { saveShot(window(), name); }
  testsupport::IdleApiClient client;
  app::SelectedVideoProvider provider{&client};
  ChaptersSection* section = nullptr;
  std::vector<qint64> seeks;
};

// The starts use three forms: minutes and seconds, hours with minutes and seconds (1:02:03 is 3723
// s), and bare seconds (75). Just the first chapter has an end, and the list is not in time order,
// which the highlight test relies on. The notes hold markup characters that must survive a plain
// copy.
const char* kChapters = R"({"chapters": [
    {"title": "SPEAKER_1 and SPEAKER_2 agree", "notes": "Notes <b> & more", "start": "0:00", "end": "0:41"},
    {"title": "Imports", "notes": "Slow links", "start": "1:02:03"},
    {"title": "Wrap-up", "notes": "", "start": "75"}]})";

TEST_F(ChaptersView, ShowsNamedRowsExpandsAllDuringASearchAndSeeks) {
  load(kChapters);
  section->setInputs(inputs());
  drain();
  ASSERT_EQ(section->rows().size(), 3);
  // SPEAKER_1 has a name; SPEAKER_2 has none and becomes its number plus one.
  EXPECT_EQ(section->rows()[0]->title()->text(), "Host and Speaker 3 agree");
  EXPECT_FALSE(section->rows()[0]->notes()->isVisible());
  section->rows()[1]->timestamp()->click();
  section->rows()[2]->timestamp()->click();
  EXPECT_EQ(seeks, (std::vector<qint64>{3723000, 75000}));

  section->setInputs(inputs("links"));
  drain();
  // "links" stands only in the notes of the second chapter, so the search covers notes as well as
  // titles.
  ASSERT_EQ(section->rows().size(), 1);
  section->toggleExpandAll();
  drain();
  // Expansion is keyed by the chapter's place in the full list: the single row listed is row 0 but
  // chapter 1. Chapters 0 and 2 are still folded, so allExpanded() is false.
  EXPECT_TRUE(section->expansion().isExpanded(1));
  EXPECT_FALSE(section->expansion().allExpanded());
  section->setInputs(inputs());
  drain();
  EXPECT_TRUE(section->rows()[1]->notes()->isVisible()) << "the expansion survives the search";
  // One chapter of three is open here. From such a mixed state the toggle opens the rest instead
  // of folding the one.
  section->toggleExpandAll();
  drain();
  EXPECT_TRUE(section->expansion().allExpanded());
  QTest::mouseClick(section->rows()[0]->title(), Qt::LeftButton);
  drain();
  EXPECT_FALSE(section->expansion().isExpanded(0));
  EXPECT_FALSE(section->expansion().allExpanded());
  section->toggleExpandAll();
  drain();
  save("chapters-expanded");
}

TEST_F(ChaptersView, LongPressCopiesTheChapterOrItsNotes) {
  FakeClipboard clipboard;
  detailkit::CountingHaptics haptics;
  load(kChapters);
  section->setInputs(inputs());
  section->toggleExpandAll();
  drain();
  // Press and release are sent apart so that time can be advanced between them by the long-press
  // limit. A mouseClick() would release at once and fold the row.
  QTest::mousePress(section->rows()[0]->title(), Qt::LeftButton);
  advance(std::chrono::milliseconds(app::ChapterRow::kLongPressMs));
  QTest::mouseRelease(section->rows()[0]->title(), Qt::LeftButton);
  drain();
  ASSERT_TRUE(clipboard.rich);
  EXPECT_EQ(clipboard.rich->plainText, "Host and Speaker 3 agree (0:00):\nNotes <b> & more");
  EXPECT_TRUE(section->expansion().isExpanded(0)) << "a long press does not fold";
  EXPECT_EQ(count("CustomToast", R"(🔔 Showing toast: "Chapter copied to clipboard" (isError: false))"), 1);

  // Notes are written as plain text, not as a rich item, and without their title. They can be
  // pressed because toggleExpandAll() above made them visible.
  QTest::mousePress(section->rows()[1]->notes(), Qt::LeftButton);
  advance(std::chrono::milliseconds(app::ChapterRow::kLongPressMs));
  QTest::mouseRelease(section->rows()[1]->notes(), Qt::LeftButton);
  EXPECT_EQ(clipboard.plain, "Slow links");
  EXPECT_EQ(haptics.lights, 2);
  EXPECT_EQ(haptics.mediums, 2);

  clipboard.refuseRich = true;
  // `plain` still holds "Slow links" from the long press. It is reset so that the text below can
  // only come from the fallback.
  clipboard.plain.reset();
  section->copyAllChapters(section->chapters());
  // Starts are written anew from their parsed value: 75 becomes 1:15, and a start past the hour
  // gets two-digit hours. A chapter with empty notes keeps its heading line.
  EXPECT_EQ(clipboard.plain, "Host and Speaker 3 agree (0:00):\nNotes <b> & more\n\nImports (01:02:03):\nSlow links\n\n"
                             "Wrap-up (1:15):\n");
  EXPECT_EQ(count("CustomToast", R"(🔔 Showing toast: "Chapters copied to clipboard" (isError: false))"), 1);
}

// A playing video the test moves.
class MovingVideo : public app::VideoController {
 public:
  // Marked initialized from the start, so the section gets a ready video without waiting for
  // initialize().
  MovingVideo() { value_.initialized = true; }
  void initialize(InitDone done) override { done(std::nullopt); }
  void play() override {}
  void pause() override {}
  void seekTo(qint64, std::function<void()>) override {}
  void setVolume(double) override {}
  void setSpeed(double) override {}
  // The position is set before the signal, because a listener that reads the value on changed()
  // would otherwise see the old one. Play and seek do nothing, so the position moves only here.
  void moveTo(qint64 ms) {
    value_.positionMs = ms;
    emit changed();
  }
};

TEST_F(ChaptersView, RowsOutliveRefreshesAndTheHighlightFollowsThePosition) {
  load(kChapters);
  MovingVideo video;
  ChaptersSection::Inputs in = inputs();
  in.videoController = &video;
  section->setInputs(in);
  drain();
  ASSERT_EQ(section->rows().size(), 3);
  // A QPointer turns null when its widget is destroyed, which shows a row that was made again even
  // if the new list has the same size.
  QList<QPointer<app::ChapterRow>> rows;
  for (app::ChapterRow* r : section->rows()) rows << r;
  const auto highlighted = [&] {
    QList<bool> out;
    for (app::ChapterRow* r : section->rows()) out << r->timestamp()->isActive();
    return out;
  };
  EXPECT_EQ(highlighted(), (QList<bool>{true, false, false}));
  // The same inputs again and a notification of the holder: the rows stay.
  section->setInputs(in);
  provider.setTranslating(true);
  drain();
  for (const auto& r : rows) EXPECT_FALSE(r.isNull()) << "a row was made again";
  struct Step {
    qint64 ms;
    QList<bool> highlighted;
  };
  // A chapter without an end stays lit from its start on. At 50 s the first has passed its end of
  // 0:41 and no other has begun; at 80 s the third (75 s) is lit; at 3723 s the second joins it.
  // Going back to 0 leaves the first alone.
  for (const Step& step : std::vector<Step>{{50'000, {false, false, false}},
                                        {80'000, {false, false, true}},
                                        {3'723'000, {false, true, true}},
                                        {0, {true, false, false}}}) {
    video.moveTo(step.ms);
    // Nothing is drained after moveTo(), so the highlight has to change within the signal itself.
    EXPECT_EQ(highlighted(), step.highlighted) << "at " << step.ms;
  }
  for (const auto& r : rows) EXPECT_FALSE(r.isNull()) << "a tick made a row again";
}

TEST_F(ChaptersView, EmptyAndBrokenOutputsShowNotAvailableWithoutPill) {
  // Both texts are valid JSON. The first has no chapters, the second one whose title is a number,
  // and both must end in the same empty state.
  for (const QString& text : {QString(R"({"chapters": []})"), QString(R"({"chapters": [{"title": 1}]})")}) {
    SCOPED_TRACE(text.toStdString());
    load(text);
    section->setInputs(inputs());
    drain();
    EXPECT_TRUE(section->showsEmpty());
    EXPECT_TRUE(section->emptyTitle()->isVisible());
    EXPECT_FALSE(section->pill()->isVisible());
  }
  save("chapters-not-available");
  // The same section recovers once good chapters arrive. No match is a state apart from empty: the
  // chapters exist, so the pill stays.
  load(kChapters);
  section->setInputs(inputs("nothing like it"));
  drain();
  EXPECT_TRUE(section->showsNoMatches());
  EXPECT_TRUE(section->pill()->isVisible());
}

}  // namespace
