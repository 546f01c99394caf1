/*
 * Shows one content widget in a frameless window that stays on top without taking focus, and fades
 * and scales it in and out. During such a move the content is hidden and a picture of it painted
 * instead: beginScaledLook takes it, the tween calls applyLook for its steps, and endScaledLook
 * puts the widget back. On X11 a show also withdraws the focus protocol, sets the mask where
 * needed and asks the window manager for the above and sticky states. Mask and fading depend on
 * composited_, which applyMask refreshes.
 */
#include "runner/hud/HUDFloatingPanel.h"

#include "runner/support/ScreenSpace.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <xcb/xcb.h>

#include <cstring>
#include <vector>

namespace runner {

namespace {

// Null on platforms other than X11, which the callers take as the sign to skip their X11 step. The
// connection stays Qt's.
xcb_connection_t* x11Connection() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

// Waits for the server's answer; a failed request gives XCB_ATOM_NONE. xcb hands its replies over
// to the caller, hence the free, which also accepts null.
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* reply =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
  const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
  std::free(reply);
  return value;
}

xcb_window_t rootOf(xcb_connection_t* c) { return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root; }

}  // namespace

HUDFloatingPanel::HUDFloatingPanel(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus) {
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_TranslucentBackground);
  setFocusPolicy(Qt::NoFocus);
}

// The tween's callbacks hold a bare this, so it stops before the members they use are destroyed.
HUDFloatingPanel::~HUDFloatingPanel() { tween_.stop(); }

// Takes ownership: the previous widget is deleted, so the new one must be a different widget.
// Changing the parent hides a widget, hence the show.
void HUDFloatingPanel::setContent(QWidget* content) {
  delete content_.data();
  content_ = content;
  if (!content) return;
  content->setParent(this);
  content->setGeometry(rect());
  content->show();
}

QRectF HUDFloatingPanel::frameInScreenSpace() const { return toScreenSpace(QRectF(geometry())); }

void HUDFloatingPanel::setFrameInScreenSpace(const QRectF& frame) {
  setGeometry(fromScreenSpace(frame).toRect());
}

void HUDFloatingPanel::showAnimated(std::chrono::milliseconds duration, double fromScale, QEasingCurve::Type easing,
                                    std::function<void()> done) {
  // A hide still under way is stopped first, because its end would hide the window again. The look
  // at opacity 0 is applied before show() so that the first frame does not flash.
  tween_.stop();
  applyLook(0, fromScale);
  beginScaledLook();
  show();
  if (x11Connection()) raise();
  tween_.start(0, 1, duration, easing,
               [this, fromScale](double t) { applyLook(t, fromScale + (1 - fromScale) * t); },
               [this, done = std::move(done)] {
                 endScaledLook();
                 if (done) done();
               });
}

void HUDFloatingPanel::hideAnimated(std::chrono::milliseconds duration, double toScale, QEasingCurve::Type easing,
                                    std::function<void()> done) {
  tween_.stop();
  // Starts from the current look, so hiding during a show that has reached opacity 0.4 fades on
  // from there and is at 0.2 halfway.
  const double fromOpacity = opacity_, fromScale = scale_;
  beginScaledLook();
  tween_.start(0, 1, duration, easing,
               [this, fromOpacity, fromScale, toScale](double t) {
                 applyLook(fromOpacity * (1 - t), fromScale + (toScale - fromScale) * t);
               },
               [this, done = std::move(done)] {
                 // The window goes first; restoring the content and the full look before that
                 // would flash them.
                 hide();
                 endScaledLook();
                 applyLook(1, 1);
                 if (done) done();
               });
}

void HUDFloatingPanel::retire(std::unique_ptr<HUDFloatingPanel> window, std::chrono::milliseconds duration,
                              double toScale, QEasingCurve::Type easing) {
  if (!window || !window->isVisible()) return;
  HUDFloatingPanel* going = window.release();
  // The caller has given the window up, so its handlers must not run during the fade.
  going->onCloseRequest = nullptr;
  going->onEscape = nullptr;
  // Deleted later, as this runs inside the window's own tween.
  going->hideAnimated(duration, toScale, easing, [going] { going->deleteLater(); });
}

void HUDFloatingPanel::beginScaledLook() {
  // A picture left from an interrupted move is kept; the content is already hidden then.
  if (!content_ || !snapshot_.isNull()) return;
  snapshot_ = content_->grab();
  content_->hide();
}

void HUDFloatingPanel::endScaledLook() {
  snapshot_ = QPixmap();
  if (content_) content_->show();
  update();
}

void HUDFloatingPanel::applyLook(double opacity, double scale) {
  opacity_ = opacity;
  scale_ = scale;
  if (x11Connection()) setWindowOpacity(opacity);
  update();
}

void HUDFloatingPanel::setCardShape(const QRectF& card, double cornerRadius) {
  card_ = card;
  cardRadius_ = cornerRadius;
  applyMask();
}

void HUDFloatingPanel::applyMask() {
  // Only X11 without a compositor cannot show a translucent window.
  composited_ = !x11Connection() || compositorRunning();
  if (card_.isEmpty() || composited_) {
    if (!mask().isEmpty()) clearMask();
    return;
  }
  QPainterPath shape;
  shape.addRoundedRect(card_, cardRadius_, cardRadius_);
  setMask(QRegion(shape.toFillPolygon().toPolygon()));
}

// A compositor owns this selection while it runs, so an owner means there is one. The answer is
// also false without X11, which is why applyMask tests the connection itself.
bool HUDFloatingPanel::compositorRunning() {
  xcb_connection_t* c = x11Connection();
  if (!c) return false;
  const xcb_atom_t selection = atom(c, "_NET_WM_CM_S0");
  if (selection == XCB_ATOM_NONE) return false;
  xcb_get_selection_owner_reply_t* reply = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
  const bool owned = reply && reply->owner != XCB_NONE;
  std::free(reply);
  return owned;
}

void HUDFloatingPanel::markAboveAndSticky() {
  xcb_connection_t* c = x11Connection();
  // The call arrives queued from showEvent, so the panel may be hidden again by now.
  if (!c || !isVisible()) return;
  const xcb_atom_t state = atom(c, "_NET_WM_STATE");
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = xcb_window_t(winId());
  message.type = state;
  message.data.data32[0] = 1;  // add
  message.data.data32[1] = atom(c, "_NET_WM_STATE_ABOVE");
  message.data.data32[2] = atom(c, "_NET_WM_STATE_STICKY");
  message.data.data32[3] = 1;  // from an application
  xcb_send_event(c, 0, rootOf(c), XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                 reinterpret_cast<const char*>(&message));
  xcb_flush(c);
}

void HUDFloatingPanel::withholdTakeFocus() {
  xcb_connection_t* c = x11Connection();
  if (!c) return;
  const auto window = xcb_window_t(winId());
  const xcb_atom_t protocols = atom(c, "WM_PROTOCOLS"), takeFocus = atom(c, "WM_TAKE_FOCUS");
  xcb_get_property_reply_t* reply =
      xcb_get_property_reply(c, xcb_get_property(c, 0, window, protocols, XCB_ATOM_ATOM, 0, 32), nullptr);
  if (!reply) return;
  std::vector<xcb_atom_t> kept;
  // Points into the reply, so the wanted atoms are copied out before it is freed. Protocols other
  // than the focus one stay in the list.
  const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
  const int count = xcb_get_property_value_length(reply) / int(sizeof(xcb_atom_t));
  for (int i = 0; i < count; ++i) {
    if (atoms[i] != takeFocus) kept.push_back(atoms[i]);
  }
  const bool changed = int(kept.size()) != count;
  std::free(reply);
  if (!changed) return;
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, protocols, XCB_ATOM_ATOM, 32, std::uint32_t(kept.size()),
                      kept.data());
  xcb_flush(c);
}

void HUDFloatingPanel::paintEvent(QPaintEvent*) {
  if (snapshot_.isNull()) return;
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  const QPointF centre = QRectF(rect()).center();
  // Scales about the centre: at 0.9, a picture 200 wide spans 10 to 190.
  p.translate(centre);
  p.scale(scale_, scale_);
  p.translate(-centre);
  // Without a compositor the window opacity does nothing: fade the picture instead.
  if (!composited_) p.setOpacity(opacity_);
  p.drawPixmap(QPointF(0, 0), snapshot_);
}

void HUDFloatingPanel::resizeEvent(QResizeEvent* event) {
  if (content_) content_->setGeometry(rect());
  QWidget::resizeEvent(event);
}

void HUDFloatingPanel::showEvent(QShowEvent* event) {
  // Qt offers every window the focus hand-over of the window manager; a
  // click-to-focus manager would then make the panel the active window.
  withholdTakeFocus();
  QWidget::showEvent(event);
  applyMask();
  // The window manager takes state changes of mapped windows as messages.
  QMetaObject::invokeMethod(this, [this] { markAboveAndSticky(); }, Qt::QueuedConnection);
}

void HUDFloatingPanel::closeEvent(QCloseEvent* event) {
  // Ignored, so the window stays open and the owner decides through onCloseRequest.
  event->ignore();
  if (onCloseRequest) onCloseRequest();
}

void HUDFloatingPanel::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && onEscape) {
    onEscape();
    return;
  }
  QWidget::keyPressEvent(event);
}

void HUDFloatingPanel::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  dragging_ = true;
  // The grab point relative to the window: pressed at 510 with the window at 500 gives 10, so a
  // pointer at 530 moves it to 520. Global positions are needed because local ones shift with the
  // window.
  dragOffset_ = event->globalPosition() - QPointF(pos());
}

void HUDFloatingPanel::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_) return QWidget::mouseMoveEvent(event);
  move((event->globalPosition() - dragOffset_).toPoint());
}

void HUDFloatingPanel::mouseReleaseEvent(QMouseEvent* event) {
  dragging_ = false;
  QWidget::mouseReleaseEvent(event);
}

}  // namespace runner
