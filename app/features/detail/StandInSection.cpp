/*
 * Shows a read-only chat column: a title, a notice and the suggested questions as one block of
 * text. The constructor builds the labels once, and setProps rewrites only the body's text.
 * Colours come from the current theme, so a theme change tints both labels again and repaints the
 * background.
 */
#include "features/detail/StandInSection.h"

#include "widgets/ThemeController.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace app {
namespace {

QLabel* plainText(const QString& name, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  label->setFont(Theme::font(14));
  return label;
}

// QLabel draws its text in the WindowText role. The label's palette is copied, changed in that one
// role and set back, so its other colours stay.
void tint(QLabel* label, qreal opacity) {
  QPalette p = label->palette();
  p.setColor(QPalette::WindowText, Theme::faded(ThemeController::current().colors.text, opacity));
  label->setPalette(p);
}

}  // namespace

StandInChat::StandInChat(QWidget* parent) : DetailChat(parent) {
  setObjectName(QStringLiteral("detailChat"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(12);
  auto* title = new QLabel(QStringLiteral("Ask AI"), this);
  title->setObjectName(QStringLiteral("detailChatTitle"));
  title->setFont(Theme::font(15, QFont::DemiBold));
  column->addWidget(title);
  body_ = plainText(QStringLiteral("detailChatBody"), this);
  // Replaces the centred alignment that plainText sets, since a list of questions reads from the
  // left.
  body_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  column->addWidget(body_);
  column->addStretch(1);
  // With this as the context object the connection ends when the chat is destroyed, so the
  // captured title, a child of it, is not used afterwards.
  connect(&ThemeController::instance(), &ThemeController::changed, this, [this, title] {
    tint(title, 0.9);
    tint(body_, 0.6);
    update();
  });
  // The signal reports later changes only, so the first colours are set by hand.
  tint(title, 0.9);
  tint(body_, 0.6);
}

void StandInChat::setProps(const DetailChatProps& props) {
  props_ = props;
  QStringList lines{QStringLiteral("Chatting with this recording is not available in this version yet.")};
  if (!props.suggestions.isEmpty()) {
    lines << QString() << QStringLiteral("Suggested questions:");
    for (const QJsonValue& s : props.suggestions) {
      // A suggestion may be a plain string or an object with a "prompt". Another kind of value
      // gives an empty text and is skipped: "Why?", {"prompt": "When?"} and 5 make two bullets.
      const QString text = s.isString() ? s.toString() : s.toObject().value(QStringLiteral("prompt")).toString();
      if (!text.isEmpty()) lines << QStringLiteral("• ") + text;
    }
  }
  body_->setText(lines.join(QLatin1Char('\n')));
}

void StandInChat::paintEvent(QPaintEvent*) {
  const Theme& theme = ThemeController::current();
  QPainter p(this);
  p.fillRect(rect(), Theme::mix(theme.colors.windowBackground, theme.colors.text, theme.isDark() ? 0.04 : 0.02));
  // Drawn after the background, which would otherwise cover this one-pixel line along the left
  // edge.
  p.fillRect(QRect(0, 0, 1, height()), theme.colors.modalHairline);
}

}  // namespace app
