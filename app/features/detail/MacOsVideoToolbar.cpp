/*
 * Builds a row of buttons around an editable title and keeps the owner's callbacks in props_. The
 * buttons and the title's commit read props_ when they are used, so a later setProps() takes
 * effect without rewiring.
 */
#include "features/detail/MacOsVideoToolbar.h"

#include "widgets/IconButton.h"

#include <QHBoxLayout>

namespace app {
namespace {

constexpr int kTitleMargin = 16;
constexpr int kButtonGap = 8;

}  // namespace

MacOsVideoToolbar::MacOsVideoToolbar(QWidget* parent) : PanelToolbar(parent) {
  setObjectName(QStringLiteral("videoToolbar"));
  close_ = new IconButton(Glyph::close, QStringLiteral("Close"), [this] {
    if (props_.onClose) props_.onClose();
  }, this);
  close_->setObjectName(QStringLiteral("toolbarCloseButton"));
  title_ = new EditableTitle(EditableTitle::Rule::toolbar, this);
  title_->setTextFont(Theme::systemTextFont(Theme::Toolbar::titleSize, QFont::DemiBold));
  title_->setAlignment(Qt::AlignHCenter);
  title_->setCommit([this](QString text) -> QCoro::Task<std::optional<QString>> {
    // Without a rename callback the result is empty, which the title treats as a failed rename: it
    // shows its toast and restores the old name.
    if (!props_.onTitleChanged) co_return std::nullopt;
    auto pending = props_.onTitleChanged(std::move(text));
    co_return co_await pending;
  });
  share_ = new IconButton(Glyph::share, QStringLiteral("Share"), [this] {
    if (props_.onShare) props_.onShare();
  }, this);
  share_->setObjectName(QStringLiteral("toolbarShareButton"));
  toggleChat_ = new IconButton(Glyph::sidebar, QStringLiteral("Toggle Chat"), [this] {
    if (props_.onToggleChat) props_.onToggleChat();
  }, this);
  toggleChat_->setObjectName(QStringLiteral("toolbarToggleChatButton"));
  row()->addWidget(close_);
  row()->addSpacing(kTitleMargin);
  // The only stretching item, so the title takes the width the buttons leave.
  row()->addWidget(title_, 1);
  row()->addSpacing(kTitleMargin);
  row()->addWidget(share_);
  row()->addSpacing(kButtonGap);
  row()->addWidget(toggleChat_);
}

void MacOsVideoToolbar::setProps(Props props) {
  props_ = std::move(props);
  // Harmless to a toolbar draft: while editing, the title only updates its stored name.
  title_->setTitle(props_.title);
  toggleChat_->setSelected(props_.chatOpen);
}

}  // namespace app
