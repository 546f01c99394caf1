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
  const char* title;  // as the user reads it
};

// Keys that can stand in for "fn": modifiers and spare keys that type nothing.
constexpr NamedKey kFnKeys[] = {
    {"Control_R", keysym::controlRight, 105, "Right Ctrl"}, {"Control_L", keysym::controlLeft, 37, "Left Ctrl"},
    {"Super_R", keysym::superRight, 134, "Right Super"},    {"Super_L", keysym::superLeft, 133, "Left Super"},
    {"Menu", keysym::menu, 135, "Menu"},                    {"F13", keysym::f13, 191, "F13"},
};

// Starts from the first row, so a missing or unknown name means Right Ctrl. Names match with case:
// "Menu" finds its row, "menu" does not.
const NamedKey& fnKey(const RunnerSettings& settings) {
  const NamedKey* fn = &kFnKeys[0];
  if (const auto name = settings.string(QString::fromLatin1(kDictationFnKey))) {
    for (const auto& key : kFnKeys) {
      if (*name == QLatin1String(key.name)) fn = &key;
    }
  }
  return *fn;
}

}  // namespace

QString HotkeyKeycodes::fnKeyTitle(const RunnerSettings& settings) { return QString::fromLatin1(fnKey(settings).title); }

HotkeyKeycodes HotkeyKeycodes::resolve(const RunnerSettings& settings) {
  const NamedKey* fn = &fnKey(settings);
  using platform::input::keycodeOnDisplay;
  // The values fill the struct by position and must keep the order of its fields: fn, leftOption,
  // rightOption, f13. With "F13" stored, the first and last are looked up with the same arguments.
  return {keycodeOnDisplay(fn->sym, fn->evdevKeycode), keycodeOnDisplay(keysym::altLeft, 64),
          keycodeOnDisplay(keysym::altRight, 108), keycodeOnDisplay(keysym::f13, 191)};
}

}  // namespace runner
