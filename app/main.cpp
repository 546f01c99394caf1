#include "main.h"

#include "engine/EngineView.h"
#include "features/app/PlaceholderRootView.h"

namespace app {

int main(engine::AppHost* host) {
  if (!host || !host->view || !host->messenger) return 1;
  host->view->setRootWidget(new PlaceholderRootView());
  return 0;
}

}  // namespace app
