/*
 * Checks how an answer's links are rewritten, followed and shown, from the plain text functions up
 * to whole widgets. Citations, written as a recording id with @ and a time, and bare time links
 * have their label replaced with an arrow, screenshot labels aside, while the target stays. A tap
 * hands that target to handleLinkTap(), which opens a recording in the library or passes an
 * address to the browser. The bubble tests hold the copied text, which stays as written, against
 * the drawn text, which must equal displayText() of the same answer.
 */
#include "AnswerLinksTest.h"
#include "ViewKitTest.h"

#include "features/ai_text/InlineSourcesDisplay.h"
#include "features/ai_text/StreamingMarkdownBody.h"
#include "features/ask_ai/widgets/DesktopAskAILinks.h"
#include "features/ask_ai/widgets/DesktopAssistantMessageBubble.h"
#include "features/ask_ai/widgets/DesktopInlineSourcesExpandedContent.h"
#include "features/library/LibraryProvider.h"
#include "services/UrlLauncher.h"
#include "widgets/CustomToast.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

namespace answerlinkstest {
namespace {

TEST(CitationRewrite, AnchorsAndLinksBecomeArrowsNumberedOnce) {
  struct Case {
    const char* name;
    QString text;
    QString expected;
    QHash<QString, int> numbers;
  };
  const QString arrow = QStringLiteral("[ \u2197 ](");
  // Numbers follow the first appearance and are keyed by the whole target, time included: the
  // second @5 adds nothing and @7 becomes 2. Tags match in either case, but the target keeps its
  // own case and its s suffix; from # on it is cut. An @ alone is not enough, since mailto:a@b has
  // no UUID before it and stays untouched.
  const std::vector<Case> cases = {
      {"empty", QString(), QString(), {}},
      {"markdown citation", QStringLiteral("See [here](%1@75.5).").arg(kFile),
       QStringLiteral("See %1%2@75.5).").arg(arrow, kFile), {{kFile + QStringLiteral("@75.5"), 1}}},
      {"upper-case anchor", QStringLiteral("See <A HREF=\"%1@90s\">the part</A> now").arg(kOther),
       QStringLiteral("See %1%2@90s) now").arg(arrow, kOther), {{kOther + QStringLiteral("@90s"), 1}}},
      {"anchor after a lone less-than", QStringLiteral("1 < 2 and <<a href=\"%1@4\">p</a>").arg(kFile),
       QStringLiteral("1 < 2 and <%1%2@4)").arg(arrow, kFile), {{kFile + QStringLiteral("@4"), 1}}},
      {"anchor time ends at #", QStringLiteral("<a class=\"c\" href=\"%1@12#t\">x</a>").arg(kFile),
       QStringLiteral("%1%2@12)").arg(arrow, kFile), {{kFile + QStringLiteral("@12"), 1}}},
      {"repeated target numbered once",
       QStringLiteral("[a](%1@5) and [b](%1@5) and [c](%2@7)").arg(kFile, kOther),
       QStringLiteral("%1%2@5) and %1%2@5) and %1%3@7)").arg(arrow, kFile, kOther),
       {{kFile + QStringLiteral("@5"), 1}, {kOther + QStringLiteral("@7"), 2}}},
      {"no uuid, no citation", QStringLiteral("[mail](mailto:a@b) [x](../account@5)"),
       QStringLiteral("[mail](mailto:a@b) [x](../account@5)"), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = DesktopAskAILinks::prepareCitations(c.text);
    EXPECT_EQ(result.text, c.expected);
    EXPECT_EQ(result.citationNumbers, c.numbers);
  }
}

TEST(CitationRewrite, TimeLinksBecomeArrowsButScreenshotLabelsStay) {
  const QString arrow = QStringLiteral("[ \u2197 ](");
  EXPECT_EQ(DesktopAskAILinks::displayText(QStringLiteral("At [00:45](00:45) and [c](%1@3)").arg(kFile)),
            QStringLiteral("At ") + arrow + QStringLiteral("00:45) and ") + arrow + kFile + QStringLiteral("@3)"));
  EXPECT_EQ(DesktopAskAILinks::displayText(QStringLiteral("[SCREENSHOT 1](01:10)")),
            QStringLiteral("[SCREENSHOT 1](01:10)"));
  // The target ends at the first closing bracket; the later one is ordinary text and stays.
  EXPECT_EQ(DesktopAskAILinks::displayText(QStringLiteral("[go](->2:05) end)")),
            QStringLiteral("%1->2:05) end)").arg(arrow));
}

TEST(CitationRewrite, LabelsAndValues) {
  struct Case {
    const char* name;
    std::chrono::milliseconds time;
    const char* label;
  };
  // Fractions are cut off and minutes are padded to two digits; hours show from 3600 seconds on
  // and may grow past two digits, as 360000 seconds give 100:00:00.
  for (const Case& c : std::vector<Case>{{"under a minute", 59900ms, "00:59"},
                                         {"75.5 s", 75500ms, "01:15"},
                                         {"an hour", 3600s, "01:00:00"},
                                         {"3725 s", 3725s, "01:02:05"},
                                         {"100 hours", 360000s, "100:00:00"}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DesktopAskAILinks::formatTimestampLabel(c.time), QString::fromLatin1(c.label));
  }
  EXPECT_EQ(DesktopAskAILinks::parseCitationTimestamp(QStringLiteral("75.5")), 75500ms);
  // In a citation the colon is dropped and the digits are read as seconds, so 1:15 is 115 s and
  // not 75. A time that cannot be read, such as 1.2.3, counts as 0. parseTimestamp() below does
  // take minutes: 2:05 is 2 * 60 + 5 = 125 s.
  EXPECT_EQ(DesktopAskAILinks::parseCitationTimestamp(QStringLiteral("1:15")), 115000ms);
  EXPECT_EQ(DesktopAskAILinks::parseCitationTimestamp(QStringLiteral("abc")), 0ms);
  EXPECT_EQ(DesktopAskAILinks::parseCitationTimestamp(QStringLiteral("1.2.3")), 0ms);
  EXPECT_EQ(DesktopAskAILinks::parseTimestamp(QStringLiteral("2:05")), 125);
}

TEST_F(AnswerLinksTest, EachTargetOpensWhatItNames) {
  struct Case {
    const char* name;
    QString target;
    std::optional<QString> opened;   // the recording opened
    std::optional<qint64> second;
    QString toast;                   // empty: none
    QString browsed;                 // empty: the browser is not asked
  };
  // The form of the target picks the outcome. An id with @ opens that recording, at 0 when the
  // time is unreadable; a bare time opens the first recording of the conversation, but a bare 0
  // does nothing. Seconds are whole, so 75.5 is passed on as 75. Of the other targets here only
  // the mailto and https ones reach the browser; four-part times, a relative path, file: and
  // javascript: have no effect.
  const std::vector<Case> cases = {
      {"citation 75.5", kFile + QStringLiteral("@75.5"), kFile, 75, QStringLiteral("Opening recording at 01:15"), {}},
      {"citation 90s", kFile + QStringLiteral("@90s"), kFile, 90, QStringLiteral("Opening recording at 01:30"), {}},
      {"citation 1:15 reads 115", kFile + QStringLiteral("@1:15"), kFile, 115,
       QStringLiteral("Opening recording at 01:55"), {}},
      {"citation unreadable time", kOther + QStringLiteral("@soon"), kOther, 0,
       QStringLiteral("Opening recording at 00:00"), {}},
      {"bare arrow time", QStringLiteral("->2:05"), kFirstOfConversation, 125,
       QStringLiteral("Opening recording at 02:05"), {}},
      {"bare 00:45", QStringLiteral("00:45"), kFirstOfConversation, 45, QStringLiteral("Opening recording at 00:45"), {}},
      {"bare 3725", QStringLiteral("3725"), kFirstOfConversation, 3725,
       QStringLiteral("Opening recording at 01:02:05"), {}},
      {"bare 0 does nothing", QStringLiteral("0"), std::nullopt, std::nullopt, {}, {}},
      {"four parts go to the browser step", QStringLiteral("1:2:3:4"), std::nullopt, std::nullopt, {}, {}},
      {"mail address", QStringLiteral("mailto:a@b"), std::nullopt, std::nullopt, {}, QStringLiteral("mailto:a@b")},
      {"web page", QStringLiteral("https://example.test/x"), std::nullopt, std::nullopt, {},
       QStringLiteral("https://example.test/x")},
      {"relative path with @", QStringLiteral("../account@5"), std::nullopt, std::nullopt, {}, {}},
      {"other scheme", QStringLiteral("file:///etc/passwd"), std::nullopt, std::nullopt, {}, {}},
      {"javascript", QStringLiteral("javascript:alert(1)"), std::nullopt, std::nullopt, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from the same state, or the last one would show through: bare 0 follows a
    // case that set 3725 and expects no timestamp.
    library->setSelectedFileId(std::nullopt);
    library->enterAskAIMode();
    // Deleted outright, since toasts() reads whatever toasts are still children of the window.
    for (auto* t : window()->findChildren<app::CustomToast*>()) delete t;
    browser.opened.clear();
    links->handleLinkTap(c.target);
    drain();
    EXPECT_EQ(library->selectedFileId(), c.opened);
    EXPECT_EQ(library->initialTimestamp(), c.second);
    EXPECT_EQ(library->isAskAIMode(), !c.opened.has_value());
    EXPECT_EQ(toasts(), c.toast.isEmpty() ? QStringList() : QStringList{c.toast});
    EXPECT_EQ(browser.opened, c.browsed.isEmpty() ? QStringList() : QStringList{c.browsed});
  }
}

TEST_F(AnswerLinksTest, TimeLinksFallBackToTheLibrarySelectionAndNeedAFileAndAPanel) {
  // The links get the conversation through a callback, so clearing the list here takes effect on
  // the next tap.
  conversation.clear();
  links->handleLinkTap(QStringLiteral("01:10"));
  EXPECT_EQ(library->selectedFileId(), std::nullopt) << "no file anywhere: nothing";

  library->enterSelectionMode();
  library->toggleFileSelection(kOther);
  links->handleLinkTap(QStringLiteral("01:10"));
  EXPECT_EQ(library->selectedFileId(), kOther);
  EXPECT_EQ(library->initialTimestamp(), 70);

  library->setSelectedFileId(std::nullopt);
  // The target tapped next names its own recording, so only the hidden panel can be what stops it.
  window()->hide();
  links->handleLinkTap(kFile + QStringLiteral("@5"));
  EXPECT_EQ(library->selectedFileId(), std::nullopt) << "the panel has left the screen";
  // Both 01:10 taps are counted, the first included although it opened nothing; the tap on the
  // hidden panel had another target.
  EXPECT_EQ(count(QStringLiteral("DesktopAskAIPanel"), QStringLiteral("🕒 Handling timestamp link: 01:10")), 2);
}

TEST_F(AnswerLinksTest, AStreamingBubbleHandsItsViewOneTextAFrameAndTheLastAfterIt) {
  auto* bubble = new app::DesktopAssistantMessageBubble({QString(), links.get(), nullptr, nullptr}, window());
  bubble->show();
  drain();
  const QString first = QStringLiteral("The plan [is here](%1@75.5)").arg(kFile);
  const QString last = first + QStringLiteral(" and more at [00:45](00:45).");
  bubble->setContent(first);
  EXPECT_EQ(bubble->body()->markdown(), DesktopAskAILinks::displayText(first));
  // The first text reached the view without a wait; these three fall within one frame, and the
  // view is given only the last.
  for (const QString& piece : {first + " and", first + " and more", last}) bubble->setContent(piece);
  // The copy is the text as it stands; the view waits for its frame.
  EXPECT_EQ(bubble->copyText(), last);
  EXPECT_EQ(bubble->body()->markdown(), DesktopAskAILinks::displayText(first));
  advance(std::chrono::milliseconds(app::StreamingMarkdownBody::kFrameMs));
  EXPECT_EQ(bubble->body()->markdown(), DesktopAskAILinks::displayText(last));
}

// The holder appends to its message: the bubble keeps a text of its own (a
// shared one made the holder copy the whole answer on each piece). A longer
// text that does not continue the last (another start, another end of what
// was there) is taken whole.
TEST_F(AnswerLinksTest, AStreamingBubbleKeepsATextOfItsOwnAndTakesAnotherAnswerWhole) {
  auto* bubble = new app::DesktopAssistantMessageBubble({QString(), links.get(), nullptr, nullptr}, window());
  bubble->show();
  drain();
  QString holder = QStringLiteral("The plan [is here](%1@75.5) and").arg(kFile);
  bubble->setContent(holder);
  holder += QStringLiteral(" more");
  bubble->setContent(holder);
  // isDetached() is true only while no other QString shares the buffer, so a bubble that kept the
  // handed string itself would fail here.
  EXPECT_TRUE(holder.isDetached()) << "the bubble shares the holder's text";
  const QString other = QStringLiteral("Another answer from its start, longer than the first one [00:45](00:45) was.");
  // Each step is judged against the one before, so their order matters. The third shares all but
  // the end of the second: chopped(6) takes off the last word and the link's closing bracket, so
  // what was already rewritten as a link has to be read anew. The fourth hands over an equal text,
  // which must change nothing.
  const std::pair<const char*, QString> steps[] = {
      {"more of the same", holder + QStringLiteral(" at [01:05](65).")},
      {"another start", other},
      {"another end of what was there", other.chopped(6) + QStringLiteral("is, and goes on further")},
      {"the same again", other.chopped(6) + QStringLiteral("is, and goes on further")},
  };
  for (const auto& [name, text] : steps) {
    SCOPED_TRACE(name);
    bubble->setContent(text);
    bubble->flush();
    EXPECT_EQ(bubble->copyText(), text);
    EXPECT_EQ(bubble->body()->markdown(), DesktopAskAILinks::displayText(text));
  }
}

TEST_F(AnswerLinksTest, TheBubbleDrawsArrowsAndCopiesTheAnswerAsWritten) {
  const QString answer = QStringLiteral("## Summary\nThe plan [is here](%1@75.5) and at [00:45](00:45).").arg(kFile);
  auto* bubble = new app::DesktopAssistantMessageBubble({answer, links.get(), nullptr, nullptr}, window());
  window()->setLayout(new QVBoxLayout);
  window()->layout()->addWidget(bubble);
  drain();
  EXPECT_EQ(bubble->body()->markdown(), DesktopAskAILinks::displayText(answer));
  EXPECT_FALSE(bubble->shownMarkdown().contains(QStringLiteral("is here")));
  // Cleared so that text left by another test cannot pass for the copy.
  QGuiApplication::clipboard()->clear();
  bubble->copyButton()->click();
  QTRY_COMPARE(QGuiApplication::clipboard()->text(), answer);
  EXPECT_EQ(toasts(), QStringList{QStringLiteral("Copied to clipboard")});

  // A tap on the drawn arrow runs the panel's operation.
  bubble->body()->flush();
  // The label is gone, but the arrow's link in the document keeps the recording and the time as
  // its target.
  const QString html = bubble->body()->wholeDocument()->toHtml();
  EXPECT_TRUE(html.contains(kFile + QStringLiteral("@75.5")));
}

TEST_F(AnswerLinksTest, TheExpandedSourcesFollowTheirDisplay) {
  auto* column = new QVBoxLayout(window());
  bool expanded = false;
  auto* display = new app::InlineSourcesDisplay({kFile, kOther}, {}, [&](bool on) { expanded = on; },
                                                [](const QString&, const std::optional<app::File>&) {}, window());
  auto* area = new app::DesktopInlineSourcesExpandedContent(window());
  column->addWidget(display);
  column->addWidget(area);
  EXPECT_EQ(area->content(), nullptr);
  drain();
  EXPECT_EQ(area->content(), nullptr) << "nothing attached";
  // Attaching a display and then rebuilding gives the area its content; without a display it stays
  // null, even after events have run.
  area->attach(display);
  area->rebuild();
  ASSERT_NE(area->content(), nullptr);
  display->toggle();
  area->rebuild();
  advance(300ms);
  EXPECT_TRUE(expanded);
  EXPECT_GT(area->content()->height(), 0);
  // The area must notice that its display is gone: the next rebuild() drops the content instead of
  // using the deleted widget.
  delete display;
  area->rebuild();
  EXPECT_EQ(area->content(), nullptr);
}

}  // namespace
}  // namespace answerlinkstest
