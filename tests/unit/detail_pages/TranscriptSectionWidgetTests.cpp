/*
 * Drives the transcript section against a scripted service and checks which page it shows while
 * the shared file holder loads, succeeds or fails; the language picker's rows are checked as plain
 * data. The fixture tests make the widget first, then start a load on the holder and read the
 * outcome from the widget, so they also cover the path by which holder changes reach it. The
 * picker test needs neither widget nor service, because the rows come from a static function.
 */
#include "PagesTestKit.h"

#include "features/detail/ChipBar.h"
#include "features/detail/ScrollManager.h"
#include "features/detail/TranscriptSectionWidget.h"
#include "features/translation/LanguagePickerBottomSheet.h"

#include <QJsonArray>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QLabel>

#include <gtest/gtest.h>

namespace {

using app::LanguagePickerBottomSheet;
using app::TranscriptSectionWidget;
using Kind = TranscriptSectionWidget::PageKind;
using pagestests::kFile;

class TranscriptSectionWidgetTest : public pagestests::PagesTest {
 protected:
  TranscriptSectionWidget* make() {
    auto* widget = new TranscriptSectionWidget(holder, scroll, nullptr, {api(), browser, sharer}, window.get());
    widget->resize(900, 600);
    // Qt reports isVisible() as false inside a widget that was never shown, so the visibility
    // checks in the tests rely on this call.
    widget->show();
    app::DetailSectionProps props;
    props.fileId = kFile;
    widget->setProps(props);
    return widget;
  }
  // Each widget from make() gets this manager, so a test can play a scroll position by writing to
  // it without scrolling anything.
  app::ScrollManager scroll;
};

TEST_F(TranscriptSectionWidgetTest, LoadingShowsSkeletonsAlsoOnAReload) {
  TranscriptSectionWidget* widget = make();
  // The task is held and not awaited, so the next checks run while the request is still under way.
  auto fetching = holder.getFile(kFile);
  ASSERT_TRUE(holder.isLoading());
  EXPECT_EQ(widget->shownTranscriptPage(), Kind::skeleton);
  EXPECT_EQ(widget->shownSummaryPage(), Kind::skeleton);
  ASSERT_TRUE(testsupport::waitUntil([&] { return !holder.isLoading(); }, 5000));
  EXPECT_EQ(widget->shownTranscriptPage(), Kind::content);
  EXPECT_EQ(widget->shownSummaryPage(), Kind::content);
  EXPECT_FALSE(widget->showsUnavailable());

  // The holder already has a file here, and the skeleton must still replace the content that is on
  // show.
  auto reloading = holder.getFile(kFile);
  EXPECT_EQ(widget->shownTranscriptPage(), Kind::skeleton);
  ASSERT_TRUE(testsupport::waitUntil([&] { return !holder.isLoading(); }, 5000));
  EXPECT_EQ(widget->shownTranscriptPage(), Kind::content);
}

TEST_F(TranscriptSectionWidgetTest, AFailedReloadShowsTheUnavailablePageInsteadOfAllFour) {
  TranscriptSectionWidget* widget = make();
  load();
  testsupport::ScriptedFault fault;
  fault.method = "GET";
  fault.path = QStringLiteral("/v2/files/") + kFile;
  fault.status = 500;
  // Scripted after the first load, so that one succeeds and the 500 meets a widget that already
  // shows content.
  service().scriptFault(fault);
  load();
  EXPECT_TRUE(widget->showsUnavailable());
  EXPECT_TRUE(widget->findChild<QWidget*>("contentUnavailablePage")->isVisible());
  EXPECT_EQ(widget->findChild<QLabel*>("contentUnavailableTitle")->text(), "Content unavailable");
  EXPECT_EQ(widget->findChild<QLabel*>("contentUnavailableHint")->text(), "Fix connection and try again");
  EXPECT_TRUE(widget->chipBar()->isVisible());  // the user can still switch tabs or leave
}

TEST_F(TranscriptSectionWidgetTest, MissingContentShowsTheProcessingPage) {
  struct Case {
    const char* name;
    QJsonObject details;
    Kind transcript;
    Kind summary;
  };
  // Each case names one top-level key and expects the page fed by the other to stay on content. A
  // null responseText counts like a missing chapters entry, and an empty segment list like no
  // transcript.
  const std::vector<Case> cases{
      {"no chapters output",
       QJsonObject{{"postProcess", QJsonObject{{"systemPromptResponses", QJsonObject{}}, {"userPromptResponses", QJsonObject{}}}}},
       Kind::content, Kind::processing},
      {"chapters without text",
       QJsonObject{{"postProcess", QJsonObject{{"systemPromptResponses", QJsonObject{{"CHAPTERS", QJsonObject{{"responseText", QJsonValue()}}}}}}}},
       Kind::content, Kind::processing},
      {"no transcript segments", QJsonObject{{"transcript", QJsonObject{{"compact_segments", QJsonArray{}}}}},
       Kind::processing, Kind::content},
  };
  TranscriptSectionWidget* widget = make();
  for (const Case& c : cases) {
    // The reset must come before setDetails: the third case expects its summary back, which the
    // emptied postProcess of the earlier cases would prevent.
    service().reset();
    setDetails(c.details);
    load();
    EXPECT_EQ(widget->shownTranscriptPage(), c.transcript) << c.name;
    EXPECT_EQ(widget->shownSummaryPage(), c.summary) << c.name;
  }
}

TEST_F(TranscriptSectionWidgetTest, NoSecondChipBarSlidesOverTheFixedHeader) {
  // The header and the inline chip bar never scroll away: a sticky copy
  // would cover the prompt box and show the tabs twice.
  templatestests::InstalledClock time;
  TranscriptSectionWidget* widget = make();
  load();
  app::DetailSectionProps props;
  props.fileId = kFile;
  struct Case {
    const char* name;
    int page;
    bool scrolledPastHeader;
  };
  for (const Case& c : std::vector<Case>{{"Ask AI tab", 2, false}, {"scrolled transcript", 0, true}}) {
    props.currentPage = c.page;
    widget->setProps(props);
    scroll.sticky.setValue(c.scrolledPastHeader);
    // The checks wait for 300 ms of virtual time, so a bar that had begun to slide in would have
    // left its hidden offset by then.
    time.clock.advance(std::chrono::milliseconds(300));
    EXPECT_FALSE(widget->stickyShown()) << c.name;
    EXPECT_EQ(widget->stickyOffset(), -TranscriptSectionWidget::kStickyHiddenOffset) << c.name;
    EXPECT_FALSE(widget->stickyChipBar()->isVisible()) << c.name;
    EXPECT_TRUE(widget->chipBar()->isVisible()) << c.name;
  }
}

TEST(LanguagePickerRows, BothSectionsThenMatchesThenTheNoMatchText) {
  using Row = LanguagePickerBottomSheet::Row;
  const QList<Row> all = LanguagePickerBottomSheet::rows("", QStringLiteral("es"));
  ASSERT_FALSE(all.isEmpty());
  EXPECT_EQ(all[0], (Row{Row::Kind::header, "Popular Languages"}));
  EXPECT_EQ(all[1].code, "en");
  // Index 0 is the header, so the ten popular languages fill indexes 1 to 10 and the second header
  // stands at 11.
  EXPECT_EQ(all[10].code, "hi");
  EXPECT_TRUE(all[10].lastInCard);
  EXPECT_EQ(all[11], (Row{Row::Kind::header, "All Languages"}));
  int selected = 0;
  for (const Row& r : all) selected += r.selected ? 1 : 0;
  EXPECT_EQ(selected, 2) << "Spanish stands in both cards";
  EXPECT_TRUE(all.last().lastInCard);

  // A query drops the headers, so the first row is already a language, and lower-case "span" finds
  // "Spanish".
  const QList<Row> found = LanguagePickerBottomSheet::rows("span", std::nullopt);
  ASSERT_FALSE(found.isEmpty());
  EXPECT_EQ(found[0].kind, Row::Kind::language);
  EXPECT_EQ(found[0].text, "Spanish");

  // Comparing the whole list also proves that no header is left above the message.
  EXPECT_EQ(LanguagePickerBottomSheet::rows("xyz", std::nullopt),
            (QList<Row>{Row{Row::Kind::empty, QString::fromUtf8("No languages found for \"xyz\"")}}));
}

}  // namespace
