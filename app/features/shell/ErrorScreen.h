#pragma once

#include "widgets/Glyph.h"

#include <QString>
#include <QWidget>

#include <optional>

class QLabel;

namespace app {

// The full-window error page of the route "/error": an icon, the title,
// "Error <code>" and a description. Texts not given come from the built-in
// entry of the code ("defaultError" for an unknown or absent code).
class ErrorScreen : public QWidget {
  Q_OBJECT

 public:
  enum class ErrorType { recordingRequestExpired, sharedContentNotFound, defaultError };
  struct Entry {
    ErrorType type;
    int code;
    QString title;
    QString description;
    Glyph icon;
  };

  ErrorScreen(std::optional<int> errorCode, std::optional<QString> errorTitle,
              std::optional<QString> errorDescription, QWidget* parent = nullptr);

  static Entry entryFor(std::optional<int> errorCode);

  // What the page shows.
  QString shownTitle() const;
  QString shownCode() const;  // "Error <code>"
  QString shownDescription() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void applyTheme();

  Entry entry_;
  std::optional<int> errorCode_;
  std::optional<QString> errorTitle_;
  std::optional<QString> errorDescription_;
  QLabel* icon_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* code_ = nullptr;
  QLabel* description_ = nullptr;
};

}  // namespace app
