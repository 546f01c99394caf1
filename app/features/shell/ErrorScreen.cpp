/*
 * Shows an error page whose texts come from the caller where given and otherwise from a small
 * table looked up by code. The constructor picks the table entry once and builds the labels;
 * applyTheme then sets the icon, fonts, colours and gaps. It runs again on a theme change and on a
 * resize, because the measures depend on the page's height as well as on the theme.
 */
#include "features/shell/ErrorScreen.h"

#include "features/shell/ShellMetrics.h"
#include "theme.h"
#include "widgets/ThemeController.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace app {

namespace {

// The page was laid out for a window 852 points high; it scales with the window.
using Metrics = ShellMetrics::ErrorScreen;

// The default entry must stay last, because entryFor takes the last element as its fallback.
const std::vector<ErrorScreen::Entry>& entries() {
  static const std::vector<ErrorScreen::Entry> all = {
      {ErrorScreen::ErrorType::recordingRequestExpired, 4000, QStringLiteral("Record invitation link has been expired"),
       QStringLiteral("Please ask the host to send you a new link"), Glyph::link},
      {ErrorScreen::ErrorType::sharedContentNotFound, 4004, QStringLiteral("Uh-oh! We can't find your video"),
       QStringLiteral("The video you are trying to view has been removed from Vantrel or the owner of the video "
                      "has not granted you viewing rights."),
       Glyph::warning},
      {ErrorScreen::ErrorType::defaultError, 5000, QStringLiteral("Something went wrong"),
       QStringLiteral("Please try again later"), Glyph::warning},
  };
  return all;
}

}  // namespace

// The first entry with an equal code wins: 4004 finds the missing-video entry, while 4040 or no
// code at all gives the default entry with code 5000.
ErrorScreen::Entry ErrorScreen::entryFor(std::optional<int> errorCode) {
  const Entry& fallback = entries().back();
  if (!errorCode) return fallback;
  for (const Entry& e : entries()) {
    if (e.code == *errorCode) return e;
  }
  return fallback;
}

ErrorScreen::ErrorScreen(std::optional<int> errorCode, std::optional<QString> errorTitle,
                         std::optional<QString> errorDescription, QWidget* parent)
    : QWidget(parent),
      entry_(entryFor(errorCode)),
      errorCode_(errorCode),
      errorTitle_(std::move(errorTitle)),
      errorDescription_(std::move(errorDescription)) {
  // The stretches above and below the labels keep the group vertically centred. The closing
  // applyTheme call needs the labels and the layout to exist already.
  setObjectName(QStringLiteral("errorScreen"));
  auto* layout = new QVBoxLayout(this);
  layout->addStretch(1);
  icon_ = new QLabel(this);
  icon_->setObjectName(QStringLiteral("errorIcon"));
  title_ = new QLabel(shownTitle(), this);
  title_->setObjectName(QStringLiteral("errorTitle"));
  code_ = new QLabel(shownCode(), this);
  code_->setObjectName(QStringLiteral("errorCode"));
  description_ = new QLabel(shownDescription(), this);
  description_->setObjectName(QStringLiteral("errorDescription"));
  for (QLabel* label : {icon_, title_, code_, description_}) {
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    layout->addWidget(label);
  }
  layout->addStretch(1);
  connect(&ThemeController::instance(), &ThemeController::changed, this, &ErrorScreen::applyTheme);
  applyTheme();
}

// Only an absent title falls back to the entry; one given as an empty text is shown empty.
QString ErrorScreen::shownTitle() const { return errorTitle_.value_or(entry_.title); }

// The requested code is shown even when the table does not know it: 4040 gives "Error 4040" beside
// the default title, and no code gives "Error 5000".
QString ErrorScreen::shownCode() const {
  return QStringLiteral("Error %1").arg(errorCode_.value_or(entry_.code));
}

QString ErrorScreen::shownDescription() const { return errorDescription_.value_or(entry_.description); }

void ErrorScreen::applyTheme() {
  const Theme& theme = ThemeController::current();
  // A page without a height yet uses the unscaled measures. The lower bound of 1 in px keeps a
  // very low window from rounding a measure down to zero.
  const qreal scale = height() > 0 ? height() / Metrics::referenceHeight : 1.0;
  auto px = [scale](int v) { return qMax(1, qRound(v * scale)); };

  const int iconSize = px(Metrics::icon);
  icon_->setPixmap(glyphPixmap(entry_.icon, iconSize, theme.colors.error, devicePixelRatioF()));
  // The label is taller than its pixmap by the gap, and top alignment puts that spare space under
  // the icon.
  icon_->setFixedHeight(iconSize + px(Metrics::gapAfterIcon));
  icon_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);

  auto styled = [](QLabel* label, const Theme::TextStyle& style, const QColor& color, QFont::Weight weight) {
    QFont font = style.font();
    font.setWeight(weight);
    label->setFont(font);
    // Starting from the label's own palette changes the text colour and leaves its other roles
    // alone.
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
  };
  styled(title_, theme.text.headlineMedium, theme.colors.text, QFont::DemiBold);
  styled(code_, theme.text.titleMedium, theme.colors.error, theme.text.titleMedium.weight);
  styled(description_, theme.text.bodyLarge, Theme::faded(theme.colors.text, Metrics::descriptionOpacity),
         theme.text.bodyLarge.weight);
  title_->setContentsMargins(0, 0, 0, px(Metrics::gapAfterTitle));
  code_->setContentsMargins(0, 0, 0, px(Metrics::gapAfterCode));
  if (auto* l = qobject_cast<QVBoxLayout*>(layout())) l->setContentsMargins(px(Metrics::margin), 0, px(Metrics::margin), 0);
  update();
}

// The scale follows the height, so each resize has to recompute the measures.
void ErrorScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  applyTheme();
}

void ErrorScreen::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), ThemeController::current().colors.windowBackground);
}

}  // namespace app
