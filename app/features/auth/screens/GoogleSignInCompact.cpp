/*
 * Builds a centred column with a logo, a progress ring or check mark and a status text, and puts a
 * Cancel button below it. signIn() is the way in: it hands AuthScreen::socialSignIn() a callback
 * that pushes this page, so the page does not drive the request itself. Once built, the page
 * follows AuthProvider: each changed signal runs refresh(), which swaps ring and check mark by the
 * sign-in status. Callbacks that may run after the page has closed hold a QPointer to it and test
 * that first.
 */
#include "features/auth/screens/GoogleSignInCompact.h"

#include "features/auth/AuthMetrics.h"
#include "widgets/navigation/AppNavigator.h"
#include "features/auth/AuthProvider.h"
#include "features/settings/SettingsProvider.h"
#include "features/auth/screens/AuthButton.h"
#include "features/auth/screens/AuthScreen.h"
#include "theme.h"
#include "utils/Clock.h"
#include "utils/Logger.h"
#include "widgets/Glyph.h"
#include "widgets/ProgressRing.h"
#include "widgets/ShowToast.h"
#include "widgets/ThemeController.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace app {

namespace {

using Metrics = AuthMetrics::GoogleSignIn;

}  // namespace

GoogleSignInCompact::GoogleSignInCompact(const AuthScreenServices& services, QWidget* parent)
    : QWidget(parent), services_(services), appear_(Metrics::appearMs) {
  setObjectName(QStringLiteral("googleSignInCompact"));
  const Theme& theme = ThemeController::current();
  auto* outer = new QVBoxLayout(this);
  column_ = new QWidget(this);
  auto* layout = new QVBoxLayout(column_);
  layout->setSpacing(Metrics::gap);
  auto* logo = new QLabel;
  logo->setPixmap(AuthButton::logo(SocialAuthProvider::google, Metrics::logo, devicePixelRatioF()));
  logo->setAlignment(Qt::AlignCenter);
  layout->addWidget(logo);
  ring_ = new ProgressRing(Metrics::ring, Metrics::ringStroke);
  ring_->setColor(theme.colors.text);
  layout->addWidget(ring_, 0, Qt::AlignHCenter);
  check_ = new QLabel;
  check_->setPixmap(glyphPixmap(Glyph::checkCircleSolid, Metrics::check, theme.colors.toastSuccessGlyph, devicePixelRatioF()));
  check_->setAlignment(Qt::AlignCenter);
  layout->addWidget(check_);
  status_ = new QLabel;
  status_->setObjectName(QStringLiteral("googleSignInStatus"));
  status_->setFont(theme.text.titleMedium.font());
  hint_ = new QLabel(QStringLiteral("Complete the sign-in process in your browser"));
  hint_->setFont(theme.text.bodyMedium.font());
  for (QLabel* l : {status_, hint_}) {
    l->setAlignment(Qt::AlignCenter);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, theme.colors.text);
    l->setPalette(p);
    layout->addWidget(l);
  }
  outer->addStretch(1);
  outer->addWidget(column_, 0, Qt::AlignCenter);
  outer->addStretch(1);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"));
  cancel->setObjectName(QStringLiteral("googleSignInCancelButton"));
  cancel->setFlat(true);
  cancel->setCursor(Qt::PointingHandCursor);
  outer->addWidget(cancel, 0, Qt::AlignHCenter);
  // Shared by the cancel timer and the animation tick below; it turns null when the page is
  // destroyed, so neither touches a dead widget.
  QPointer<GoogleSignInCompact> self(this);
  // The callback holds a shared pointer to its own timer handle, because the handle would
  // otherwise end with this click handler. After the delay the page is popped only if it is still
  // on top; a page that has since covered or replaced it is left alone.
  connect(cancel, &QPushButton::clicked, this, [self] {
    // The browser's sign-in sheet stays; only this page goes.
    auto timer = std::make_shared<ClockTimer>();
    *timer = Clock::current().singleShot(std::chrono::milliseconds(Metrics::cancelDelayMs), [self, timer] {
      if (!self) return;
      if (AppNavigator* nav = AppNavigator::current()) {
        if (nav->topPage() == self) nav->pop();
      }
    });
  });

  // Opacity starts at 0 so the column does not flash before the first tick. The column owns the
  // effect, so the raw pointer in the tick stays valid as long as `self` does.
  auto* fade = new QGraphicsOpacityEffect(column_);
  fade->setOpacity(0);
  column_->setGraphicsEffect(fade);
  appear_.setOnTick([self, fade] {
    if (!self) return;
    fade->setOpacity(AnimationController::transform(AnimationController::Curve::easeIn, self->appear_.value()));
    // Maps the eased progress from 0..1 onto startScale..1. With a start scale of 0.8 and an eased
    // value of 0.5, for example, the column gets 0.8 + 0.2 * 0.5 = 0.9 of its hinted width.
    const qreal grow = Metrics::startScale + (1 - Metrics::startScale) * AnimationController::transform(
                                                              AnimationController::Curve::easeOut, self->appear_.value());
    self->column_->setFixedWidth(qRound(self->column_->sizeHint().width() * grow));
  });
  appear_.forward();

  if (services_.auth) connect(services_.auth, &AuthProvider::changed, this, &GoogleSignInCompact::refresh);
  // Called once by hand, since the ring, check mark and status text have no state until the first
  // changed signal.
  refresh();
}

QCoro::Task<> GoogleSignInCompact::signIn(QPointer<QWidget> view, AuthScreenServices services) {
  if (!services.auth) co_return;
  // Takes the services by value, because the callback runs later, from inside the sign-in. Without
  // a current navigator no page is made and the sign-in goes on without one.
  auto opened = [services] {
    if (AppNavigator* nav = AppNavigator::current()) {
      nav->push(QStringLiteral("/google-sign-in"), new GoogleSignInCompact(services));
    }
  };
  auto running = AuthScreen::socialSignIn(view, services, SocialAuthProvider::google,
                                          QStringLiteral("View disposed during the Google sign-in - navigation skipped"),
                                          opened);
  co_await running;
}

QString GoogleSignInCompact::statusText() const { return status_->text(); }

void GoogleSignInCompact::refresh() {
  // A missing provider counts as not pending, so the page then shows the check mark and the prompt
  // instead of an endless ring.
  const bool pending = services_.auth && services_.auth->state().signIn.status == RequestStatus::pending;
  ring_->setVisible(pending);
  check_->setVisible(!pending);
  hint_->setVisible(!pending);
  status_->setText(pending ? QStringLiteral("Connecting to Google...") : QStringLiteral("Please sign in with Google"));
}

void GoogleSignInCompact::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Reads the theme at each paint, unlike the label colours, which are fixed when the page is
  // built.
  painter.fillRect(rect(), ThemeController::current().colors.windowBackground);
}

}  // namespace app
