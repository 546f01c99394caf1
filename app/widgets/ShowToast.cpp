/*
 * Shows a short notice over a window and arranges for its removal. The overlay can go away in
 * three ways: through its own remove callback, through its action, or through a timer owned by the
 * window. All of them end in the same removal function, which checks that the overlay still exists
 * and is mounted, so whichever comes late does nothing but log.
 */
#include "widgets/ShowToast.h"

#include "utils/Clock.h"
#include "utils/Logger.h"
#include "widgets/ToastOverlay.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

#include <chrono>

namespace app {
namespace {

const Logger& log() {
  static const Logger logger(QStringLiteral("CustomToast"));
  return logger;
}

QWidget* findOverlay(QWidget* context) {
  if (context && context->window()) return context->window();
  // Code without a view of its own shows its notices on the main window.
  return QApplication::activeWindow();
}

void removeToast(const QPointer<ToastOverlay>& entry) {
  // The guarded pointer turns null when the overlay is deleted, and an overlay that still exists
  // may already be unmounted; both cases end here.
  if (!entry || !entry->isMounted()) {
    log().warning(QStringLiteral("⚠️ Attempted to remove unmounted overlay entry"));
    return;
  }
  log().info(QStringLiteral("🗑️ Removing toast overlay"));
  entry->unmount();
}

// The removal at the end of a toast's life outlives the entry: a toast swiped
// away earlier is then found gone.
class RemovalTimer : public QObject {
 public:
  RemovalTimer(QObject* window, QPointer<ToastOverlay> entry, int delayMs)
      : QObject(window), entry_(std::move(entry)) {
    timer_ = Clock::current().singleShot(std::chrono::milliseconds(delayMs), [this] {
      removeToast(entry_);
      // Deferred, because the callback running here belongs to a timer that is a member of this
      // object.
      deleteLater();
    });
  }

 private:
  QPointer<ToastOverlay> entry_;
  ClockTimer timer_;
};

}  // namespace

Glyph toastGlyph(std::optional<Glyph> icon, bool isError) {
  if (!icon) return isError ? Glyph::errorOutline : Glyph::checkCircle;
  switch (*icon) {
    case Glyph::checkCircleSolid: return Glyph::checkCircle;
    case Glyph::crossCircleThick: return Glyph::cancelOutline;
    case Glyph::wifiSlash: return Glyph::wifiOff;
    // Glyphs not listed above are used as they are, whatever isError says.
    default: return *icon;
  }
}

void showToast(QWidget* context, const QString& message, const ToastOptions& options) {
  log().info(QStringLiteral("🔔 Showing toast: \"%1\" (isError: %2)")
                 .arg(message, options.isError ? QStringLiteral("true") : QStringLiteral("false")));
  QWidget* window = findOverlay(context);
  if (!window) {
    log().severe(QStringLiteral("❌ No Overlay found - toast will not be shown"));
    return;
  }
  log().info(QStringLiteral("🎭 Using Overlay for toast"));

  // The callbacks are built before the overlay they act on, so they share this holder, which is
  // filled once the overlay exists. It holds a guarded pointer and does not keep the overlay
  // alive.
  auto entry = std::make_shared<QPointer<ToastOverlay>>();
  ToastOverlay::Fields fields;
  fields.message = message;
  fields.icon = toastGlyph(options.icon, options.isError);
  fields.isError = options.isError;
  fields.iconColor = options.iconColor;
  fields.durationMs = options.durationMs;
  fields.actionLabel = options.actionLabel;
  fields.remove = [entry] { removeToast(*entry); };
  if (options.onActionPressed) {
    fields.action = [entry, onActionPressed = options.onActionPressed] {
      // The toast goes first, so the action can show a toast of its own or open another view
      // without this one on top.
      removeToast(*entry);
      onActionPressed();
    };
  }
  log().info(QStringLiteral("➕ Inserting toast overlay"));
  *entry = new ToastOverlay(window, std::move(fields));

  // A toast with an action stays until it is used or dismissed, unless the options ask for expiry
  // as well.
  if (!options.onActionPressed || options.expiresWithAction) {
    log().info(QStringLiteral("⏲️ Setting up auto-dismiss timer for %1ms").arg(options.durationMs));
    new RemovalTimer(window, *entry, options.durationMs);
  }
}

}  // namespace app
