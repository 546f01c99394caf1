#pragma once

#include "features/shell/AppProviders.h"

#include <functional>

class QWidget;

namespace app {

// Where the home switch and the routes get the library window from. The
// library's own layout plugs itself in with setFactory; until then a small
// stand-in lists the files of the library state.
class LibraryScreenFactory {
 public:
  using Factory = std::function<QWidget*(const AppProviders& providers)>;

  static void setFactory(Factory factory);
  static QWidget* create(const AppProviders& providers);
};

}  // namespace app
