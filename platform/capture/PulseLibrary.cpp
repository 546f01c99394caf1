/*
 * Opens the sound server's client library at run time and fills a table of function pointers from
 * it. The first call to either public function does the loading, and both read the one stored
 * outcome. A failed load is stored too, so it is not tried again in this process.
 */
#include "platform/capture/PulseLibrary.h"

#include <QByteArray>

#include <dlfcn.h>

namespace platform::capture {

namespace {

// VANTREL_PULSE_LIBRARY names another file (tests name a missing one).
QByteArray libraryFile() {
  const QByteArray fromEnv = qgetenv("VANTREL_PULSE_LIBRARY");
  // Unset and set-but-empty both give the default name.
  return fromEnv.isEmpty() ? QByteArrayLiteral("libpulse.so.0") : fromEnv;
}

struct Loaded {
  PulseLibrary table;
  bool ok = false;
  QString error;
};

Loaded load() {
  Loaded loaded;
  // Never closed: streams and loops made through it live until the process ends.
  const QByteArray file = libraryFile();
  // RTLD_NOW makes an unresolved symbol fail here, where it can be reported, rather than at a
  // later call.
  void* handle = dlopen(file.constData(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    loaded.error = QStringLiteral("cannot load the sound server's library: ") + QString::fromLocal8Bit(dlerror());
    return loaded;
  }
// The return leaves load() at the first missing function: ok stays false, the error names that
// function, and later entries stay null.
#define VANTREL_PULSE_RESOLVE(name)                                                                       \
  loaded.table.name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name));                          \
  if (!loaded.table.name) {                                                                                \
    loaded.error = QStringLiteral("%1 has no %2").arg(QString::fromLocal8Bit(file), QLatin1String(#name)); \
    return loaded;                                                                                         \
  }
  VANTREL_PULSE_FUNCTIONS(VANTREL_PULSE_RESOLVE)
#undef VANTREL_PULSE_RESOLVE
  loaded.ok = true;
  return loaded;
}

const Loaded& loadedOnce() {
  // Threads that race here wait until the first has finished load().
  static const Loaded loaded = load();
  return loaded;
}

}  // namespace

const PulseLibrary* loadPulseLibrary(QString* error) {
  const Loaded& loaded = loadedOnce();
  if (!loaded.ok && error) *error = loaded.error;
  return loaded.ok ? &loaded.table : nullptr;
}

const PulseLibrary& pulse() { return loadedOnce().table; }

}  // namespace platform::capture
