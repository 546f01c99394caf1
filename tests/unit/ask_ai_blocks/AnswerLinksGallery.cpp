// An answer bubble with its sources and a long answer streaming in, for looking at (scripts/galleries.sh).
#include "AnswerLinksTest.h"
#include "GalleryShots.h"

#include "features/ai_text/InlineSourcesDisplay.h"
#include "features/ask_ai/widgets/DesktopAssistantMessageBubble.h"
#include "features/ask_ai/widgets/DesktopInlineSourcesExpandedContent.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace answerlinkstest {
namespace {

// An empty answer bubble alone in a list filling the window, as it streams in.
app::DesktopAssistantMessageBubble* streamingBubbleInAList(QScrollArea*& list, QWidget* window, DesktopAskAILinks* links) {
  auto* column = new QVBoxLayout(window);
  column->setContentsMargins(0, 0, 0, 0);
  list = new QScrollArea;
  list->setWidgetResizable(true);
  list->setFrameShape(QFrame::NoFrame);
  auto* bubble = new app::DesktopAssistantMessageBubble({QString(), links});
  list->setWidget(bubble);
  column->addWidget(list);
  return bubble;
}

TEST_F(AnswerLinksTest, GalleryBubbleWithSourcesOpen) {
  if (testsupport::galleryDir().isEmpty()) GTEST_SKIP() << "VANTREL_GALLERY_DIR not set";
  app::File plan;
  plan.id = kFile;
  plan.name = QStringLiteral("Quarterly planning review");
  app::File sync;
  sync.id = kOther;
  sync.name = QStringLiteral("Weekly product sync");
  sync.streams = QList<app::AVMediaType>{app::AVMediaType::audio};
  auto* column = new QVBoxLayout(window());
  column->setContentsMargins(24, 24, 24, 24);
  auto* display = new app::InlineSourcesDisplay({kFile, kOther}, {{kFile, plan}, {kOther, sync}}, [](bool) {},
                                                [](const QString&, const std::optional<app::File>&) {});
  auto* area = new app::DesktopInlineSourcesExpandedContent;
  area->attach(display);
  const QString answer = QStringLiteral(
      "## Decisions\nThe team agreed to ship the **beta** in May [ref](%1@75.5), after the review "
      "at [00:45](00:45).\n\n> Keep the scope small.\n\n- Use `feature flags`\n- Weekly check-ins [x](%2@12)")
                             .arg(kFile, kOther);
  column->addWidget(new app::DesktopAssistantMessageBubble({answer, links.get(), display, area}));
  column->addStretch(1);
  testsupport::saveGalleryShots(*window(), QStringLiteral("askai-answer-bubble"), 420, [&] {
    if (!display->isExpanded()) display->toggle();
    area->rebuild();
    advance(300ms);
  });
}

// A long answer with tables and code as it streams in, the list scrolled to
// its growing end.
TEST_F(AnswerLinksTest, GalleryLongAnswerStreamingIn) {
  if (testsupport::galleryDir().isEmpty()) GTEST_SKIP() << "VANTREL_GALLERY_DIR not set";
  const QString section = QStringLiteral(
      "## Decisions from review %1\n\n"
      "The team agreed to ship the new onboarding flow [ref](%2@65) and engineering starts on the "
      "remaining screens at [01:05](65).\n\n"
      "| Topic | Owner | Due |\n|---|---|---|\n| Onboarding | Dana | Fri |\n| Pricing | Lee | Mon |\n\n"
      "```js\nconst flag = true;\nif (flag) ship();\n```\n\n"
      "- **Owner**: Dana, with `feature_flags` kept on\n- Risks: the _export_ path\n\n");
  QString answer;
  for (int i = 1; i <= 30; ++i) answer += section.arg(i).arg(kFile);
  QScrollArea* list = nullptr;
  auto* bubble = streamingBubbleInAList(list, window(), links.get());
  qsizetype shown = 0;
  testsupport::saveGalleryShots(*window(), QStringLiteral("askai-long-answer-streaming"), 700, [&] {
    // A quarter more of the answer each shot, in small pieces.
    const qsizetype until = std::min(answer.size(), shown + answer.size() / 4 - 37);
    for (; shown < until; shown += 23) {
      bubble->setContent(answer.left(shown));
      advance(1ms);
    }
    bubble->flush();
    advance(20ms);
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
  });
}

// The same answer caught between two pieces, not flushed: the list at the
// top while the answer grows below it, then at the end it has reached.
TEST_F(AnswerLinksTest, GalleryLongAnswerBetweenPieces) {
  if (testsupport::galleryDir().isEmpty()) GTEST_SKIP() << "VANTREL_GALLERY_DIR not set";
  QString answer;
  for (int i = 1; i <= 30; ++i) {
    answer += QStringLiteral("## Part %1\n\nA paragraph [ref](%2@65) at [01:05](65).\n\n| Topic | Owner |\n|---|---|\n"
                             "| Onboarding | Dana |\n\n```js\nconst flag = %1;\n```\n\n").arg(i).arg(kFile);
  }
  QScrollArea* list = nullptr;
  auto* bubble = streamingBubbleInAList(list, window(), links.get());
  int shot = 0;
  testsupport::saveGalleryShots(*window(), QStringLiteral("askai-long-answer-between-pieces"), 700, [&] {
    list->verticalScrollBar()->setValue(0);
    for (qsizetype shown = 1; shown < answer.size() * 2 / 3; shown += 31) {
      bubble->setContent(answer.left(shown));
      advance(1ms);
    }
    if (shot++ % 2) list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    advance(1ms);
  });
}

}  // namespace
}  // namespace answerlinkstest
