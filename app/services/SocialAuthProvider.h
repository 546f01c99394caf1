#pragma once

#include <QString>

#include <array>

namespace app {

// A social sign-in provider. Used like an enumeration
// (SocialAuthProvider::google), with its texts as members.
class SocialAuthProvider {
 public:
  enum Kind { google, apple };
  static constexpr std::array<Kind, 2> kValues{google, apple};  // the order the sign-in screens list them

  constexpr SocialAuthProvider(Kind kind) : kind_(kind) {}  // NOLINT: converts like an enum value
  constexpr Kind kind() const { return kind_; }

  QString displayName() const;      // "Google", "Apple"
  QString value() const;            // the route word: the name in lower case
  QString buttonText() const;       // "Continue with " and the display name
  QString assetName() const;        // icon in the light appearance
  QString darkModeAssetName() const;
  QString toString() const;         // "SocialAuthProvider." and the name

  friend constexpr bool operator==(SocialAuthProvider a, SocialAuthProvider b) { return a.kind_ == b.kind_; }

 private:
  Kind kind_;
};

}  // namespace app
