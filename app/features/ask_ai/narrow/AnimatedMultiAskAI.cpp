/*
 * Plays an endless demonstration in three phases: sample files are ticked, a question is typed,
 * and an answer is written out. The sequence is a chain of timer callbacks in which one step sets
 * the wait for the next, with repeating timers for the typing, the answer and the cursor. The
 * callbacks change only the state fields and ask for a repaint; paintEvent draws from those fields
 * and blends the old phase into the new one. startSequence clears the state for the next round, so
 * a new field that belongs to one round must be reset there.
 */
#include "features/ask_ai/narrow/AnimatedMultiAskAI.h"

#include "features/ask_ai/AskAIMetrics.h"
#include "theme.h"
#include "utils/Clock.h"
#include "widgets/Glyph.h"
#include "widgets/ThemeController.h"

#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <chrono>
#include <cmath>

namespace app {
namespace {

using Metrics = AskAIMetrics::AskAINarrow;
using std::chrono::milliseconds;

// Tests the next character alone, so both signs of a "## " heading count as places to pause.
bool pausesBefore(QChar c) { return c == u'\n' || c == u'\u2022' || c == u'#'; }

}  // namespace

// The length of three is shared with selected_ and ticks_, which are indexed by the same position;
// all of them must grow together.
const std::array<AnimatedMultiAskAI::Sample, 3>& AnimatedMultiAskAI::samples() {
  static const std::array<Sample, 3> list{{
      {QStringLiteral("1"), QStringLiteral("Maren K. - Customer Interview"), QStringLiteral("15 Nov 2023"), QStringLiteral("28:45")},
      {QStringLiteral("2"), QStringLiteral("Tobias R. - Customer Feedback"), QStringLiteral("12 Nov 2023"), QStringLiteral("32:10")},
      {QStringLiteral("3"), QStringLiteral("Ilse V. - Support Call"), QStringLiteral("10 Nov 2023"), QStringLiteral("24:30")},
  }};
  return list;
}

const QString& AnimatedMultiAskAI::question() {
  static const QString text = QStringLiteral("Find commonalities");
  return text;
}

// The text is revealed one QChar at a time. Its characters, the bullet and the arrow included,
// take one QChar each, so no step shows half a character; one outside that range, such as an
// emoji, would be split.
const QString& AnimatedMultiAskAI::answer() {
  static const QString text = QString::fromUtf8(
      "## Key Commonalities\n"
      "\n"
      "\u2022 All users mentioned difficulty with the onboarding process \u2192\n"
      "\u2022 Mobile app performance issues reported by all customers \u2192\n"
      "\u2022 2/3 customers requested better search functionality \u2192\n"
      "\u2022 All expressed confusion about pricing structure \u2192\n"
      "\n"
      "## Priority Recommendations\n"
      "\n"
      "\u2022 Simplify onboarding flow - highest impact opportunity\n"
      "\u2022 Optimize mobile app performance for key user journeys\n"
      "\u2022 Improve search with filters and recent history\n"
      "\u2022 Create clearer pricing documentation and examples\n"
      "  ");
  return text;
}

// Formats the part revealed so far, so it must cope with half-written markers: "#" and "##" are
// plain lines until the blank after them arrives and makes a heading, and a lone bullet sign is
// plain in the same way.
QList<AnimatedMultiAskAI::Line> AnimatedMultiAskAI::formatLines(const QString& revealed) {
  QList<Line> out;
  const QStringList lines = revealed.split(u'\n');
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const QString& line = lines[i];
    if (line.startsWith(QStringLiteral("## "))) {
      out << Line{Line::Kind::heading, line.mid(3)};
    } else if (!line.isEmpty() && line.startsWith(QStringLiteral("\u2022 "))) {
      const qsizetype arrow = line.indexOf(u'\u2192');
      if (arrow >= 0) {
        // For "• Abc →" the arrow is at 6, so four characters are taken from 2 on and trimmed to
        // "Abc"; the arrow itself is kept only as the flag.
        out << Line{Line::Kind::bullet, line.mid(2, arrow - 2).trimmed(), true};
      } else {
        out << Line{Line::Kind::bullet, line.mid(2)};
      }
    } else if (!line.isEmpty()) {
      // An empty line becomes a gap only between others. The last one is merely a line whose text
      // has not come yet: "A\n" gives one line, "A\n\nB" gives a line, a gap and a line.
      out << Line{Line::Kind::plain, line};
    } else if (i != 0 && i != lines.size() - 1) {
      out << Line{Line::Kind::gap, {}};
    }
  }
  return out;
}

AnimatedMultiAskAI::AnimatedMultiAskAI(QColor accent, QWidget* parent) : QWidget(parent), accent_(accent) {
  setObjectName(QStringLiteral("animatedMultiAskAI"));
  auto repaint = [this] { update(); };
  phaseFade_.setOnTick(repaint);
  chipFade_.setOnTick(repaint);
  for (auto& tick : ticks_) tick.setOnTick(repaint);
  // The widget begins in the choosing phase, so the first setPhase(choosing) returns early and
  // starts no fade. Setting the value here makes the first file list fully opaque.
  phaseFade_.setValue(1);
}

AnimatedMultiAskAI::~AnimatedMultiAskAI() = default;

QSize AnimatedMultiAskAI::sizeHint() const { return QSize(360, Metrics::demoHeight); }

QString AnimatedMultiAskAI::barText() const {
  return phase_ == Phase::typing ? typed_ : QStringLiteral("Select files to analyze...");
}

void AnimatedMultiAskAI::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A widget can be shown many times; only the first show starts the timers, and later ones leave
  // the running sequence where it is.
  if (started_) return;
  started_ = true;
  cursor_ = Clock::current().repeating(milliseconds(kCursorMs), [this] {
    if (phase_ != Phase::typing) return;
    cursorVisible_ = !cursorVisible_;
    update();
  });
  startSequence();
}

// One slot holds the pending step, so the sequence can have only one such wait at a time. The
// steps keep to this by setting the next wait only once the previous one has fired.
void AnimatedMultiAskAI::after(int ms, std::function<void()> then) {
  step_ = Clock::current().singleShot(milliseconds(ms), std::move(then));
}

// Remembers the phase being left so that paintEvent can fade it out while the new one fades in.
// Setting the current phase again does nothing, which keeps a finished fade from restarting.
void AnimatedMultiAskAI::setPhase(Phase phase) {
  if (phase == phase_) return;
  previousPhase_ = phase_;
  phase_ = phase;
  phaseFade_.setValue(0);
  phaseFade_.forward();
  // The chips have a shorter fade of their own, multiplied with the phase's. It restarts only on
  // entering typing, so it does not disturb their fade-out when the answer begins.
  if (phase == Phase::typing) {
    chipFade_.setValue(0);
    chipFade_.forward();
  }
  update();
}

void AnimatedMultiAskAI::startSequence() {
  setPhase(Phase::choosing);
  selected_ = {};
  for (auto& tick : ticks_) tick.setValue(0);
  typed_.clear();
  revealed_.clear();
  reveals_.clear();
  update();
  after(kResetWaitMs, [this] { selectNext(0); });
}

// Ticks one sample, then calls itself for the next or moves on to typing. With the reset wait of
// 800 ms the ticks fall at 1400, 2500 and 3600 ms, and typing begins at 4100 ms.
void AnimatedMultiAskAI::selectNext(int index) {
  after(kBeforeTickMs, [this, index] {
    selected_[size_t(index)] = true;
    ticks_[size_t(index)].forward();
    update();
    after(kAfterTickMs, [this, index] {
      if (index + 1 < int(samples().size())) {
        selectNext(index + 1);
      } else {
        setPhase(Phase::typing);
        startTyping();
      }
    });
  });
}

// Adds one character per tick. The 18 characters take 18 ticks of 80 ms; the 19th finds the
// question whole, stops the timer and waits 800 ms, so the answer phase begins about 2320 ms after
// typing does.
void AnimatedMultiAskAI::startTyping() {
  typing_ = Clock::current().repeating(milliseconds(kTypeEveryMs), [this] {
    if (typed_.size() < question().size()) {
      typed_ = question().left(typed_.size() + 1);
      update();
      return;
    }
    typing_.cancel();
    after(kBeforeAnswerMs, [this] {
      setPhase(Phase::answering);
      startAnswer();
    });
  });
}

void AnimatedMultiAskAI::startAnswer() {
  answer_ = Clock::current().repeating(milliseconds(kRevealEveryMs), [this] { onAnswerTick(); });
}

void AnimatedMultiAskAI::revealOne() {
  // Reveals queued during a pause can outnumber the characters left, so one that fires after the
  // end must do nothing.
  if (revealed_.size() >= answer().size()) return;
  revealed_ = answer().left(revealed_.size() + 1);
  update();
}

// Runs every 8 ms until the answer is whole, then sets up the next round. Before a pausing
// character it reveals nothing itself but queues a reveal 100 ms ahead, and does so again on later
// ticks while that character is still next. About 13 are queued before the first fires; the rest
// then run alongside the normal ticks. They do not test for pauses, so they also carry the text
// past a following marker.
void AnimatedMultiAskAI::onAnswerTick() {
  if (revealed_.size() >= answer().size()) {
    answer_.cancel();
    // Drops reveals still waiting, so none of them can reach into the next round, where revealed_
    // is empty again.
    reveals_.clear();
    after(kAfterAnswerMs, [this] { after(kHoldMs, [this] { startSequence(); }); });
    return;
  }
  if (pausesBefore(answer().at(revealed_.size()))) {
    // Each tick in the pause queues one reveal: the writing then catches up.
    std::erase_if(reveals_, [](const ClockTimer& t) { return !t.isActive(); });
    reveals_.push_back(Clock::current().singleShot(milliseconds(kLineStartPauseMs), [this] { revealOne(); }));
    return;
  }
  revealOne();
}

void AnimatedMultiAskAI::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRect all = rect();
  const int barHeight = 44;
  const bool withBar = phase_ != Phase::answering;
  const QRect content = withBar ? all.adjusted(0, 0, 0, -(barHeight + 12)) : all;
  const qreal v = phaseFade_.value();
  // During a change both phases are drawn, at v = 0.25 the old one with opacity 0.75 and the new
  // one with 0.25. Both use the new phase's area, which reaches down over the bar's place when the
  // answer begins.
  if (v < 1 && previousPhase_ != phase_) paintPhase(p, previousPhase_, content, 1 - v);
  paintPhase(p, phase_, content, v);
  // QRect::bottom() is the last row inside the rectangle, hence the + 1: in a height of 200 the
  // bar covers rows 156 to 199.
  if (withBar) paintBar(p, QRect(all.left(), all.bottom() - barHeight + 1, all.width(), barHeight));
}

void AnimatedMultiAskAI::paintPhase(QPainter& p, Phase phase, const QRect& area, qreal opacity) {
  switch (phase) {
    case Phase::choosing: paintFileList(p, area, opacity); break;
    case Phase::typing: paintChips(p, area, opacity); break;
    case Phase::answering: paintAnswer(p, area, opacity); break;
  }
}

void AnimatedMultiAskAI::paintFileList(QPainter& p, const QRect& area, qreal opacity) {
  const Theme& theme = ThemeController::current();
  p.save();
  p.setOpacity(opacity);
  int y = area.top();
  for (size_t i = 0; i < samples().size(); ++i) {
    const Sample& s = samples()[i];
    const QRect row(area.left(), y, area.width(), Metrics::demoRowHeight);
    if (selected_[i]) {
      p.setPen(Qt::NoPen);
      p.setBrush(Theme::faded(accent_, 0.12));
      p.drawRoundedRect(row.adjusted(0, 2, 0, -2), Metrics::demoRadius, Metrics::demoRadius);
    }
    // The tick grows in while the untick shrinks away.
    const qreal t = AnimationController::transform(AnimationController::Curve::easeOut, ticks_[i].value());
    const QPointF centre(row.left() + 22, row.center().y());
    const int size = Metrics::demoTick;
    auto glyphAt = [&](Glyph g, const QColor& c, qreal scale) {
      if (scale <= 0.01) return;
      const qreal side = size * scale;
      // The glyph is rendered at full size and scaled while drawing, so the animation does not ask
      // for a new pixmap size on each frame.
      p.drawPixmap(QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side),
                   glyphPixmap(g, size, c, devicePixelRatioF()), QRectF());
    };
    glyphAt(Glyph::checkCircleSolid, accent_, t);
    glyphAt(Glyph::checkbox, Theme::faded(theme.colors.text, 0.4), 1 - t);
    const int textLeft = row.left() + 44;
    // Measured before the bold font is set, because the duration is drawn in the normal one. Of
    // the extra 12 pixels, 8 are the right margin and 4 keep the name apart from the duration.
    const int durationWidth = p.fontMetrics().horizontalAdvance(s.duration) + 12;
    QFont nameFont = font();
    nameFont.setWeight(QFont::DemiBold);
    p.setFont(nameFont);
    p.setPen(theme.colors.text);
    const QRect nameRect(textLeft, row.top() + 8, row.width() - (textLeft - row.left()) - durationWidth, 18);
    p.drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter,
               p.fontMetrics().elidedText(s.name, Qt::ElideRight, nameRect.width()));
    p.setFont(font());
    p.setPen(Theme::faded(theme.colors.text, 0.55));
    p.drawText(QRect(textLeft, row.top() + 27, nameRect.width(), 16), Qt::AlignLeft | Qt::AlignVCenter, s.date);
    p.drawText(row.adjusted(0, 0, -8, 0), Qt::AlignRight | Qt::AlignVCenter, s.duration);
    y += Metrics::demoRowHeight;
  }
  p.restore();
}

void AnimatedMultiAskAI::paintChips(QPainter& p, const QRect& area, qreal opacity) {
  p.save();
  p.setOpacity(opacity * chipFade_.value());
  QFont chipFont = font();
  chipFont.setPointSizeF(chipFont.pointSizeF() * 0.9);
  p.setFont(chipFont);
  const int h = 26;
  int x = area.left();
  const int y = area.bottom() - h - 4;
  for (const Sample& s : samples()) {
    // A chip gets at most the width that is left. From 0 to 359, a first chip of 220 puts the next
    // at 226 with 133 left; after that nothing remains and the loop ends.
    const int w = std::min(area.right() - x, p.fontMetrics().horizontalAdvance(s.name) + 20);
    // 20 pixels of the width are padding, so a chip this narrow would have almost no room for
    // text.
    if (w <= 24) break;
    const QRect chip(x, y, w, h);
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::faded(accent_, 0.15));
    p.drawRoundedRect(chip, h / 2.0, h / 2.0);
    p.setPen(accent_);
    p.drawText(chip.adjusted(10, 0, -10, 0), Qt::AlignCenter,
               p.fontMetrics().elidedText(s.name, Qt::ElideRight, chip.width() - 20));
    x += w + 6;
  }
  p.restore();
}

void AnimatedMultiAskAI::paintAnswer(QPainter& p, const QRect& area, qreal opacity) {
  const Theme& theme = ThemeController::current();
  p.save();
  p.setOpacity(opacity);
  p.setClipRect(area);
  int y = area.top() + 4;
  const QFontMetrics plain(font());
  QFont bold = font();
  bold.setWeight(QFont::Bold);
  for (const Line& line : formatLines(revealed_)) {
    if (y > area.bottom()) break;
    if (line.kind == Line::Kind::gap) {
      y += 8;
      continue;
    }
    if (line.kind == Line::Kind::heading) {
      QFont heading = bold;
      heading.setPointSizeF(bold.pointSizeF() * 1.1);
      p.setFont(heading);
      p.setPen(theme.colors.text);
      const QFontMetrics fm(heading);
      p.drawText(QRect(area.left(), y, area.width(), fm.height()), Qt::AlignLeft,
                 fm.elidedText(line.text, Qt::ElideRight, area.width()));
      y += fm.height() + 4;
      continue;
    }
    int left = area.left();
    if (line.kind == Line::Kind::bullet) {
      p.setFont(bold);
      p.setPen(theme.colors.text);
      // Drawing at a point places the baseline there, so the ascent is added to line the sign up
      // with the text, which is drawn from the top of its box.
      p.drawText(QPoint(left, y + plain.ascent()), QStringLiteral("\u2022"));
      left += 14;
    }
    p.setFont(font());
    const QString text = line.arrow ? line.text + QStringLiteral(" \u2192") : line.text;
    const QRect box(left, y, area.right() - left, plain.height() * 2);
    // At most two lines, the last cut with an ellipsis.
    QString shown = text;
    const QRect need = plain.boundingRect(box, Qt::TextWordWrap, text);
    // Two box widths less some room for what word wrap leaves unused at the line end: 300 pixels
    // and an average character of 7 give 572.
    if (need.height() > box.height()) shown = plain.elidedText(text, Qt::ElideRight, box.width() * 2 - plain.averageCharWidth() * 4);
    int used = plain.boundingRect(box, Qt::TextWordWrap, shown).height();
    p.setPen(theme.colors.text);
    // A text that was cut ends in the ellipsis and has lost its arrow, so it takes the plain
    // branch below.
    if (line.arrow && shown.endsWith(QStringLiteral("\u2192"))) {
      // The arrow follows the text on its last line, in the accent colour.
      QTextLayout layout(shown.left(shown.size() - 2), font());
      layout.beginLayout();
      qreal lineY = 0;
      QTextLine last;
      while (true) {
        QTextLine l = layout.createLine();
        if (!l.isValid()) break;
        // Wraps 16 pixels short of the box, so that the arrow fits behind even a full last line.
        l.setLineWidth(box.width() - 16);
        l.setPosition(QPointF(0, lineY));
        lineY += l.height();
        last = l;
      }
      layout.endLayout();
      layout.draw(&p, box.topLeft());
      // The narrower wrap can need more lines than measured above, so the height is taken from the
      // layout to keep the next line clear.
      used = int(std::ceil(lineY));
      if (last.isValid()) {
        p.setPen(accent_);
        p.drawText(QPointF(box.left() + last.naturalTextWidth() + 4, box.top() + last.y() + last.ascent()),
                   QStringLiteral("\u2192"));
      }
    } else {
      p.drawText(box, Qt::TextWordWrap, shown);
    }
    y += used + 4;
  }
  p.restore();
}

void AnimatedMultiAskAI::paintBar(QPainter& p, const QRect& area) {
  const Theme& theme = ThemeController::current();
  p.save();
  p.setPen(Qt::NoPen);
  p.setBrush(Metrics::fieldColor(theme));
  p.drawRoundedRect(area, area.height() / 2.0, area.height() / 2.0);
  // The 48 pixels on the right keep the text out from under the send button, which begins 36
  // pixels before the edge.
  const QRect text = area.adjusted(16, 0, -48, 0);
  p.setFont(font());
  if (phase_ == Phase::typing) {
    p.setPen(theme.colors.text);
    p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, typed_);
    if (cursorVisible_) {
      const int x = text.left() + p.fontMetrics().horizontalAdvance(typed_) + 2;
      p.fillRect(QRect(x, area.center().y() - 9, 2, 18), accent_);
    }
  } else {
    p.setPen(Theme::faded(theme.colors.text, 0.45));
    p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, barText());
  }
  const QRect send(area.right() - 36, area.center().y() - 14, 28, 28);
  p.setBrush(accent_);
  p.drawEllipse(send);
  p.drawPixmap(send.adjusted(7, 7, -7, -7), glyphPixmap(Glyph::arrowUp, 14, Qt::white, devicePixelRatioF()));
  p.restore();
}

}  // namespace app
