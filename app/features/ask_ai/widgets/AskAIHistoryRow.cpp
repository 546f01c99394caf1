/*
 * Builds one history entry from its Args and turns clicks into the callbacks given there. The
 * content is fixed in the constructor, so a changed session, time or theme needs a new row.
 */
#include "features/ask_ai/widgets/AskAIHistoryRow.h"

#include "widgets/Glyph.h"
#include "widgets/IconButton.h"
#include "widgets/ThemeController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace app {

AskAIHistoryRow::AskAIHistoryRow(Args args, QWidget* parent) : QWidget(parent), args_(std::move(args)) {
  setObjectName(QStringLiteral("askAiHistoryRow"));
  setCursor(Qt::PointingHandCursor);
  auto* line = new QHBoxLayout(this);
  auto* texts = new QVBoxLayout();
  auto* title = new QLabel(this);
  title->setObjectName(QStringLiteral("askAiHistoryTitle"));
  // Cut once to titleWidth pixels and not again on resize; the tooltip carries the whole title.
  title->setText(title->fontMetrics().elidedText(args_.session.title(), Qt::ElideRight, args_.titleWidth));
  title->setToolTip(args_.session.title());
  auto* sub = new QLabel(subtitle(args_.session, args_.now), this);
  sub->setObjectName(QStringLiteral("askAiHistorySubtitle"));
  QPalette faded = sub->palette();
  faded.setColor(QPalette::WindowText, Theme::faded(ThemeController::current().colors.text, 0.6));
  sub->setPalette(faded);
  texts->addWidget(title);
  texts->addWidget(sub);
  line->addLayout(texts, 1);
  auto* bin = new IconButton(Glyph::trash, QStringLiteral("Delete"), args_.onDelete, this);
  bin->setObjectName(QStringLiteral("askAiHistoryDelete"));
  line->addWidget(bin);
  if (args_.chevron) {
    auto* chevron = new QLabel(this);
    chevron->setObjectName(QStringLiteral("askAiHistoryChevron"));
    chevron->setPixmap(glyphPixmap(Glyph::chevronRight, 14, Theme::faded(ThemeController::current().colors.text, 0.4),
                                   devicePixelRatioF()));
    line->addWidget(chevron);
  }
}

QString AskAIHistoryRow::subtitle(const MultiFileSession& session, const QDateTime& now) {
  const qsizetype n = session.fileIds.size();
  // The second arg() call fills %2 and %3 together, so a percent sign in the age text is not taken
  // for a marker. A count of 1 gives "1 file", while 0 and 2 give "0 files" and "2 files".
  return QStringLiteral("%1 %2 \u2022 %3").arg(n).arg(n == 1 ? QStringLiteral("file") : QStringLiteral("files"),
                                                     session.timeAgo(now));
}

void AskAIHistoryRow::mouseReleaseEvent(QMouseEvent* event) {
  // Qt sends the release to the widget that was pressed even when the pointer has left it, so the
  // test on rect() lets the user cancel by dragging off the row.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && args_.onChoose) {
    args_.onChoose();
  }
}

}  // namespace app
