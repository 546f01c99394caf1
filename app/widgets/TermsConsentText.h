#pragma once

#include <QColor>
#include <QLabel>
#include <QUrl>

#include <optional>

namespace app {

// "By signing in to Vantrel, you agree to our Terms and Privacy Policy",
// the two links opening the service's pages in the browser.
class TermsConsentText : public QLabel {
  Q_OBJECT

 public:
  TermsConsentText(bool isSignUp, std::optional<QColor> linkColor, QWidget* parent = nullptr);

  static QString plainText(bool isSignUp);
  static QUrl termsUrl();
  static QUrl privacyPolicyUrl();
  static QUrl websiteUrl();
  static QString supportAddress();

 private:
  void render();

  bool isSignUp_;
  std::optional<QColor> linkColor_;
};

}  // namespace app
