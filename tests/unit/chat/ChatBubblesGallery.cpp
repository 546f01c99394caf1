// A question and an answer bubble rendered for looking at (scripts/galleries.sh).
#include "GalleryShots.h"

#include "features/chat/ChatAnswerBubble.h"
#include "features/chat/ChatInterface.h"
#include "features/chat/ChatQuestionBubble.h"

#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

using app::ChatAnswerBubble;
using app::ChatQuestionBubble;

// For looking at: a question with times and an answer with its links.
TEST(ChatBubblesGallery, QuestionAndAnswer) {
  if (testsupport::galleryDir().isEmpty()) GTEST_SKIP() << "VANTREL_GALLERY_DIR not set";
  QWidget window;
  auto* column = new QVBoxLayout(&window);
  auto* question = new ChatQuestionBubble("What was said at [12:34] and {{TIMESTAMP:1:05}}?\nAnd later?", {}, &window);
  auto* answer = new ChatAnswerBubble(
      app::ChatInterface::message("assistant",
                                  "## Summary\n\nThe launch moved to Friday [intro](1:05); pricing came up at 12:34.\n\n"
                                  "- **Owner**: Dana\n- See [notes](0a1b2c3d-0000-4abc-8def-0123456789ab@90)\n"),
      false, {}, &window);
  column->addWidget(question);
  column->addWidget(answer);
  column->addStretch(1);
  testsupport::saveGalleryShots(window, "chat-bubbles", 500, [&] {
    question->setViewWidth(window.width());
    answer->setHovered(true);
  });
}

}  // namespace
