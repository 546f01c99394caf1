#pragma once

#include "features/ask_ai/MultiFileSession.h"

#include <QDateTime>
#include <QWidget>

#include <functional>

namespace app {

// One stored session in a history list, the same in the desktop dialog and
// the narrow sheet: the title on one line (cut with an ellipsis), under it
// "N files • age", a bin that asks to delete, and, in the sheet, a chevron.
// A click anywhere but the bin chooses the session. UI thread only.
class AskAIHistoryRow : public QWidget {
  Q_OBJECT

 public:
  struct Args {
    MultiFileSession session;
    QDateTime now;
    int titleWidth = 480;
    bool chevron = false;
    std::function<void()> onChoose;
    std::function<void()> onDelete;
  };

  explicit AskAIHistoryRow(Args args, QWidget* parent = nullptr);

  // "1 file • 1h ago", "0 files • Just now".
  static QString subtitle(const MultiFileSession& session, const QDateTime& now);

  const MultiFileSession& session() const { return args_.session; }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  Args args_;
};

}  // namespace app
