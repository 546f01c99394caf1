#pragma once

#include "features/detail/ChipBarModel.h"
#include "widgets/AnimationController.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QHBoxLayout;
class QMenu;
class QScrollArea;

namespace app {

class ChipButton;
class ScrollController;
class SelectedVideoProvider;

// The row of chips that picks what the detail view's content shows: the
// fixed pages, one chip per stored result and per run in flight, and the add
// button. It shows its props and the open recording's outputs and rebuilds
// when the provider notifies, reusing the chip widget of every key it still
// shows. The row scrolls sideways through the given controller.
class ChipBar : public QWidget {
  Q_OBJECT

 public:
  using KeyCallback = std::function<void(const QString& key)>;
  struct Props {
    int selectedIndex = 0;
    std::optional<QString> selectedResultKey;
    std::function<void(int index)> onTabSelected;
    std::function<void(const QString& key, const QJsonObject& value)> onResultChipTap;
    std::function<void(const QString& key, const QJsonObject& value)> onProcessingChipTap;
    std::function<void()> onAddTemplate;
    // The grow progress (0 to 1) of a growing key, nothing when it does not grow.
    std::function<std::optional<qreal>(const QString& key)> growth;
    bool inputFocused = false;
    bool keyboardShown = false;  // always false on the desktop
    KeyCallback onDeleteResult;
    bool hideAskAi = false;
    bool hideAddButton = false;
    std::function<void()> onCopyTranscript;
    std::function<void()> onTranslate;
    bool showingTranslation = false;
    bool translating = false;
    std::function<void()> onCopySummary;
    std::function<void()> onToggleExpandAll;
    KeyCallback onDownloadResult, onToggleLinks, onToggleScreenshots, onCopyResult, onEditResult;
  };

  ChipBar(SelectedVideoProvider& provider, ScrollController& scroll, QWidget* parent = nullptr);
  ~ChipBar() override;

  void setProps(Props props);
  const Props& props() const { return props_; }
  ChipBarModel::Inputs inputs() const;

  // What is shown, left to right.
  const QList<ChipBarModel::Chip>& chips() const { return chips_; }
  ChipButton* chipWidget(const QString& key) const { return buttons_.value(key); }
  // The menu a right click on the chip opens; nullptr for chips without one.
  QMenu* buildContextMenu(const QString& key);
  // Redraws the grow clips (the owner calls it on each animation frame).
  void updateGrowth();
  bool isCollapsed() const { return collapse_.value() > 0; }

 private:
  void rebuild();
  void tap(const ChipBarModel::Chip& chip);
  void run(ChipBarModel::Action action, const QString& key);
  void applyCollapse();

  QPointer<SelectedVideoProvider> provider_;
  QPointer<ScrollController> scroll_;  // the owner's; may go before the bar
  Props props_;
  QScrollArea* area_;
  QWidget* row_;
  QHBoxLayout* rowLayout_;
  QList<ChipBarModel::Chip> chips_;
  QHash<QString, ChipButton*> buttons_;
  QList<QWidget*> laidOut_;  // the row's order as last laid out
  AnimationController collapse_;
};

}  // namespace app
