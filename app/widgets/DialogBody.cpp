/*
 * Builds the labels and the column that dialog bodies are made of. Both line and note only choose
 * a pixel size and a function from theme to colour; themed does the work, setting the colour at
 * once and again at each theme change.
 */
#include "widgets/DialogBody.h"

#include "theme.h"
#include "widgets/ThemeController.h"

#include <QLabel>
#include <QVBoxLayout>

namespace app {

QVBoxLayout* DialogBody::column(QWidget* body) {
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  return column;
}

QLabel* DialogBody::themed(const QString& text, const QString& objectName, int pixelSize,
                           std::function<QColor(const Theme&)> color) {
  // The label is made without a parent, so the caller has to put it into a layout or delete it.
  auto* label = new QLabel(text);
  label->setObjectName(objectName);
  label->setWordWrap(true);
  label->setFont(Theme::font(pixelSize));
  // Copying color into the closure lets later theme changes use it after this call has returned.
  const auto apply = [label, color] {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color(ThemeController::current()));
    label->setPalette(p);
  };
  apply();
  // Naming the label as the context ends the connection when the label is destroyed, so apply
  // never runs on a dead one.
  QObject::connect(&ThemeController::instance(), &ThemeController::changed, label, apply);
  return label;
}

QLabel* DialogBody::line(const QString& text, const QString& objectName) {
  return themed(text, objectName, Theme::Modal::bodyTextSize,
                [](const Theme& t) { return t.colors.modalBodyText; });
}

QLabel* DialogBody::note(const QString& text, const QString& objectName) {
  return themed(text, objectName, Theme::TextField::errorSize,
                [](const Theme& t) { return Theme::faded(t.colors.modalBodyText, Theme::ModalButton::disabledLabelOpacity); });
}

}  // namespace app
