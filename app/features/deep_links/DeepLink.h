#pragma once

#include "features/deep_links/DeepLinkKind.h"

#include <QString>

namespace app {

// A link sorted into its kind, with what that kind carries. `token` holds the
// clone-share token or the sign-in token; never log it.
struct DeepLink {
  DeepLinkKind kind = DeepLinkKind::none;
  QString sharedId;
  QString token;
};

}  // namespace app
