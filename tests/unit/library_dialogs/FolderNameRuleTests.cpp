/*
 * Runs tables of inputs through the folder name rule, the link rule of the URL import dialog and
 * the lookup of folder icons, then renders the icon table itself. Both validators return no value
 * for accepted text and otherwise one message, so the rows also fix which message wins when
 * several apply. The icon lookup never reports an error in these rows: whatever it cannot use
 * leads to the "Folder" entry.
 */
#include "features/library/FolderIconHelper.h"
#include "features/library/FolderNameRule.h"
#include "features/library/widgets/DesktopUrlImportDialog.h"
#include "widgets/Glyph.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QImage>

#include <algorithm>
#include <vector>

namespace {

using app::DesktopUrlImportDialog;
using app::FolderIconHelper;
using app::FolderNameRule;

const QString kEmpty = QStringLiteral("Folder name cannot be empty");
const QString kTooLong = QStringLiteral("Maximum length is 50 characters");
const QString kPunctuation = QStringLiteral("Only letters, numbers, spaces, and basic punctuation (-_()) are allowed");

// The order is empty, then length, then characters: 51 ampersands break two rules but report only
// the length.
TEST(FolderNameRule, GivesTheFirstFailingMessage) {
  struct Case {
    const char* name;
    QString text;
    std::optional<QString> expected;
  };
  // Outer blanks are dropped before measuring, so 3 + 50 + 3 = 56 characters pass. Length counts
  // characters rather than UTF-8 bytes, and inner Unicode spaces are allowed like plain ones.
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

// Outer blanks and the case of the scheme do not matter, but a fragment is refused even when
// nothing follows the "#". Blank text gets its own message, distinct from the one for a malformed
// link.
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

// The tag is a JSON object that maps folder ids to icon names. Names must match the table exactly,
// so "briefcase" and "Briefcase " both fall back to "Folder".
TEST(FolderIcon, FromTheFolderIconsTag) {
  const QString folder = QStringLiteral("fld_2d9e6a10");
  struct Case {
    const char* name;
    std::optional<QString> tag;
    QString expected;
  };
  const std::vector<Case> cases{
      {"no tag", std::nullopt, "Folder"},
      {"empty tag", QString(), "Folder"},
      {"not JSON", QStringLiteral("Briefcase"), "Folder"},
      {"truncated JSON", QStringLiteral(R"({"fld_2d9e6a10":"Brief)"), "Folder"},
      {"an array", QStringLiteral(R"(["Briefcase"])"), "Folder"},
      {"a JSON text", QStringLiteral(R"("Briefcase")"), "Folder"},
      {"no entry for the folder", QStringLiteral(R"({"fld_other":"Music"})"), "Folder"},
      {"entry is a number", QStringLiteral(R"({"fld_2d9e6a10":7})"), "Folder"},
      {"entry is null", QStringLiteral(R"({"fld_2d9e6a10":null})"), "Folder"},
      {"entry is an object", QStringLiteral(R"({"fld_2d9e6a10":{"name":"Music"}})"), "Folder"},
      {"unknown name", QStringLiteral(R"({"fld_2d9e6a10":"Rocket"})"), "Folder"},
      {"name in another case", QStringLiteral(R"({"fld_2d9e6a10":"briefcase"})"), "Folder"},
      {"name with a blank", QStringLiteral(R"({"fld_2d9e6a10":"Briefcase "})"), "Folder"},
      {"known name", QStringLiteral(R"({"fld_other":"Music","fld_2d9e6a10":"Briefcase"})"), "Briefcase"},
      {"the last of the table", QStringLiteral(R"({"fld_2d9e6a10":"BarChart3"})"), "BarChart3"},
  };
  const auto& table = FolderIconHelper::folderIcons();
  // Dereferences the search result unchecked, so it may only be asked for names that are in the
  // table.
  const auto entry = [&](const QString& name) {
    return *std::find_if(table.begin(), table.end(), [&](const auto& icon) { return icon.name == name; });
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FolderIconHelper::iconFor(c.tag, folder), entry(c.expected));
  }
  // The two entries share one drawing and differ by name, which is why the pixel comparison in the
  // next test has to skip one of them.
  EXPECT_EQ(entry(QStringLiteral("BarChart3")).resource, entry(QStringLiteral("BarChart")).resource);
}

TEST(FolderIcon, EveryIconOfTheChooserIsBundledAndDrawnApart) {
  const auto& table = FolderIconHelper::folderIcons();
  // Stops the test on a mismatch, so first() is not reached with an empty table. Adding or
  // removing an icon means updating this number.
  ASSERT_EQ(table.size(), 36);
  EXPECT_EQ(table.first().name, QStringLiteral("Folder"));
  // Maps rendered pixels to the name of the icon that first produced them, so a failure can say
  // which one it resembles.
  QHash<QByteArray, QString> seen;
  for (const auto& icon : table) {
    SCOPED_TRACE(icon.name.toStdString());
    // A missing or unreadable resource renders as an empty square.
    const QImage image = app::tintedSvgPixmap(icon.resource, 24, Qt::black).toImage();
    // Same size and format as the rendering, so that only the pixels decide. A new QImage is
    // uninitialised, hence the fill.
    QImage blank(image.size(), image.format());
    blank.fill(Qt::transparent);
    EXPECT_NE(image, blank) << icon.resource.toStdString();
    // Comes after the blank check, so this icon must still be bundled and only skips the search
    // for doubles.
    if (icon.name == QLatin1String("BarChart3")) continue;  // drawn as BarChart on purpose
    // Copies the bytes, because the image is gone after this pass while the key stays in the hash.
    const QByteArray pixels(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes());
    EXPECT_FALSE(seen.contains(pixels)) << "looks like " << seen.value(pixels).toStdString();
    seen.insert(pixels, icon.name);
  }
}

}  // namespace
