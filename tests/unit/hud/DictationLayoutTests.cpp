// The running transcription as display lines: greedy lines of 25 graphemes
// and the frozen lines above the last one once the text has reached four.
#include "runner/hud/DictationLineLayout.h"

#include <gtest/gtest.h>

namespace {

// Lets expected lines be written as one string with bars between them; empty parts are dropped.
QStringList split(const char* lines) { return QString::fromUtf8(lines).split(QLatin1Char('|'), Qt::SkipEmptyParts); }

// A word joins the line while the total, spaces included, stays within 25. "the quick brown fox
// jumps" is exactly 25. "over the lazy dog and" is 21, and "keeps" would make it 27. Counting is
// by grapheme: 22 letters, a space and two accented letters make 25 and fit, while 24 letters, a
// space and one make 26 and break.
TEST(DictationLineLayoutTest, GreedyLinesOfTwentyFiveGraphemes) {
  const QString e = QStringLiteral("e\u0301");            // e and a combining acute: one grapheme
  const QString family = QString::fromUtf8("👨‍👩‍👧");  // joined emoji: one grapheme
  const struct {
    const char* name;
    QString text;
    QStringList lines;
  } cases[] = {
      {"the example", QStringLiteral("the quick brown fox jumps over the lazy dog and keeps running far away"),
       split("the quick brown fox jumps|over the lazy dog and|keeps running far away")},
      {"a word of 30 stands alone", QStringLiteral("a ") + QString(30, QLatin1Char('w')) + QStringLiteral(" b"),
       {QStringLiteral("a"), QString(30, QLatin1Char('w')), QStringLiteral("b")}},
      {"runs of spaces count once", QStringLiteral("  one   two  "), {QStringLiteral("one two")}},
      {"spaces only", QStringLiteral("     "), {}},
      {"tabs and breaks stay in words", QStringLiteral("a\tb c\nd"), {QStringLiteral("a\tb c\nd")}},
      {"combining marks count once", QString(24, QLatin1Char('x')) + QLatin1Char(' ') + e,
       {QString(24, QLatin1Char('x')), e}},
      {"combining marks fit", QString(22, QLatin1Char('x')) + QLatin1Char(' ') + e + e,
       {QString(22, QLatin1Char('x')) + QLatin1Char(' ') + e + e}},
      {"emoji count once", QString(21, QLatin1Char('x')) + QLatin1Char(' ') + family + family + family,
       {QString(21, QLatin1Char('x')) + QLatin1Char(' ') + family + family + family}},
  };
  runner::DictationLineLayout layout(25, 3);
  for (const auto& c : cases) EXPECT_EQ(layout.greedyLines(c.text), c.lines) << c.name;
  EXPECT_EQ(runner::DictationLineLayout::graphemeCount(family + e), 2);
}

// One line of four five-grapheme words (23 graphemes): no word of the next fits.
QString line(char letter, int version = 0) {
  QStringList words;
  for (int i = 0; i < 3; ++i) words.append(QString(5, QLatin1Char(letter)));
  // The version digit ends the last word, so line('c', 2) revises line('c') without changing its
  // length or the breaks. Adding a next word would need 23 + 1 + 5 = 29.
  words.append(QString(4, QLatin1Char(letter)) + QString::number(version));
  return words.join(QLatin1Char(' '));
}
// Joined by plain spaces, so the layout has to find the line breaks again by itself.
QString text(std::initializer_list<QString> lines) { return QStringList(lines).join(QLatin1Char(' ')); }

// The steps share one layout and must run in this order, since each depends on the lines frozen
// before it. With five lines, C and D freeze above E. The revision then changes only the last
// line, giving C, D, E2. A sixth line moves the window on, and D2 and E2 are taken from the
// current text.
TEST(DictationLineLayoutTest, LinesAboveTheLastFreezeOnceTheTextReachesFourLines) {
  runner::DictationLineLayout layout(25, 3);
  const QString A = line('a'), B = line('b'), C = line('c'), D = line('d'), E = line('e');
  const QString C2 = line('c', 2), D2 = line('d', 2), E2 = line('e', 2), F = line('f');
  const struct {
    const char* name;
    QString text;
    QStringList shown;
  } steps[] = {
      {"three lines: as laid out", text({A, B, C}), {A, B, C}},
      {"five lines: the last three", text({A, B, C, D, E}), {C, D, E}},
      {"a revision keeps the frozen lines", text({A, B, C2, D2, E2}), {C, D, E2}},
      {"a sixth line takes the current words", text({A, B, C2, D2, E2, F}), {D2, E2, F}},
      {"one running line under the frozen ones", QStringLiteral("x"), {D2, E2, QStringLiteral("x")}},
      {"spaces only: the frozen lines", QStringLiteral("   "), {D2, E2}},
  };
  for (const auto& s : steps) EXPECT_EQ(layout.layout(s.text), s.shown) << s.name;
  // Without this the frozen D2 and E2 would still stand above the new text.
  layout.reset();
  EXPECT_EQ(layout.layout(QStringLiteral("x")), QStringList({QStringLiteral("x")})) << "a new dictation starts clean";
}

}  // namespace
