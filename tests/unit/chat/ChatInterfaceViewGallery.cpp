// The recording chat rendered for looking at (scripts/galleries.sh).
#include "ChatInterfaceViewTest.h"
#include "GalleryShots.h"

#include <QJsonDocument>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace chattests {
namespace {

using askaitests::singleRoute;

// Each braced scene calls make(), which replaces the chat, so no messages carry over from one
// scene to the next. A scene that starts an answer ends it with stop() before the next one begins.
TEST_F(ChatInterfaceViewTest, Gallery) {
  if (testsupport::galleryDir().isEmpty()) GTEST_SKIP() << "VANTREL_GALLERY_DIR not set";
  // One call serves all the scenes, because selected_ belongs to the fixture and outlives the
  // chats that make() replaces. The 1800 seconds are 30 minutes, so the times quoted in the
  // scenes' texts, up to 14:05, lie within the recording.
  setRecording(1800, {app::AVMediaType::audio, app::AVMediaType::video});
  const QJsonArray prompts{QJsonObject{{"title", "Summarise the meeting"}, {"prompt", "Summarise it"}},
                           QJsonObject{{"title", "What were the action items?"}, {"prompt", "Action items?"}},
                           QJsonObject{{"title", "Who spoke most?"}, {"prompt", "Who spoke most?"}}};
  {
    make({}, prompts);
    testsupport::saveGalleryShots(*chat_, "chat-view-empty", 640);
  }
  {
    make({msg("user", "What was decided about the budget?")}, prompts);
    // The stall keeps the answer open after its chunks, so the shot shows it half done. Without it
    // the answer could finish before the picture is taken.
    script(singleRoute, chunks({"The team agreed on the **budget** at 12:34. ", "Next steps:\n\n- Alex drafts"}),
           {{"stall", true}, {"headers", QJsonObject{{"x-session-id", ""}}}});
    view_->field()->setText("And the timeline?");
    view_->send();
    QTRY_VERIFY_WITH_TIMEOUT(!chat_->streamedText().isEmpty(), 5000);
    testsupport::saveGalleryShots(*chat_, "chat-view-streaming", 640);
    chat_->stop();
  }
  {
    // A long answer with tables and code, still streaming, scrolled to its open end.
    make({msg("user", "Summarise the launch review")}, prompts);
    QStringList pieces;
    for (int i = 1; i <= 6; ++i) {
      // arg() replaces every %1 in its string, so i = 3 gives "## Part 3", "item 3 at 3:05" and,
      // in the next two pieces, "May 3" and "--part 3".
      pieces << QStringLiteral("## Part %1\n\nThe team went through item %1 at %1:05: owners, dates and the open "
                               "risks, with **decisions** noted and `flags` named.\n\n").arg(i)
             << QStringLiteral("| Topic | Owner | Due |\n|---|---|---|\n| Pricing | Dana | May %1 |\n| Docs | Lee | June %1 |\n\n").arg(i)
             << QStringLiteral("```bash\nrelease --channel beta --part %1\nverify --all\n```\n\n- first point\n- second point\n\n").arg(i);
    }
    // "Sign-ups" occurs in this last piece alone, so waiting for it below means that all the
    // earlier pieces have arrived too.
    pieces << "## Part 7\n\nStill coming: the last table\n\n| Metric | Value |\n|---|---|\n| Sign-ups | 1,204 |\n";
    QStringList lines;
    for (const QString& piece : pieces) {
      // The pieces hold line breaks, so QJsonDocument escapes them here and each chunk stays a
      // single line of JSON.
      lines << line(QJsonDocument(QJsonObject{{"chunk", piece}}).toJson(QJsonDocument::Compact).constData());
    }
    script(singleRoute, lines, {{"stall", true}, {"headers", QJsonObject{{"x-session-id", ""}}}});
    view_->field()->setText("Summarise the launch review");
    view_->send();
    QTRY_VERIFY_WITH_TIMEOUT(chat_->streamedText().contains("Sign-ups"), 5000);
    // The lambda reads the scroll bar's maximum when it runs, so it follows the height the content
    // has by then.
    testsupport::saveGalleryShots(*chat_, "chat-view-long-answer-streaming", 700, [this] {
      view_->list()->verticalScrollBar()->setValue(view_->list()->verticalScrollBar()->maximum());
    });
    chat_->stop();
  }
  {
    make({}, prompts);
    // Nothing arrives for four seconds, so the shot needs no wait before it and shows the chat
    // between question and first chunk. Taking it has to be quicker than that delay.
    script(singleRoute, chunks({"late"}), {{"delay_ms", 4000}, {"headers", QJsonObject{{"x-session-id", ""}}}});
    view_->field()->setText("Who spoke most?");
    view_->send();
    testsupport::saveGalleryShots(*chat_, "chat-view-thinking", 640);
    chat_->stop();
  }
  {
    QJsonArray long_;
    for (int i = 0; i < 15; ++i) {
      // Numbers count from 1 and times from 0: i = 0 gives "Question 1" at 0:05, i = 14 gives
      // "Question 15" at 14:05.
      long_.append(msg("user", QStringLiteral("Question %1: what happened around [%2:05]?").arg(i + 1).arg(i)));
      long_.append(msg("assistant", QStringLiteral("Around %1:05 the speakers discussed item %2. The main points were "
                                                   "the schedule, the owners and the open risks.")
                                        .arg(i)
                                        .arg(i + 1)));
    }
    make(long_, prompts);
    testsupport::saveGalleryShots(*chat_, "chat-view-long", 640, [this] {
      view_->list()->verticalScrollBar()->setValue(view_->list()->verticalScrollBar()->maximum());
    });
  }
  // The detail screen's column widths, with the field's hint on one or two lines.
  for (const auto brightness : {app::Theme::Brightness::light, app::Theme::Brightness::dark}) {
    app::ThemeController::instance().setBrightness(brightness, false);
    for (const bool withMessages : {false, true}) {
      for (const int width : {280, 320, 400}) {
        const auto c = column(width, withMessages);
        // A grabbed child widget has no page behind it, so the chat is made to fill its own
        // background with the theme's window colour.
        QPalette ground = c->chat->palette();
        ground.setColor(QPalette::Window, app::ThemeController::current().colors.windowBackground);
        c->chat->setPalette(ground);
        c->chat->setAutoFillBackground(true);
        testsupport::drainEvents();
        // The chat is 640 high, so this cuts out its lowest 120 pixels, where the bar sits. The
        // three-string arg() fills %1 to %3 at once and leaves %4 for the width, as in
        // chat-bar-first-light-280.png. Two themes, two states and three widths make twelve
        // pictures.
        c->chat->grab(QRect(0, 640 - 120, width, 120))
            .save(QStringLiteral("%1/chat-bar-%2-%3-%4.png")
                      .arg(testsupport::galleryDir(), withMessages ? "follow-up" : "first",
                           brightness == app::Theme::Brightness::dark ? "dark" : "light")
                      .arg(width));
      }
    }
  }
  // The theme controller is shared by the whole process, so the light theme is put back for the
  // tests that run after this one.
  app::ThemeController::instance().setBrightness(app::Theme::Brightness::light, false);
}

}  // namespace
}  // namespace chattests
