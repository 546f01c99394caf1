#pragma once

#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace app {

class ProgressRing;

// The card of the phone-style recorder and dictation sheets, shown through
// showAppCupertinoSheet: a title over a body at least 400 points high and at
// most 80 % of the window, on the sheet background. Subclasses fill
// bodyLayout(). UI thread only.
class SheetCard : public QWidget {
  Q_OBJECT

 public:
  SheetCard(const QString& title, const QString& objectName, QWidget* parent = nullptr);

  QSize sizeHint() const override;

 protected:
  QVBoxLayout* bodyLayout() const { return bodyLayout_; }
  // False from the close of the sheet's route on (the route deletes it later).
  bool mounted() const;
  // Keeps the body within its bounds for the current window.
  void capBody();
  // The large centred ring of a sheet that is getting ready.
  ProgressRing* addSpinner(const QString& objectName);
  // A small turning ring above a status line ("Saving", "Transcribing...").
  QWidget* addStatus(const QString& text, const QString& objectName);
  void paintEvent(QPaintEvent* event) override;

 private:
  void applyTheme();

  QLabel* title_;
  QWidget* body_;
  QVBoxLayout* bodyLayout_;
  QList<QLabel*> statusLabels_;
};

}  // namespace app
