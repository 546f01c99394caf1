/*
 * Derives the provider's texts and icon paths from its kind; value, buttonText and toString build
 * on displayName, so changing that changes them too.
 */
#include "services/SocialAuthProvider.h"

namespace app {

QString SocialAuthProvider::displayName() const {
  return kind_ == google ? QStringLiteral("Google") : QStringLiteral("Apple");
}

QString SocialAuthProvider::value() const { return displayName().toLower(); }

QString SocialAuthProvider::buttonText() const { return QStringLiteral("Continue with ") + displayName(); }

// Google has one icon for both appearances, while Apple switches between black and white.
QString SocialAuthProvider::assetName() const {
  return kind_ == google ? QStringLiteral("assets/icon/google.svg") : QStringLiteral("assets/icon/apple_logo_black.svg");
}

QString SocialAuthProvider::darkModeAssetName() const {
  return kind_ == google ? QStringLiteral("assets/icon/google.svg") : QStringLiteral("assets/icon/apple_logo_white.svg");
}

QString SocialAuthProvider::toString() const { return QStringLiteral("SocialAuthProvider.") + value(); }

}  // namespace app
