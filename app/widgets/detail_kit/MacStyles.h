#pragma once

#include "theme.h"

namespace app {

// The text styles of the desktop detail views (transcript, chapters, Ask AI
// and chat). Each is built anew when read; only inputHint sets a colour, the
// others take the surrounding theme's.
struct MacStyles {
  static Theme::TextStyle chatUserMessage();
  static Theme::TextStyle chatAIMessage();
  static Theme::TextStyle transcriptBody();
  static Theme::TextStyle speakerName();
  static Theme::TextStyle inputHint();
  static Theme::TextStyle inputText();
  static Theme::TextStyle sectionHeader();  // the display family first
  static Theme::TextStyle chapterTitle();
  static Theme::TextStyle chapterNote();
};

}  // namespace app
