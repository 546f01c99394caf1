#pragma once

#include <QColor>
#include <QWidget>

namespace app {

class AnimatedMultiAskAI;
class DialogRoute;

// What "Analyze Multiple Recordings" explains: the line "Discover patterns
// across conversations instantly", three feature points and the 320-high
// demonstration. Fixed texts only. UI thread only.
class MultiAskAIExplanationContent : public QWidget {
  Q_OBJECT

 public:
  explicit MultiAskAIExplanationContent(QWidget* parent = nullptr);

  AnimatedMultiAskAI* demo() const { return demo_; }

 private:
  QWidget* buildFeaturePoint(const QString& title, const QString& description, const QColor& accent);

  AnimatedMultiAskAI* demo_ = nullptr;
};

// Opens the explanation as the app's modal sheet (height fraction 0.9; a
// tap outside or the close dot closes it) and returns at once.
DialogRoute* showMultiAskAIExplanationSheet(QWidget* context);

}  // namespace app
