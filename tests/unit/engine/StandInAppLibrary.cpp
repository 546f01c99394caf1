// A stand-in for the app library: its initialiser notes the thread it ran
// on, and its entry point answers whether that was the caller's.
#include <pthread.h>

// Declared only: the stand-in needs no Qt.
namespace engine {
struct AppHost;
}

namespace {

struct InitialiserThread {
  InitialiserThread() : thread(pthread_self()) {}
  pthread_t thread;
};
const InitialiserThread initialiser;

}  // namespace

extern "C" __attribute__((visibility("default"))) int vantrel_app_main(engine::AppHost*) {
  return pthread_equal(initialiser.thread, pthread_self()) ? 1 : 0;
}
