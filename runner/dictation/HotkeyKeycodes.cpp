#include "runner/dictation/HotkeyKeycodes.h"

#include "runner/support/RunnerSettings.h"

#include "platform/input/KeyboardMap.h"

#include <QString>

namespace runner {

namespace {

namespace keysym = platform::input::keysym;

struct NamedKey {
  const char* name;
  std::uint32_t sym;
  std::uint32_t evdevKeycode;
};

// Keys that can stand in for "fn": modifiers and spare keys that type nothing.
constexpr NamedKey kFnKeys[] = {
    {"Control_R", keysym::controlRight, 105}, {"Control_L", keysym::controlLeft, 37},
    {"Super_R", keysym::superRight, 134},     {"Super_L", keysym::superLeft, 133},
    {"Menu", keysym::menu, 135},              {"F13", keysym::f13, 191},
};

}  // namespace

HotkeyKeycodes HotkeyKeycodes::resolve(const RunnerSettings& settings) {
  const NamedKey* fn = &kFnKeys[0];
  if (const auto name = settings.string(QString::fromLatin1(kDictationFnKey))) {
    for (const auto& key : kFnKeys) {
      if (*name == QLatin1String(key.name)) fn = &key;
    }
  }
  using platform::input::keycodeOnDisplay;
  return {keycodeOnDisplay(fn->sym, fn->evdevKeycode), keycodeOnDisplay(keysym::altLeft, 64),
          keycodeOnDisplay(keysym::altRight, 108), keycodeOnDisplay(keysym::f13, 191)};
}

}  // namespace runner
