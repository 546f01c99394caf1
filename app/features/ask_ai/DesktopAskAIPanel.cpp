#include "features/ask_ai/DesktopAskAIPanel.h"

#include "features/library/LibraryProvider.h"
#include "features/settings/PanelToolbar.h"
#include "widgets/IconButton.h"
#include "widgets/ThemeController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace app {
namespace {

using Metrics = Theme::AskAIPanel;

}  // namespace

QString DesktopAskAIPanel::inputHint(bool fullMode) {
  return fullMode ? QStringLiteral("Ask anything about your files...") : QStringLiteral("Select Files and Ask Anything");
}

DesktopAskAIPanel::DesktopAskAIPanel(bool fullMode, LibraryProvider& library, QWidget* parent)
    : QWidget(parent), fullMode_(fullMode), library_(library) {
  setObjectName(QStringLiteral("desktopAskAIPanel"));
  setAutoFillBackground(true);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  auto* toolbar = new PanelToolbar(this);
  auto* closeButton = new IconButton(Glyph::close, QStringLiteral("Close"), [this] { close(); }, toolbar);
  closeButton->setObjectName(QStringLiteral("askAiCloseButton"));
  toolbar->addTitleRow(closeButton, QStringLiteral("Ask AI"));
  column->addWidget(toolbar);
  column->addStretch();
  input_ = new QLineEdit(this);
  input_->setObjectName(QStringLiteral("askAiInput"));
  input_->setPlaceholderText(inputHint(fullMode));
  auto* inputRow = new QHBoxLayout();
  inputRow->setContentsMargins(Metrics::padding, Metrics::padding, Metrics::padding, Metrics::padding);
  inputRow->addWidget(input_);
  column->addLayout(inputRow);
  auto apply = [this] {
    QPalette p = ThemeController::instance().palette();
    p.setColor(QPalette::Window, ThemeController::current().colors.windowBackground);
    setPalette(p);
  };
  connect(&ThemeController::instance(), &ThemeController::changed, this, apply);
  apply();
}

void DesktopAskAIPanel::close() {
  if (fullMode_) {
    library_.exitAskAIMode();
  } else {
    library_.exitSelectionMode();
  }
}

}  // namespace app
