#include "features/shell/AboutDialog.h"

#include "utils/AppVersion.h"
#include "widgets/ThemeController.h"

#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QLabel>
#include <QVBoxLayout>

namespace app {

QString AboutDialog::versionText() { return QStringLiteral("Version ") + AppVersion::running(); }

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("aboutDialog"));
  setWindowTitle(QStringLiteral("About Vantrel"));
  auto* layout = new QVBoxLayout(this);
  auto* name = new QLabel(QStringLiteral("Vantrel"));
  name->setObjectName(QStringLiteral("aboutName"));
  name->setAlignment(Qt::AlignCenter);
  name->setFont(ThemeController::current().text.titleMedium.font());
  auto* version = new QLabel(versionText());
  version->setObjectName(QStringLiteral("aboutVersion"));
  version->setAlignment(Qt::AlignCenter);
  version->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  layout->addWidget(name);
  layout->addWidget(version);
  layout->addWidget(buttons);
  // The window manager draws the title with its buttons beside it: leave it
  // room twice its text so that it is never cut short.
  const QFontMetrics metrics(font());
  setMinimumWidth(std::max(layout->sizeHint().width(), 2 * metrics.horizontalAdvance(windowTitle())));
}

}  // namespace app
