#pragma once

#include <QString>

namespace app {

// A language the service can be asked to write in: the code that is stored
// and sent, and the English name that pickers show.
struct OutputLanguage {
  QString code;
  QString name;

  bool operator==(const OutputLanguage&) const = default;
};

}  // namespace app
