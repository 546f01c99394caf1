// The permissions onboarding rendered offscreen, in both themes and at the
// narrow and wide window sizes: nothing, one and two permissions missing,
// a request under way, and the continue dialog.
#include "ScriptedOnboardingPermissions.h"

#include "features/desktop_integration/PermissionsOnboardingScreen.h"
#include "widgets/ThemeController.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>

using app::PermissionsOnboardingScreen;

namespace {

// Keeps the event loop running for that much real time. A plain sleep would hold up painting,
// timers and the coroutines that wait for permission answers.
void settle(int ms) {
  QElapsedTimer shown;
  shown.start();
  while (shown.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// The optional step runs once the screen has been shown and has settled, so it acts on a screen
// that is already up.
struct Scene {
  const char* name;
  bool microphone, screen, accessibility;
  QVariantMap details;
  std::function<void(PermissionsOnboardingScreen&, ScriptedOnboardingPermissions&)> then;
};

}  // namespace

int main(int argc, char** argv) {
  // Has to come before the QApplication, which picks its platform plugin while it is constructed.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
  const QVariantMap linuxDetails{
      {"microphone", "No sound server is running. Start PulseAudio or PipeWire and try again."},
      {"screenCapture", "This X display does not offer shared-memory images (MIT-SHM). Record on a local X11 display."}};
  const std::vector<Scene> scenes = {
      {"none_missing", true, true, true, {}, {}},
      {"accessibility_missing", true, true, false, {}, {}},
      {"two_missing_after_requests", false, false, true, linuxDetails,
       [](PermissionsOnboardingScreen& s, ScriptedOnboardingPermissions&) {
         s.requestScreenCapture();
         s.requestMicrophone();
         settle(1300);
       }},
      {"microphone_request_running", false, true, true, {},
       [](PermissionsOnboardingScreen& s, ScriptedOnboardingPermissions& p) {
         // Set only now, so the first check was answered without delay. The picture is taken about
         // 300 ms later, well inside the 5000 ms, while the request is still pending.
         p.answerDelay = std::chrono::milliseconds(5000);
         s.requestMicrophone();
       }},
      {"granted_on_screen_with_hint", false, true, true, {},
       [](PermissionsOnboardingScreen& s, ScriptedOnboardingPermissions& p) {
         // The scene starts with the microphone missing, so the recheck shows it turning to
         // granted on an open screen.
         p.microphone = true;
         s.recheck();
       }},
      {"continue_dialog", false, true, false, {},
       [](PermissionsOnboardingScreen& s, ScriptedOnboardingPermissions&) { s.continuePressed(); }},
  };
  for (const auto brightness : {app::Theme::Brightness::light, app::Theme::Brightness::dark}) {
    app::ThemeController::instance().setBrightness(brightness, false);
    const QString theme = brightness == app::Theme::Brightness::dark ? "dark" : "light";
    // Six scenes at two widths in two themes give 24 pictures.
    for (const Scene& scene : scenes) {
      for (const int width : {768, 1200}) {
        // Declared before the window, because the screen refers to it and is destroyed together
        // with the window.
        ScriptedOnboardingPermissions permissions;
        permissions.microphone = scene.microphone;
        permissions.screen = scene.screen;
        permissions.accessibility = scene.accessibility;
        permissions.details = scene.details;
        QWidget window;
        window.resize(width, 720);
        // The window owns the screen as its parent. There is no layout, so the size is set by
        // hand.
        auto* screen = new PermissionsOnboardingScreen(permissions, [] {}, &window);
        screen->resize(window.size());
        window.show();
        settle(200);
        if (scene.then) scene.then(*screen, permissions);
        settle(300);
        // For example "none_missing_light_768.png" in the output folder.
        window.grab().save(QStringLiteral("%1/%2_%3_%4.png").arg(out, QLatin1String(scene.name), theme).arg(width));
      }
    }
  }
  return 0;
}
