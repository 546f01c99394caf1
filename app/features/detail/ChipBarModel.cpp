/*
 * Turns the bar's inputs and the finished and running outputs into plain values: the list of
 * chips, the menu of one chip, and the object a processing chip hands on. Nothing is kept between
 * calls, so a caller builds the lists anew when an input changes. A chip made by chips() is what
 * menu() and processingValue() expect: they read its kind, index, title and selected flag rather
 * than working them out again.
 */
#include "features/detail/ChipBarModel.h"

#include <QTextBoundaryFinder>

namespace app {

QString ChipBarModel::cutTitle(const QString& title) {
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, title);
  int count = 0;
  while (finder.toNextBoundary() >= 0) {
    // Counts grapheme ends, so an emoji of several UTF-16 units counts once. A title of 15
    // characters meets its fifteenth boundary at its very end and comes back whole; one of 16 is
    // cut there and gets the dots. Shorter and empty titles run out of boundaries and fall
    // through.
    if (++count == kTitleLimit) {
      const qsizetype cut = finder.position();
      if (cut >= title.size()) return title;
      return title.left(cut) + QStringLiteral("...");
    }
  }
  return title;
}

QList<ChipBarModel::Chip> ChipBarModel::chips(const Inputs& in, const PostProcess::Outputs& outputs,
                                              const OrderedMap<bool>& inFlight,
                                              const OrderedMap<QString>& titlesInFlight) {
  QList<Chip> out;
  const auto fixed = [&](const char* key, const char* title, int index) {
    out.append(Chip{Kind::fixed, QLatin1String(key), QLatin1String(title), in.selectedIndex == index, index, {}});
  };
  fixed("transcript", "Transcript", 0);
  fixed("summary", "Summary", 1);
  // The index names a page, not a place in the row: hiding this chip leaves page 2 unused and
  // results still sit on kResultPage.
  if (!in.hideAskAi) fixed("askAi", "Ask AI", 2);
  const auto isSelectedResult = [&](const QString& key) {
    // An unset key equals no string, so without one no result or processing chip is selected, even
    // on the result page.
    return in.selectedIndex == kResultPage && in.selectedResultKey == key;
  };
  // A bar of thousands of chips is no view: the first kMaxResultChips, and the selected one wherever it is.
  int results = 0;
  for (const auto& [key, value] : outputs) {
    const bool selected = isSelectedResult(key);
    // Skips instead of stopping, since the selected output may come later. With 60 outputs and the
    // 55th selected, the row holds the first 50 and the 55th, 51 in all. Processing chips do not
    // count towards the limit.
    if (results >= kMaxResultChips && !selected) continue;
    ++results;
    const QString title = value.value(QStringLiteral("promptTitle")).toString();
    out.append(Chip{Kind::result, key, cutTitle(title.isEmpty() ? QStringLiteral("Result") : title), selected, -1,
                    value});
  }
  for (const auto& entry : inFlight) {
    const QString& id = entry.first;
    // The map's flag is not read: being in inFlight is enough to get a chip.
    const QString title = titlesInFlight.value(id);
    out.append(Chip{Kind::processing, id, cutTitle(title.isEmpty() ? QStringLiteral("Processing...") : title),
                    isSelectedResult(id), -1, {}});
  }
  if (!in.hideAddButton) out.append(Chip{Kind::add, QStringLiteral("add"), QString(), false, -1, {}});
  return out;
}

// Ask AI, processing and add chips match no branch and get an empty menu.
QList<ChipBarModel::MenuEntry> ChipBarModel::menu(const Chip& chip, const Inputs& in) {
  QList<MenuEntry> out;
  const auto item = [&](const char* text, Action action, bool enabled = true) {
    out.append(MenuEntry{QLatin1String(text), action, enabled, false, false});
  };
  // A separator only between entries: never first, never doubled.
  const auto separator = [&] {
    // Each caller adds an entry right after this, which keeps a separator from ending the menu.
    if (!out.isEmpty() && !out.last().separator) out.append(MenuEntry{QString(), Action::none, true, false, true});
  };
  if (chip.kind == Kind::fixed && chip.index == 0) {
    if (in.hasCopyTranscript) item("Copy", Action::copyTranscript);
    if (in.hasTranslate) {
      separator();
      if (in.translating) {
        item("Translating...", Action::translate, false);
      } else {
        item(in.showingTranslation ? "Show Original" : "Translate", Action::translate);
      }
    }
  } else if (chip.kind == Kind::fixed && chip.index == 1) {
    if (in.hasCopySummary) item("Copy", Action::copySummary);
    if (in.hasToggleExpandAll && in.selectedIndex == 1) item("Toggle Expand All", Action::toggleExpandAll);
  } else if (chip.kind == Kind::result) {
    // An unselected result skips this block, so its menu is "Delete" alone, or empty without
    // hasDeleteResult.
    if (chip.selected) {
      if (in.hasEditResult) item("Edit", Action::edit);
      if (in.hasCopyResult) item("Copy", Action::copyResult);
      if (in.hasToggleLinks || in.hasToggleScreenshots) separator();
      if (in.hasToggleLinks) item("Show/Hide Links", Action::toggleLinks);
      if (in.hasToggleScreenshots) item("Show/Hide Screenshots", Action::toggleScreenshots);
      if (in.hasDownloadResult) {
        separator();
        item("Download", Action::download);
      }
    }
    if (in.hasDeleteResult) {
      separator();
      out.append(MenuEntry{QStringLiteral("Delete"), Action::deleteResult, true, true, false});
    }
  }
  return out;
}

QJsonObject ChipBarModel::processingValue(const Chip& chip) {
  // This is the title as shown, already shortened by chips() or replaced by its placeholder, not
  // the full one.
  return QJsonObject{{QStringLiteral("promptTitle"), chip.title},
                     {QStringLiteral("responseText"), QString()},
                     {QStringLiteral("isProcessing"), true}};
}

}  // namespace app
