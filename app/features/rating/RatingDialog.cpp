/*
 * Builds one widget with the question and the stars and shows it in the desktop modal in two
 * forms. The fixed form starts with all the stars chosen, adds Cancel and Submit itself and
 * reports through a callback. The open form starts with none chosen, lets the caller build the
 * buttons and hands back the value the dialog closed with.
 */
#include "features/rating/RatingDialog.h"

#include "features/rating/RatingMetrics.h"
#include "features/rating/StarRatingBar.h"
#include "widgets/DesktopModal.h"
#include "widgets/DesktopModalActionButton.h"
#include "widgets/DesktopModalCancelButton.h"
#include "widgets/DialogRoute.h"
#include "widgets/ThemeController.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace app {
namespace {

using Metrics = RatingMetrics::RatingDialog;

// Finds the bar by the object name that ratingContent gives it, so the two strings must stay the
// same; with no match the result is null.
StarRatingBar* starBar(QWidget* content) { return content->findChild<StarRatingBar*>(QStringLiteral("ratingStars")); }

// The message and the stars, without buttons.
QWidget* ratingContent(int initialStars) {
  const Theme& theme = ThemeController::current();
  auto* content = new QWidget();
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(Metrics::messageToStarsGap);
  auto* message = new QLabel(QStringLiteral("Please rate your experience with the app"), content);
  message->setObjectName(QStringLiteral("ratingMessage"));
  message->setAlignment(Qt::AlignCenter);
  message->setWordWrap(true);
  message->setFont(Theme::font(Theme::Modal::bodyTextSize));
  QPalette palette = message->palette();
  palette.setColor(QPalette::WindowText, theme.colors.modalBodyText);
  message->setPalette(palette);
  column->addWidget(message);
  auto* stars = new StarRatingBar(initialStars, content);
  stars->setObjectName(QStringLiteral("ratingStars"));
  column->addWidget(stars);
  return content;
}

}  // namespace

QCoro::Task<> RatingDialog::show(QWidget* context, std::function<void(int rating)> onSubmit) {
  QWidget* content = ratingContent(StarRatingBar::kStars);
  StarRatingBar* stars = starBar(content);
  auto* cancel = new DesktopModalCancelButton();
  cancel->setObjectName(QStringLiteral("ratingCancelButton"));
  auto* submit = new DesktopModalActionButton(QStringLiteral("Submit"));
  submit->setObjectName(QStringLiteral("ratingSubmitButton"));
  // The rating is read and handed over before the pop, while the dialog that owns the stars is
  // still open. An empty onSubmit is allowed and just closes the dialog.
  submit->setOnPressed([submit, stars, onSubmit] {
    if (onSubmit) onSubmit(stars->rating());
    DialogRoute::pop(submit);
  });

  auto shown = DesktopModal::show(context, QStringLiteral("Enjoying Vantrel?"), content, {cancel, submit});
  co_await shown;
}

QCoro::Task<QVariant> RatingDialog::showWithActions(QWidget* context, ActionBuilder actions) {
  QWidget* content = ratingContent(0);
  // The caller may keep the count function longer than the dialog lives. The guarded pointer then
  // turns null and the function answers 0 instead of reading a deleted bar.
  const QPointer<StarRatingBar> stars(starBar(content));
  const QList<QWidget*> buttons = actions([stars] { return stars ? stars->rating() : 0; });
  auto shown = DesktopModal::show(context, QStringLiteral("Enjoying Vantrel?"), content, buttons);
  co_return co_await shown;
}

}  // namespace app
