#pragma once

namespace app {

// What a link opened with the app asks for; the first form that fits decides.
enum class DeepLinkKind {
  shareExtension,   // scheme "sharemedia-...": the share intake's own
  cloneShare,       // import a shared copy ("shareToken")
  sharedRecording,  // open a public shared recording
  signInToken,      // carries a "token" parameter
  none,
};

}  // namespace app
