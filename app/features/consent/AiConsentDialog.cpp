/*
 * Runs the consent question as a coroutine. It reads the stored answer first and shows the modal
 * only when there is none, then stores an acceptance before reporting it. A refusal stores nothing
 * here, so it does not settle the question for later calls. The body of the modal pairs the notice
 * with a link that opens the policy through the browser service.
 */
#include "features/consent/AiConsentDialog.h"

#include "config.h"
#include "widgets/DialogBody.h"
#include "services/AiConsentService.h"
#include "services/UrlLauncher.h"
#include "widgets/DesktopModal.h"
#include "widgets/DesktopModalActionButton.h"
#include "widgets/DesktopModalCancelButton.h"
#include "widgets/DialogRoute.h"
#include "widgets/ThemeController.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QUrl>
#include <QVBoxLayout>

namespace app {
namespace {

constexpr int kTextSize = 14;
constexpr int kLinkSize = 13;
constexpr int kLinkGap = 10;

// "View Privacy Policy": blue text that opens the page and leaves the modal open.
class PolicyLink : public QAbstractButton {
 public:
  PolicyLink() {
    setObjectName(QStringLiteral("privacyPolicyLink"));
    setText(QStringLiteral("View Privacy Policy"));
    setFont(Theme::font(kLinkSize));
    setCursor(Qt::PointingHandCursor);
    // The colour is read while painting, so a repaint is enough to follow a theme change.
    connect(&ThemeController::instance(), &ThemeController::changed, this, [this] { update(); });
  }
  QSize sizeHint() const override {
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(text()) + 1, fm.height()};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setFont(font());
    p.setPen(ThemeController::current().colors.primary);
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, text());
  }
};

// The body is returned without a parent, for the modal to take in. The click handler keeps a
// reference to `browser`, which must therefore live as long as the link does.
QWidget* consentBody(UrlLauncher& browser) {
  auto* body = new QWidget;
  body->setObjectName(QStringLiteral("aiConsentBody"));
  auto* column = DialogBody::column(body);
  column->addWidget(DialogBody::themed(
      QStringLiteral("Your recordings are sent to third-party AI services (Google, Groq, Mistral, Fireworks, "
                     "Cloudflare) for transcription and analysis.\n\nNo data is used for AI model training."),
      QStringLiteral("aiConsentText"), kTextSize, [](const Theme& t) { return t.colors.modalBodyText; }));
  column->addSpacing(kLinkGap);
  auto* link = new PolicyLink;
  QObject::connect(link, &QAbstractButton::clicked, link, [&browser] {
    browser.openUrl(QUrl(Config::web() + QStringLiteral("/help/privacy-policy")));
  });
  column->addWidget(link, 0, Qt::AlignLeft);
  return body;
}

}  // namespace

QCoro::Task<bool> AiConsentDialog::showConsentIfNeeded(QWidget* context, Services services) {
  // The widget can be destroyed while the coroutine is suspended; the QPointer then turns null
  // where a plain pointer would dangle. The two services are held by reference and have no such
  // guard, so they must outlive the whole task.
  QPointer<QWidget> asking(context);
  AiConsentService consent(services.preferences);
  auto reading = consent.hasAcceptedAiConsent();
  if (co_await reading) co_return true;
  // Without a visible widget to ask from, the result is false although nobody was asked: callers
  // must read false as "no consent", not as "refused".
  if (!asking || !asking->isVisible()) co_return false;

  auto* cancel = new DesktopModalCancelButton;  // closes without a value: declined
  cancel->setObjectName(QStringLiteral("aiConsentCancelButton"));
  auto* allow = new DesktopModalActionButton(QStringLiteral("Allow"));
  allow->setObjectName(QStringLiteral("aiConsentAllowButton"));
  allow->setIcon(Glyph::checkCircle);
  allow->setOnPressed([allow] { DialogRoute::pop(allow, true); });
  DesktopModal::ShowOptions options;
  options.barrierDismissible = false;
  options.icon = Glyph::errorOutline;
  auto asked = DesktopModal::show(asking, QStringLiteral("AI Data Processing"), consentBody(services.browser), {cancel, allow}, options);
  const QVariant answer = co_await asked;
  // Only a real boolean true counts as consent. The type check keeps an empty answer, or a value
  // of another type that converts to true, from passing.
  if (answer.typeId() == QMetaType::Bool && answer.toBool()) {
    auto storing = consent.markAiConsentAccepted();
    // Awaited before returning, so the caller goes on only after the storing step has finished.
    co_await storing;
    co_return true;
  }
  co_return false;
}

}  // namespace app
