#pragma once

#include <QStringList>
#include <QWidget>

#include <QCoroTask>

namespace app {

// "Unsupported Format": names the file types a drop could not import.
class UnsupportedFormatDialog : public QWidget {
  Q_OBJECT

 public:
  // Extensions without dots.
  explicit UnsupportedFormatDialog(QStringList extensions, QWidget* parent = nullptr);

  // Resolves once the dialog has closed.
  static QCoro::Task<> show(QWidget* context, QStringList extensions);
  // ".a, .b, .c, .d, .e and 2 more": the first five, then how many are left.
  static QString formatExtensions(const QStringList& extensions);
  // The sentence above the list (the whole text for a single type).
  static QString message(const QStringList& extensions);
};

}  // namespace app
