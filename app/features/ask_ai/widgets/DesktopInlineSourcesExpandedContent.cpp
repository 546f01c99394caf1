/*
 * Hosts the widget that an attached display builds, and swaps it for a new one on each rebuild.
 * The constructor only queues the first rebuild, so a display attached before control returns to
 * the event loop is already there when it runs.
 */
#include "features/ask_ai/widgets/DesktopInlineSourcesExpandedContent.h"

#include "features/ai_text/InlineSourcesDisplay.h"

#include <QVBoxLayout>

namespace app {

DesktopInlineSourcesExpandedContent::DesktopInlineSourcesExpandedContent(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("inlineSourcesExpanded"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  QPointer<DesktopInlineSourcesExpandedContent> self(this);
  QMetaObject::invokeMethod(
      this,
      [self] {
        if (self) self->rebuild();
      },
      Qt::QueuedConnection);
}

void DesktopInlineSourcesExpandedContent::attach(InlineSourcesDisplay* display) { display_ = display; }

void DesktopInlineSourcesExpandedContent::rebuild() {
  // The old widget goes at once and leaves the layout with it; with none there, the delete does
  // nothing.
  delete content_.data();
  content_ = display_ ? display_->buildExpandedContent() : nullptr;
  if (content_) layout()->addWidget(content_);
}

}  // namespace app
