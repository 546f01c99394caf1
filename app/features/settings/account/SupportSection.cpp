/*
 * Builds the support, privacy and terms rows from one local table and gives each an action that
 * passes its address to the launcher. If the launcher is missing or refuses, the action logs the
 * address and shows a notice with text the user can take elsewhere.
 */
#include "features/settings/account/SupportSection.h"

#include "widgets/TermsConsentText.h"
#include "widgets/settings_kit/OptionItem.h"
#include "widgets/settings_kit/SettingsStyles.h"
#include "services/UrlLauncher.h"
#include "utils/Logger.h"
#include "widgets/UnopenedAddressNotice.h"

#include <QPointer>
#include <QUrlQuery>
#include <QVBoxLayout>

namespace app {
namespace {

const Logger& logger() {
  static const Logger instance(QStringLiteral("SupportSection"));
  return instance;
}

}  // namespace

QUrl SupportSection::supportMailUrl() {
  QUrl url;
  url.setScheme(QStringLiteral("mailto"));
  // A mail address has no host part, so it goes into the path, giving mailto:address?subject=...
  // with the query encoded by QUrl.
  url.setPath(TermsConsentText::supportAddress());
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("subject"), QStringLiteral("Support Request from Mobile App"));
  url.setQuery(query);
  return url;
}

SupportSection::SupportSection(UrlLauncher* urls, bool dark, bool desktop, QWidget* parent)
    : QWidget(parent), urls_(urls) {
  setObjectName(QStringLiteral("supportSection"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  UrlLauncher* launcher = urls_;
  QPointer<SupportSection> self(this);
  // Without a mail client or a browser the user learns it, with the address to use elsewhere.
  const auto open = [launcher, self](QUrl url, QString what, QString address) {
    // The returned action holds copies of its values, since the table below is gone by the time a
    // row is clicked.
    return [launcher, self, url, what, address] {
      if (launcher && launcher->openUrl(url)) return;
      logger().info(QStringLiteral("Nothing can open ") + url.toString());
      // Opening needs just the launcher; the notice needs a living section as its parent.
      if (self) {
        auto notice = UnopenedAddressNotice::show(self, what, address);  // not awaited
      }
    };
  };
  const struct {
    const char* title;
    const char* name;
    Glyph icon;
    QUrl url;
    const char* what;
    // What the notice shows: for mail the bare address, without scheme or subject, and for the two
    // pages the full link.
    QString address;
  } rows[] = {
      {"Contact Support", "contactSupportRow", Glyph::share, supportMailUrl(), "a mail to support",
       TermsConsentText::supportAddress()},
      {"Privacy Policy", "privacyPolicyRow", Glyph::lock, TermsConsentText::privacyPolicyUrl(), "the privacy policy",
       TermsConsentText::privacyPolicyUrl().toString()},
      {"Terms of Service", "termsOfServiceRow", Glyph::document, TermsConsentText::termsUrl(),
       "the terms of service", TermsConsentText::termsUrl().toString()},
  };
  for (const auto& row : rows) {
    // The column is empty before the first row, so dividers fall between rows: three rows get two.
    if (column->count() > 0) column->addWidget(SettingsStyles::listDivider(dark, desktop, this));
    OptionItem::Spec spec{.title = QString::fromLatin1(row.title),
                          .action = open(row.url, QString::fromLatin1(row.what), row.address),
                          .icon = row.icon,
                          .dark = dark, .desktop = desktop};
    auto* item = new OptionItem(std::move(spec), this);
    item->setObjectName(QLatin1String(row.name));
    column->addWidget(item);
  }
}

}  // namespace app
