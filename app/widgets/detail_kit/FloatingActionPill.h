#pragma once

#include "widgets/detail_kit/PillAction.h"
#include "utils/ClockTimer.h"
#include "widgets/AnimationController.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QHBoxLayout;
class QLineEdit;

namespace app {

class PillActionButton;
class TextController;

// A floating pill near the bottom of a content section: a row of actions,
// a search toggle that widens into a search field, or both. It knows
// nothing of what the actions do. UI thread only.
class FloatingActionPill : public QWidget {
  Q_OBJECT

 public:
  enum class Form { none, actions, search, combined };

  static constexpr int kHeight = 44;
  static constexpr int kOpenSearchWidth = 280;
  static constexpr int kOpenMs = 300;
  static constexpr int kFocusDelayMs = 150;
  static constexpr int kCloseGuardMs = 350;
  static constexpr int kBottomSpacing = 16;

  struct Props {
    bool dark = false;
    bool embedded = false;
    bool searchEnabled = false;
    TextController* searchController = nullptr;  // the owner keeps it
    std::optional<QString> query;
    std::function<void(const QString& text)> onSearchChanged;
    QList<PillAction> actions;
  };

  static Form formFor(bool searchEnabled, bool hasController, qsizetype actionCount);

  explicit FloatingActionPill(Props props, QWidget* parent = nullptr);
  ~FloatingActionPill() override;

  void setProps(Props props);
  Form form() const { return form_; }
  bool isSearchOpen() const { return searchOpen_; }
  bool isClosing() const { return closing_; }
  qreal openProgress() const { return opening_.value(); }
  QLineEdit* searchField() const { return field_; }
  PillActionButton* toggleButton() const { return toggle_; }
  QList<PillActionButton*> actionButtons() const { return actionButtons_; }

  // The toggle's tap, as a click delivers it.
  void tapToggle();
  QSize sizeHint() const override;
  // A pill without a form never shows.
  void setVisible(bool visible) override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void openSearch(bool animated);
  void closeSearch();
  void rebuildActions();
  void relayout();
  void applyPalette();

  Props props_;
  Form form_ = Form::none;
  bool searchOpen_ = false;
  bool closing_ = false;
  bool hiddenByForm_ = false;
  AnimationController opening_;
  ClockTimer focusTimer_;
  ClockTimer closeGuard_;
  PillActionButton* toggle_;
  QLineEdit* field_;
  QWidget* actionRow_;
  QHBoxLayout* actionLayout_;
  QList<PillActionButton*> actionButtons_;
};

}  // namespace app
