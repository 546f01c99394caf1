/*
 * Builds the text styles from one helper that fills in the system text families and an invalid
 * colour; a style that needs another colour or family overrides it afterwards.
 */
#include "widgets/detail_kit/MacStyles.h"

namespace app {
namespace {

Theme::TextStyle text(int size, QFont::Weight weight, qreal lineHeight, qreal letterSpacing = 0) {
  return Theme::TextStyle{Theme::systemTextFamilies(), size, weight, QColor(), letterSpacing, lineHeight};
}

}  // namespace

Theme::TextStyle MacStyles::chatUserMessage() { return text(14, QFont::Normal, 1.4); }

// Forwards to the user's style, so a change there changes both sides of the chat.
Theme::TextStyle MacStyles::chatAIMessage() { return chatUserMessage(); }

Theme::TextStyle MacStyles::transcriptBody() { return text(14, QFont::Normal, 1.5); }

Theme::TextStyle MacStyles::speakerName() { return text(12, QFont::DemiBold, 0, 0.1); }

Theme::TextStyle MacStyles::inputHint() {
  Theme::TextStyle s = text(14, QFont::Normal, 0);
  // QColor ignores the alpha byte of a plain QRgb, so this is opaque with red 0x98, green 0x98 and
  // blue 0x9F.
  s.color = QColor(0xFF98989F);
  return s;
}

Theme::TextStyle MacStyles::inputText() { return text(14, QFont::Normal, 1.4); }

Theme::TextStyle MacStyles::sectionHeader() {
  Theme::TextStyle s = text(20, QFont::DemiBold, 0, -0.4);
  s.families = Theme::systemDisplayFamilies();
  return s;
}

Theme::TextStyle MacStyles::chapterTitle() { return text(14, QFont::Medium, 1.4); }

Theme::TextStyle MacStyles::chapterNote() { return text(14, QFont::Normal, 1.5); }

}  // namespace app
