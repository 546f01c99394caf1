/*
 * Turns the window source's answer about the focused window into a string-keyed map and sends it
 * on when application name or title differ from the last map seen. While monitoring, a repeating
 * timer and the source's activation callback both lead to the same check, so whichever comes first
 * reports the change and the other finds nothing new. The last map is the state they share.
 */
#include "runner/dictation/WindowFocusMonitor.h"

#include "runner/support/RunnerLog.h"

#include "timing/Clock.h"

namespace runner {

using namespace std::chrono_literals;

namespace {

// A missing key gives an invalid QVariant and so an empty string, as does a value of another type;
// comparisons need no check for presence.
QString text(const QVariantMap& map, const char* key) {
  const QVariant value = map.value(QString::fromLatin1(key));
  return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

QString orUnknown(const QString& value) { return value.isEmpty() ? QStringLiteral("Unknown") : value; }

}  // namespace

WindowFocusMonitor::WindowFocusMonitor(platform::windows::ActiveWindowSource& windows, Send send)
    : windows_(windows), send_(std::move(send)) {}

// The activation callback captures this, and the window source is merely referenced here, so it
// must let go of the callback before the monitor is gone.
WindowFocusMonitor::~WindowFocusMonitor() { windows_.watchActivation(nullptr); }

QVariantMap WindowFocusMonitor::getFocusedWindowInfo() {
  consoleLine(QStringLiteral("🪟 Getting focused window information..."));
  const auto info = windows_.focusedWindow();
  // Not reported differs from reported with no active window: the latter goes on below and yields
  // "Unknown" names plus the owner and number keys.
  if (!info.reported) {
    consoleLine(QStringLiteral("⚠️ Failed to get window list, falling back to NSWorkspace"));
    return {{QStringLiteral("appName"), QStringLiteral("Unknown")},
            {QStringLiteral("bundleIdentifier"), QStringLiteral("Unknown")},
            {QStringLiteral("windowTitle"), QString()},
            {QStringLiteral("method"), QStringLiteral("NSWorkspace")}};
  }
  const QVariantMap map{{QStringLiteral("appName"), orUnknown(info.applicationName)},
                        {QStringLiteral("bundleIdentifier"), orUnknown(info.processName)},
                        {QStringLiteral("windowTitle"), info.title},
                        {QStringLiteral("ownerName"), info.processName},
                        {QStringLiteral("windowNumber"), qint64(info.windowId)},
                        {QStringLiteral("method"), QStringLiteral("CGWindowListCopyWindowInfo")}};
  consoleLine(QStringLiteral("🪟 Focused window: ") + loggable(text(map, "appName")) + QStringLiteral(" - ") +
              loggable(info.title));
  return map;
}

// Compares name and title, not the window number. Going from "Editor"/"a.txt" to "Editor"/"b.txt"
// sends; going from window 5 to window 7 with both texts equal sends nothing, but the stored map
// still takes the new number.
void WindowFocusMonitor::checkWindowFocusChange() {
  const QVariantMap current = getFocusedWindowInfo();
  if (!lastFocusedWindow_) {
    consoleLine(QStringLiteral("📍 Initial window focus detected: ") + orUnknown(text(current, "appName")));
  } else if (text(current, "appName") == text(*lastFocusedWindow_, "appName") &&
             text(current, "windowTitle") == text(*lastFocusedWindow_, "windowTitle")) {
    lastFocusedWindow_ = current;
    return;
  } else {
    consoleLine(QStringLiteral("🔄 Window focus changed from ") + text(*lastFocusedWindow_, "appName") +
                QStringLiteral(" to ") + text(current, "appName"));
  }
  send_(QStringLiteral("onWindowFocusChanged"), current);
  lastFocusedWindow_ = current;
}

void WindowFocusMonitor::startWindowFocusMonitoring() {
  consoleLine(QStringLiteral("🎯 Starting window focus monitoring..."));
  // Drops a running timer and callback first, so a second start does not leave two. No check runs
  // here: the first comes after 500 ms or with an activation.
  stopWindowFocusMonitoring();
  timer_ = timing::Clock::current().repeating(500ms, [this] { checkWindowFocusChange(); });
  windows_.watchActivation([this] { applicationDidBecomeActive(); });
  consoleLine(QStringLiteral("✅ Window focus monitoring started"));
}

void WindowFocusMonitor::stopWindowFocusMonitoring() {
  consoleLine(QStringLiteral("🛑 Stopping window focus monitoring..."));
  timer_.cancel();
  windows_.watchActivation(nullptr);
  consoleLine(QStringLiteral("✅ Window focus monitoring stopped"));
}

void WindowFocusMonitor::applicationDidBecomeActive() {
  consoleLine(QStringLiteral("🔄 Application became active - checking window focus"));
  checkWindowFocusChange();
}

}  // namespace runner
