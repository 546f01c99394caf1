#pragma once

#include <QCoroTask>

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
};

}  // namespace app
