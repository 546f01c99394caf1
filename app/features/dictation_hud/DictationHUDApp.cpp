#include "features/dictation_hud/DictationHUDApp.h"

#include "features/dictation/DictationProvider.h"
#include "features/dictation_hud/DictationHUD.h"

#include <QLocale>
#include <QVBoxLayout>

namespace app {

DictationHUDApp::DictationHUDApp(std::unique_ptr<DictationProvider> dictation,
                                 const engine::BinaryMessenger::Endpoint& messenger, QWidget* parent)
    : QWidget(parent), dictation_(std::move(dictation)) {
  setObjectName(QStringLiteral("dictationHudApp"));
  setWindowTitle(QString::fromLatin1(kTitle));
  setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
  // Only the panel paints; the floating window around it stays see-through.
  setAttribute(Qt::WA_TranslucentBackground);
  setAutoFillBackground(false);
  hud_ = new DictationHUD(*dictation_, messenger, this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(hud_, 0, Qt::AlignCenter);
}

DictationHUDApp::~DictationHUDApp() {
  // The panel goes first: it reads the holder until its last frame.
  delete hud_;
  hud_ = nullptr;
  dictation_->dispose();
}

}  // namespace app
