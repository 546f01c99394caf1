#include "features/library/FolderNameRule.h"
#include "features/library/widgets/DesktopUrlImportDialog.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using app::DesktopUrlImportDialog;
using app::FolderNameRule;

const QString kEmpty = QStringLiteral("Folder name cannot be empty");
const QString kTooLong = QStringLiteral("Maximum length is 50 characters");
const QString kPunctuation = QStringLiteral("Only letters, numbers, spaces, and basic punctuation (-_()) are allowed");

TEST(FolderNameRule, GivesTheFirstFailingMessage) {
  struct Case {
    const char* name;
    QString text;
    std::optional<QString> expected;
  };
  const std::vector<Case> cases{
      {"words, digits, blanks, -_() with outer blanks", QStringLiteral("  Q3 (final) call_notes-2  "), std::nullopt},
      {"empty", QString(), kEmpty},
      {"blanks only, tab and a Unicode space", QStringLiteral(" \t\u3000 "), kEmpty},
      {"exactly 50", QString(50, QLatin1Char('a')), std::nullopt},
      {"51", QString(51, QLatin1Char('a')), kTooLong},
      {"51 with refused characters: length first", QString(51, QLatin1Char('&')), kTooLong},
      {"50 between blanks", QStringLiteral("   ") + QString(50, QLatin1Char('b')) + QStringLiteral("   "), std::nullopt},
      {"51 with accented letters", QString(25, QChar(0x00E9)) + QString(26, QLatin1Char('a')), kTooLong},
      {"inner Unicode spaces are white space", QStringLiteral("Team\u00A0notes\u2003Q1\u202Fdraft"), std::nullopt},
      {"ampersand", QStringLiteral("R&D"), kPunctuation},
      {"accented letter", QStringLiteral("Café"), kPunctuation},
      {"dot", QStringLiteral("v1.2"), kPunctuation},
      {"slash", QStringLiteral("a/b"), kPunctuation},
      {"apostrophe", QStringLiteral("Dan's"), kPunctuation},
      {"emoji", QStringLiteral("Calls \U0001F600"), kPunctuation},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FolderNameRule::validateFolderName(c.text), c.expected);
  }
}

TEST(LinkRule, AcceptsOnlyAbsoluteHttpLinks) {
  const QString kEnter = QStringLiteral("Please enter a URL");
  const QString kInvalid = QStringLiteral("Please enter a valid URL");
  struct Case {
    const char* name;
    QString text;
    std::optional<QString> expected;
  };
  const std::vector<Case> cases{
      {"https", QStringLiteral("https://www.youtube.com/watch?v=abc"), std::nullopt},
      {"http with blanks around", QStringLiteral("  http://vimeo.com/123 \n"), std::nullopt},
      {"upper-case scheme", QStringLiteral("HTTPS://example.com/video.mp4"), std::nullopt},
      {"empty", QString(), kEnter},
      {"blanks only", QStringLiteral("   "), kEnter},
      {"no scheme", QStringLiteral("www.youtube.com/watch?v=abc"), kInvalid},
      {"ftp", QStringLiteral("ftp://files.example.com/a.mp4"), kInvalid},
      {"mail link", QStringLiteral("mailto:someone@example.com"), kInvalid},
      {"a fragment", QStringLiteral("https://example.com/page#t=30"), kInvalid},
      {"an empty fragment", QStringLiteral("https://example.com/page#"), kInvalid},
      {"not a URI", QStringLiteral("https://exa mple.com/%zz"), kInvalid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DesktopUrlImportDialog::validateLink(c.text), c.expected);
  }
}

}  // namespace
