/*
 * Builds a row of buttons around a title that is cut to the room it has. The full title is kept
 * apart from the label's text, and elide() derives the second from the first: at construction, on
 * setTitle() and whenever the label is resized.
 */
#include "features/ask_ai/widgets/MacOsAskAiToolbar.h"

#include "widgets/IconButton.h"
#include "widgets/ThemeController.h"

#include <QHBoxLayout>
#include <QEvent>
#include <QLabel>

namespace app {
namespace {
constexpr int kTitlePixels = 14;
constexpr int kGap = 4;
}  // namespace

MacOsAskAiToolbar::MacOsAskAiToolbar(Args args, QWidget* parent) : PanelToolbar(parent), title_(args.title) {
  setObjectName(QStringLiteral("askAiToolbar"));
  auto* close = new IconButton(Glyph::close, QStringLiteral("Close"), args.onClose, this);
  close->setObjectName(QStringLiteral("askAiClose"));
  label_ = new QLabel(this);
  label_->setObjectName(QStringLiteral("askAiTitle"));
  label_->setAlignment(Qt::AlignCenter);
  label_->setFont(Theme::systemTextFont(kTitlePixels, QFont::DemiBold));
  label_->setMinimumWidth(0);
  // The label's own width hint is ignored and it takes what room is left. A long title therefore
  // cannot widen the bar, and the text set by elide() does not change the width it was cut to.
  label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  auto tint = [this] {
    QPalette p = label_->palette();
    p.setColor(QPalette::WindowText, ThemeController::current().colors.text);
    label_->setPalette(p);
  };
  // With the label as context, the connection ends when the label is destroyed.
  connect(&ThemeController::instance(), &ThemeController::changed, label_, tint);
  tint();
  auto* history = new IconButton(Glyph::clock, QStringLiteral("History"), args.onHistory, this);
  history->setObjectName(QStringLiteral("askAiHistory"));
  if (args.showNewChat && args.onNewChat) {
    newChat_ = new IconButton(Glyph::edit, QStringLiteral("New Chat"), args.onNewChat, this);
    newChat_->setObjectName(QStringLiteral("askAiNewChat"));
  }
  row()->setSpacing(kGap);
  row()->addWidget(close);
  // The title stays centred over the bar: as much room at the left as the right-hand buttons take.
  const int right = history->sizeHint().width() + (newChat_ ? newChat_->sizeHint().width() + kGap : 0);
  // With buttons 28 wide, History and New Chat take 28 + 28 + 4 = 60, so 32 are added after Close;
  // with History alone nothing is added.
  row()->addSpacing(right - close->sizeHint().width());
  row()->addWidget(label_, 1);
  row()->addWidget(history);
  if (newChat_) row()->addWidget(newChat_);
  label_->installEventFilter(this);
  elide();
}

void MacOsAskAiToolbar::setTitle(const QString& title) {
  title_ = title;
  elide();
}

QString MacOsAskAiToolbar::shownTitle() const { return label_->text(); }

bool MacOsAskAiToolbar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == label_ && event->type() == QEvent::Resize) elide();
  return PanelToolbar::eventFilter(watched, event);
}

void MacOsAskAiToolbar::elide() {
  const int width = std::max(0, label_->width());
  // A label without width gets the full title, as there is nothing to cut it to; the next resize
  // cuts it.
  label_->setText(width > 0 ? label_->fontMetrics().elidedText(title_, Qt::ElideRight, width) : title_);
  label_->setToolTip(title_);
}

}  // namespace app
