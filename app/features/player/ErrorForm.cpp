/*
 * Shows a load failure with one fixed set of widgets that refresh() rearranges into one of two
 * layouts. The displayed message alone selects the layout, through isConnectionError(), while the
 * desktop flag picks the sizes and wording of the connection one. Nothing here subscribes to the
 * state, so refresh() has to be called when the message, the parameters or the theme change.
 */
#include "features/player/ErrorForm.h"

#include "features/player/MediaPlayerState.h"
#include "features/player/PlayerFormKit.h"
#include "features/player/PlayerIcon.h"
#include "widgets/ThemeController.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace app {
// A plain substring search, so a longer word counts too: "WebSocket closed" matches through
// "socket".
bool ErrorForm::isConnectionError(const QString& message) {
  const QString m = message.toLower();
  for (const char* word : {"connection error", "connection refused", "connection timeout", "network error",
                           "network unavailable", "socket", "timeout", "no internet", "unreachable"}) {
    if (m.contains(QLatin1String(word))) return true;
  }
  return false;
}

ErrorForm::ErrorForm(MediaPlayerState& state, QWidget* parent) : QWidget(parent), state_(state) {
  setObjectName(QStringLiteral("errorForm"));
  auto* column = new QVBoxLayout(this);
  column->setAlignment(Qt::AlignCenter);
  icon_ = new QLabel(this);
  icon_->setObjectName(QStringLiteral("errorIcon"));
  icon_->setAlignment(Qt::AlignCenter);
  title_ = playerkit::label(QStringLiteral("errorTitle"), 17, QFont::DemiBold, this);
  title_->setAlignment(Qt::AlignCenter);
  text_ = playerkit::label(QStringLiteral("errorText"), 14, QFont::Normal, this);
  text_->setAlignment(Qt::AlignCenter);
  text_->setWordWrap(true);
  // The retry callback is looked up when clicked; refresh() hides the button while there is none.
  retry_ = playerkit::retryButton([this] {
    callOwner(state_.params().onRetry);
  }, this);
  column->addWidget(icon_, 0, Qt::AlignHCenter);
  column->addWidget(title_);
  column->addWidget(text_);
  column->addWidget(retry_, 0, Qt::AlignHCenter);
  refresh();
}

// A form 300 wide gives text 268 wide and one 1000 wide gives 440; below 152 the text stays at
// 120.
void ErrorForm::resizeEvent(QResizeEvent*) {
  // Lines as wide as the form allows, up to a readable measure.
  text_->setFixedWidth(qBound(120, width() - 32, 440));
}

void ErrorForm::refresh() {
  const Theme& theme = ThemeController::current();
  const auto& params = state_.params();
  const QString message = state_.displayedErrorMessage();
  // Kept in a field so that showsConnectionLayout() reports the layout chosen by the latest
  // refresh.
  connection_ = isConnectionError(message);
  const bool compact = params.isDesktopLayout;
  // Both branches set the icon, the title's visibility, the text, its tint and the spacing,
  // because the widgets still carry the values of the layout shown before.
  if (connection_) {
    const int size = compact ? 32 : 48;
    icon_->setPixmap(playerIconPixmap(PlayerIcon::noConnection, size, theme.colors.text));
    title_->setText(QStringLiteral("Connection Error"));
    title_->show();
    text_->setText(compact ? QStringLiteral("Check your internet connection and try again.")
                           : QStringLiteral("Unable to load this media. Please check your internet connection and try again."));
    playerkit::tint(title_, theme.colors.text);
    playerkit::tint(text_, theme.colors.text, 0.7);
    layout()->setSpacing(compact ? 6 : 12);
  } else {
    icon_->setPixmap(playerIconPixmap(PlayerIcon::error, 40, theme.colors.error));
    title_->hide();
    text_->setText(message);
    playerkit::tint(text_, theme.colors.error);
    layout()->setSpacing(10);
  }
  retry_->setVisible(static_cast<bool>(params.onRetry));
}

}  // namespace app
