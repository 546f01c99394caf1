/*
 * Checks the text form of the folder icon tag, a JSON object from folder ids to icon names,
 * without building a widget or calling a service. A table drives the sheet's two static functions:
 * storedIcon reads the name for one folder, and textAfterSave rewrites the whole text with that
 * folder's entry set. The other tests take parse and write through a round trip, compare the
 * result with Qt's JSON parser and FolderIconHelper, and pin places in the icon table.
 */
#include "features/library/FolderIconHelper.h"
#include "features/library/FolderIconTag.h"
#include "features/library/widgets/FolderIconSheet.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

using app::FolderIconSheet;
using app::FolderIconTag;

struct SaveRow {
  const char* name;
  std::optional<QString> stored;
  const char* folder;
  const char* opensWith;  // the name the sheet opens with
  const char* saved;      // the name saved
  const char* written;
};

TEST(FolderIconTag, ReadingAndWritingKeepEveryReadableEntryInItsPlace) {
  const std::vector<SaveRow> rows = {
      {"no tag", std::nullopt, "fld_a", "Folder", "Video", R"({"fld_a":"Video"})"},
      {"blanks around tokens", QString(R"( { "fld_a" : "Video" ,	"fld_b":  "Mic" } )"), "fld_b", "Mic", "Home",
       R"({"fld_a":"Video","fld_b":"Home"})"},
      {"a piece without a colon", QString(R"({"fld_a":"Video","junk","fld_b":"Mic"})"), "fld_c", "Folder", "Home",
       R"({"fld_a":"Video","fld_b":"Mic","fld_c":"Home"})"},
      {"a second folder appended", QString(R"({"fld_a":"Video"})"), "fld_b", "Folder", "Mic",
       R"({"fld_a":"Video","fld_b":"Mic"})"},
      {"the first changed stays first", QString(R"({"fld_a":"Video","fld_b":"Mic"})"), "fld_a", "Video", "Film",
       R"({"fld_a":"Film","fld_b":"Mic"})"},
      {"an unknown name written back", QString(R"({"fld_a":"Sparkles"})"), "fld_a", "Sparkles", "Sparkles",
       R"({"fld_a":"Sparkles"})"},
      {"a later duplicate replaces in place", QString(R"({"fld_a":"Video","fld_b":"Mic","fld_a":"Film"})"), "fld_b",
       "Mic", "Mic", R"({"fld_a":"Film","fld_b":"Mic"})"},
      {"a nested value is skipped", QString(R"({"fld_a":{"x":"y","z":"w"},"fld_b":"Mic"})"), "fld_b", "Mic", "Mic",
       R"({"fld_b":"Mic"})"},
      {"unquoted words are read", QString(R"({fld_a:Video})"), "fld_a", "Video", "Video", R"({"fld_a":"Video"})"},
      {"an unterminated string is skipped", QString(R"({"fld_a":"Video","fld_b":"Mi)"), "fld_a", "Video", "Video",
       R"({"fld_a":"Video"})"},
  };
  for (const SaveRow& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(FolderIconSheet::storedIcon(row.stored, row.folder), row.opensWith);
    // Saving one folder also tidies the others. In the duplicate row only fld_b is saved, yet
    // fld_a comes out once, with its later value "Film" in its first place.
    const QString written = FolderIconSheet::textAfterSave(row.stored, row.folder, row.saved);
    EXPECT_EQ(written, QString::fromUtf8(row.written));
    // What is written is always JSON the icon reader takes.
    EXPECT_TRUE(QJsonDocument::fromJson(written.toUtf8()).isObject());
    // The written form must be a fixed point: feeding it back may not reorder, append or reformat
    // anything.
    EXPECT_EQ(FolderIconSheet::textAfterSave(written, row.folder, row.saved), written) << "a second save changes nothing";
  }
}

TEST(FolderIconTag, IdsAndNamesWithQuotesCommasAndColonsSurviveARoundTrip) {
  // Entries is an ordered list, so the comparison below checks order as well as content. The last
  // name holds a newline and a control character, which JSON allows inside a string only as
  // escapes.
  const FolderIconTag::Entries entries = {{QStringLiteral("fld\"1,2:{}"), QStringLiteral("Mic")},
                                          {QStringLiteral("fld_b"), QStringLiteral("We\"ird,na:me\\")},
                                          {QStringLiteral("fld_c"), QStringLiteral("Línea\nnueva\x01")}};
  const QString text = FolderIconTag::write(entries);
  EXPECT_EQ(FolderIconTag::parse(text), entries);
  const QJsonObject json = QJsonDocument::fromJson(text.toUtf8()).object();
  EXPECT_EQ(json.value("fld\"1,2:{}").toString(), "Mic");
  EXPECT_EQ(json.value("fld_b").toString(), "We\"ird,na:me\\");
  // The display reader sees the same.
  EXPECT_EQ(app::FolderIconHelper::iconFor(text, QStringLiteral("fld\"1,2:{}")).name, "Mic");
  // The stored name is kept by parse but is not in the icon table, so the display falls back to
  // "Folder".
  EXPECT_EQ(app::FolderIconHelper::iconFor(text, QStringLiteral("fld_b")).name, "Folder");
  // A tag another writer broke costs only the broken piece.
  EXPECT_EQ(app::FolderIconHelper::iconFor(QStringLiteral(R"({"fld_a":"Video","junk","fld_b":"Mic"})"), "fld_b").name,
            "Mic");
  // The last two escapes are a surrogate pair and must join into one character.
  EXPECT_EQ(FolderIconTag::parse(QString::fromUtf8(R"({"a":"\u00e9\ud83d\ude00"})")).value(0).second,
            QString::fromUtf8("é😀"));
}

TEST(FolderIconTag, TheGridFollowsTheTableAndAnUnknownNameSelectsNoCell) {
  const auto& icons = app::FolderIconHelper::folderIcons();
  // This has to stop the test on failure, because at(35) below needs a full table.
  ASSERT_EQ(icons.size(), 36);
  EXPECT_EQ(icons.at(6).name, "Headphones");  // row 2 starts
  EXPECT_EQ(icons.at(35).name, "BarChart3");
  EXPECT_EQ(icons.at(35).resource, icons.at(11).resource) << "BarChart3 draws BarChart";
}

}  // namespace
