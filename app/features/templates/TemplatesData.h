#pragma once

#include "features/templates/Template.h"

#include <QList>

namespace app {

// The built-in catalogue: 62 templates in a fixed order, compiled into the
// program (their prompts in the template_prompts resource).
class TemplatesData {
 public:
  // A new list of new records at every call; cannot fail.
  static QList<Template> getTemplates();
};

}  // namespace app
