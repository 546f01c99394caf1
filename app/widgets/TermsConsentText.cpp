/*
 * Shows the consent sentence as rich text with two links and builds it anew on each theme change.
 * A click on a link travels from QLabel's linkActivated signal to UrlLauncher. The page addresses
 * share one base, and render() takes its links from the same static functions that callers can
 * use.
 */
#include "widgets/TermsConsentText.h"

#include "services/UrlLauncher.h"
#include "theme.h"
#include "widgets/ThemeController.h"

namespace app {

namespace {

using Metrics = Theme::TermsText;
// The service's public website; the consent pages live under its "/help".
const char* const kWebsite = "https://vantrel.io";
const char* const kSupportAddress = "support@vantrel.io";

}  // namespace

TermsConsentText::TermsConsentText(bool isSignUp, std::optional<QColor> linkColor, QWidget* parent)
    : QLabel(parent), isSignUp_(isSignUp), linkColor_(linkColor) {
  setObjectName(QStringLiteral("termsConsentText"));
  setAlignment(Qt::AlignCenter);
  setWordWrap(true);
  setTextFormat(Qt::RichText);
  // With this on, QLabel would open the link itself and not emit linkActivated, so the handler
  // below would not run.
  setOpenExternalLinks(false);
  setTextInteractionFlags(Qt::LinksAccessibleByMouse);
  connect(this, &QLabel::linkActivated, this, [](const QString& link) { UrlLauncher::system().openUrl(QUrl(link)); });
  connect(&ThemeController::instance(), &ThemeController::changed, this, &TermsConsentText::render);
  render();
}

QString TermsConsentText::plainText(bool isSignUp) {
  // The wording is written out a second time in render(), so a change to the sentence has to be
  // made in both places.
  return QStringLiteral("By signing ") + (isSignUp ? QStringLiteral("up") : QStringLiteral("in")) +
         QStringLiteral(" to Vantrel, you agree to our Terms and Privacy Policy");
}

QUrl TermsConsentText::termsUrl() { return QUrl(QString::fromLatin1(kWebsite) + QStringLiteral("/help/terms-and-conditions")); }

QUrl TermsConsentText::websiteUrl() { return QUrl(QString::fromLatin1(kWebsite)); }

QString TermsConsentText::supportAddress() { return QString::fromLatin1(kSupportAddress); }

QUrl TermsConsentText::privacyPolicyUrl() {
  return QUrl(QString::fromLatin1(kWebsite) + QStringLiteral("/help/privacy-policy"));
}

void TermsConsentText::render() {
  const Theme& theme = ThemeController::current();
  // A colour given by the caller outlasts theme changes; without one, the theme's primary colour
  // is read again on each render.
  const QColor link = linkColor_ ? *linkColor_ : theme.colors.primary;
  setFont(Theme::font(Metrics::textSize));
  QPalette p = palette();
  p.setColor(QPalette::WindowText, theme.colors.onSurface);
  setPalette(p);
  const QString style = QStringLiteral("color:%1; text-decoration: underline;").arg(link.name());
  // One arg() call fills all four places in a single pass, so a percent sign inside an address is
  // not taken for a placeholder. %4 occurs twice and both links get the style.
  setText(QStringLiteral("By signing %1 to Vantrel, you agree to our <a href=\"%2\" style=\"%4\">Terms</a> and "
                         "<a href=\"%3\" style=\"%4\">Privacy Policy</a>")
              .arg(isSignUp_ ? QStringLiteral("up") : QStringLiteral("in"), termsUrl().toString(),
                   privacyPolicyUrl().toString(), style));
}

}  // namespace app
