#pragma once

#include <QObject>
#include <QString>

namespace app {

// A text that its owner keeps and views edit (a search query).
class TextController : public QObject {
  Q_OBJECT

 public:
  explicit TextController(QObject* parent = nullptr) : QObject(parent) {}

  const QString& text() const { return text_; }
  void setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    emit changed(text_);
  }
  void clear() { setText(QString()); }

 signals:
  void changed(const QString& text);

 private:
  QString text_;
};

}  // namespace app
