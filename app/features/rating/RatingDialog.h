#pragma once

#include <QCoroTask>
#include <QList>
#include <QVariant>

#include <functional>
#include <optional>

class QWidget;

namespace app {

// The app's own star dialog: "Enjoying Vantrel?" with five stars (all
// selected at first), "Cancel" and "Submit". Buttons are named
// "ratingCancelButton" and "ratingSubmitButton".
class RatingDialog {
 public:
  // Opens over `context`; `onSubmit` runs with the rating when "Submit" is
  // pressed, before the dialog closes. Resolves when it is closed in any way.
  static QCoro::Task<> show(QWidget* context, std::function<void(int rating)> onSubmit);

  // The same dialog with the caller's buttons and no star chosen at first:
  // `actions` gets the current star count (read when a button is pressed;
  // 0 while none is chosen) and returns the buttons, which
  // close the dialog with DialogRoute::pop(button, value). Resolves to that
  // value; an invalid one when it was closed without a button.
  using StarCount = std::function<int()>;
  using ActionBuilder = std::function<QList<QWidget*>(StarCount stars)>;
  static QCoro::Task<QVariant> showWithActions(QWidget* context, ActionBuilder actions);
};

}  // namespace app
