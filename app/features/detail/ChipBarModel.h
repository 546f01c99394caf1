#pragma once

#include "services/models/OrderedMap.h"
#include "services/models/PostProcess.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace app {

// What the detail view's chip row shows, as data: the chips in order and
// each chip's menu. ChipBar only draws it.
class ChipBarModel {
 public:
  enum class Kind { fixed, result, processing, add };

  struct Chip {
    Kind kind = Kind::fixed;
    QString key;  // fixed: "transcript", "summary", "askAi"; result: output key; processing: template id
    QString title;
    bool selected = false;
    int index = -1;     // fixed chips: the page they select
    QJsonObject value;  // result chips: the output
    friend bool operator==(const Chip&, const Chip&) = default;
  };

  enum class Action { none, copyTranscript, translate, copySummary, toggleExpandAll, edit, copyResult, toggleLinks,
                      toggleScreenshots, download, deleteResult };

  struct MenuEntry {
    QString text;  // empty for a separator
    Action action = Action::none;
    bool enabled = true;
    bool destructive = false;
    bool separator = false;
    friend bool operator==(const MenuEntry&, const MenuEntry&) = default;
  };

  // The bar's inputs that decide chips and menus; "has…" says a callback was given.
  struct Inputs {
    int selectedIndex = 0;
    std::optional<QString> selectedResultKey;
    bool hideAskAi = false;
    bool hideAddButton = false;
    bool hasCopyTranscript = false, hasTranslate = false, showingTranslation = false, translating = false;
    bool hasCopySummary = false, hasToggleExpandAll = false;
    bool hasEditResult = false, hasCopyResult = false, hasToggleLinks = false, hasToggleScreenshots = false,
         hasDownloadResult = false;
    bool hasDeleteResult = false;  // "Delete" needs someone to delete with
    bool inputFocused = false, keyboardShown = false;
  };

  static constexpr int kTitleLimit = 15;
  static constexpr int kResultPage = 3;
  static constexpr int kMaxResultChips = 50;

  static QList<Chip> chips(const Inputs& in, const PostProcess::Outputs& outputs, const OrderedMap<bool>& inFlight,
                           const OrderedMap<QString>& titlesInFlight);
  static QList<MenuEntry> menu(const Chip& chip, const Inputs& in);
  // The first 15 user-visible characters and "..." when longer; never splits a character.
  static QString cutTitle(const QString& title);
  // What a tap on a processing chip hands on.
  static QJsonObject processingValue(const Chip& chip);
  // The bar folds away while the prompt has focus with the on-screen
  // keyboard up; the desktop has no such keyboard.
  static bool collapsed(const Inputs& in) { return in.inputFocused && in.keyboardShown; }
};

}  // namespace app
