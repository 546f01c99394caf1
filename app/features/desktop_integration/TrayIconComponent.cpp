#include "features/desktop_integration/TrayIconComponent.h"

#include "features/desktop_integration/TrayHostWatch.h"

#include <QAction>
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QMenu>
#include <QSvgRenderer>
#include <QSystemTrayIcon>

#include <xcb/xcb.h>

#include <cstdlib>
#include <stdexcept>

namespace app {

namespace {

// An XEmbed tray owns the screen's tray selection.
bool xembedTrayPresent() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* c = x11 ? x11->connection() : nullptr;
  if (!c) return false;
  static constexpr char kSelection[] = "_NET_SYSTEM_TRAY_S0";
  xcb_intern_atom_reply_t* atom =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof(kSelection) - 1, kSelection), nullptr);
  const xcb_atom_t selection = atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
  std::free(atom);
  if (selection == XCB_ATOM_NONE) return false;
  xcb_get_selection_owner_reply_t* owner =
      xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
  const bool owned = owner && owner->owner != XCB_NONE;
  std::free(owner);
  return owned;
}

}  // namespace

bool TrayIconComponent::trayPresent() {
  // Qt keeps its first answer on a status-notifier host for the whole run:
  // asked before a host came, it would never use one that comes later. So
  // it is asked only once there is a tray of either kind.
  if (!TrayHostWatch::hostRegistered() && !xembedTrayPresent()) return false;
  return QSystemTrayIcon::isSystemTrayAvailable();
}

std::unique_ptr<TrayIconComponent> TrayIconComponent::createIfAvailable() {
  if (!trayPresent()) return nullptr;
  return std::make_unique<TrayIconComponent>();
}

TrayIconComponent::TrayIconComponent() : icon_(new QSystemTrayIcon), menu_(new QMenu) {
  menu_->setObjectName(QStringLiteral("trayMenu"));
  icon_->setToolTip(QStringLiteral("Vantrel"));
  icon_->setContextMenu(menu_);
  QObject::connect(icon_, &QSystemTrayIcon::activated, icon_, [this](QSystemTrayIcon::ActivationReason reason) {
    // Context: the host (or Qt on an XEmbed tray) shows the menu itself.
    if (reason == QSystemTrayIcon::Trigger && onButton) onButton(ButtonEvent::primaryDown);
  });
}

TrayIconComponent::~TrayIconComponent() {
  // After the application object is gone (process exit) nothing can be posted.
  if (!QCoreApplication::instance()) return;
  if (icon_) icon_->deleteLater();
  if (menu_) menu_->deleteLater();
}

QIcon TrayIconComponent::panelIcon(const QString& resource) {
  // Panels show 16 to 32 px: each of those sizes has a drawing of its own on
  // whole pixels ("<name>-<size>.svg" beside the 22 px one), since a scaled
  // drawing blurs its bars.
  // The outline drawn around the white glyph, in whole pixels.
  constexpr int kOutline = 1;
  constexpr QRgb kOutlineRgb = 0xFF1C1C1E;
  QIcon icon;
  const QString stem = resource.chopped(4);  // without ".svg"
  for (const int size : kPanelSizes) {
    const QString drawn = stem + QStringLiteral("-%1.svg").arg(size);
    QSvgRenderer svg(QFile::exists(drawn) ? drawn : resource);
    if (!svg.isValid()) continue;
    QImage glyph(size, size, QImage::Format_ARGB32_Premultiplied);
    glyph.fill(Qt::transparent);
    QPainter drawing(&glyph);
    svg.render(&drawing);
    drawing.end();
    // Panels may be light or dark and few say which: the white glyph gets a
    // dark outline, whole pixels wide, so it reads on both.
    QImage outline = glyph;
    QPainter tint(&outline);
    tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
    tint.fillRect(outline.rect(), QColor::fromRgba(kOutlineRgb));
    tint.end();
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    const int w = kOutline;
    for (int dx = -w; dx <= w; ++dx) {
      for (int dy = -w; dy <= w; ++dy) {
        if (dx != 0 || dy != 0) painter.drawImage(dx, dy, outline);
      }
    }
    painter.drawImage(0, 0, glyph);
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

void TrayIconComponent::setIcon(const QString& resource) {
  if (!icon_) throw std::runtime_error("the tray icon was destroyed");
  QIcon icon = panelIcon(resource);
  if (icon.isNull()) throw std::runtime_error("no icon at " + resource.toStdString());
  icon_->setIcon(icon);
  if (!icon_->isVisible()) icon_->show();
}

void TrayIconComponent::setMenu(const TrayMenu& items) {
  if (!menu_) throw std::runtime_error("the tray menu was destroyed");
  items_ = items;
  // An entry's own click may rebuild the menu: its action is still emitting.
  for (QAction* old : menu_->actions()) {
    menu_->removeAction(old);
    old->deleteLater();
  }
  for (const TrayMenuItem& item : items_) {
    if (item.type == TrayMenuItem::Type::separator) {
      menu_->addSeparator();
      continue;
    }
    // Labels carry user text (dictations, meeting names): "&" is a letter.
    QString label = item.label;
    label.replace(QLatin1Char('&'), QStringLiteral("&&"));
    QAction* action = menu_->addAction(label);
    action->setObjectName(item.key);
    action->setEnabled(!item.disabled);
    if (item.type == TrayMenuItem::Type::checkbox) {
      action->setCheckable(true);
      action->setChecked(item.checked);
    }
    const TrayMenuItem clicked = item;
    QObject::connect(action, &QAction::triggered, menu_, [this, clicked] {
      if (onItemClick) onItemClick(clicked);
    });
  }
}

void TrayIconComponent::popUpContextMenu() {
  if (!menu_) throw std::runtime_error("the tray menu was destroyed");
  menu_->popup(QCursor::pos());
}

void TrayIconComponent::destroy() {
  onButton = {};
  onItemClick = {};
  if (icon_) {
    icon_->hide();
    icon_->deleteLater();
  }
  if (menu_) menu_->deleteLater();
}

}  // namespace app
