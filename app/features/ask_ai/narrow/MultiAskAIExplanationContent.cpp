/*
 * Assembles a fixed explanation in one column and offers a function that opens it as a sheet. The
 * constructor reads the theme once, so fonts and colours are those in force when the widget is
 * built. It takes a single accent colour and hands it both to buildFeaturePoint, for the icon of
 * each text pair, and to the animated demonstration, so the two match. The opening function
 * creates the content without a parent and passes it to the sheet with a callback that closes it
 * again.
 */
#include "features/ask_ai/narrow/MultiAskAIExplanationContent.h"

#include "features/ask_ai/AskAIMetrics.h"
#include "features/ask_ai/narrow/AnimatedMultiAskAI.h"
#include "theme.h"
#include "widgets/DialogRoute.h"
#include "widgets/Glyph.h"
#include "widgets/StretchyBottomSheet.h"
#include "widgets/ThemeController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace app {
namespace {

using Metrics = AskAIMetrics::AskAINarrow;

}  // namespace

MultiAskAIExplanationContent::MultiAskAIExplanationContent(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("multiAskAIExplanation"));
  const Theme& theme = ThemeController::current();
  setPalette(ThemeController::instance().palette());
  const QColor accent = Metrics::accent(theme);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(Metrics::sideGap, Metrics::bandGap, Metrics::sideGap, Metrics::sideGap);
  column->setSpacing(Metrics::bandGap);
  auto* lead = new QLabel(QStringLiteral("Discover patterns across conversations instantly"), this);
  lead->setObjectName(QStringLiteral("multiAskAIExplanationLead"));
  lead->setWordWrap(true);
  lead->setFont(theme.text.titleMedium.font());
  column->addWidget(lead);
  const std::pair<const char*, const char*> points[] = {
      {"Compare Recordings", "Find insights across conversations"},
      {"Jump to Key Moments", "Navigate directly to important points"},
      {"Get Actionable Insights", "See patterns and differences"},
  };
  for (const auto& [title, description] : points) {
    column->addWidget(buildFeaturePoint(QString::fromUtf8(title), QString::fromUtf8(description), accent));
  }
  demo_ = new AnimatedMultiAskAI(accent, this);
  demo_->setFixedHeight(Metrics::demoHeight);
  column->addWidget(demo_);
  // Spare height goes into this stretch, so the rows and the demonstration stay packed at the top
  // of a tall sheet.
  column->addStretch();
}

QWidget* MultiAskAIExplanationContent::buildFeaturePoint(const QString& title, const QString& description,
                                                         const QColor& accent) {
  const Theme& theme = ThemeController::current();
  auto* point = new QWidget(this);
  point->setObjectName(QStringLiteral("multiAskAIFeaturePoint"));
  auto* row = new QHBoxLayout(point);
  row->setContentsMargins(0, 0, 0, 0);
  auto* icon = new QLabel(point);
  // The glyph is drawn for the pixel ratio at build time, which keeps it sharp on dense screens.
  icon->setPixmap(glyphPixmap(Glyph::checkCircle, Metrics::featureIcon, accent, devicePixelRatioF()));
  row->addWidget(icon, 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(2);
  auto* head = new QLabel(title, point);
  QFont bold = font();
  bold.setWeight(QFont::DemiBold);
  head->setFont(bold);
  auto* sub = new QLabel(description, point);
  // Starting from the label's own palette changes the text colour alone and keeps its other roles.
  QPalette faded = sub->palette();
  faded.setColor(QPalette::WindowText, Theme::faded(theme.colors.text, 0.6));
  sub->setPalette(faded);
  texts->addWidget(head);
  texts->addWidget(sub);
  row->addLayout(texts, 1);
  return point;
}

DialogRoute* showMultiAskAIExplanationSheet(QWidget* context) {
  StretchyBottomSheet::Fractions fractions;
  fractions.defaultHeight = 0.9;
  fractions.maxHeight = 0.9;
  auto* content = new MultiAskAIExplanationContent;
  // The close callback may run after the content is gone; the QPointer is null by then and nothing
  // is popped.
  QPointer<MultiAskAIExplanationContent> guard(content);
  return StretchyBottomSheet::push(context, content, QStringLiteral("Analyze Multiple Recordings"), [guard] {
    if (guard) DialogRoute::pop(guard);
  }, fractions);
}

}  // namespace app
