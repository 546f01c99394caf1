/*
 * Runs one browser sign-in from opening the page to its callback. The constructor subscribes to
 * the relay, start() begins listening, and onLink() drops links until one fits the scheme, host
 * and state. That link or cancel() ends in finish(), which stores the result and wakes
 * completion(). A finished session cannot be started again.
 */
#include "services/WebAuthSession.h"

#include "services/AuthCallbackRelay.h"
#include "services/UrlLauncher.h"
#include "utils/Logger.h"
#include "utils/NonEmptyQueryItem.h"

#include <QCoroSignal>
#include <QRandomGenerator>
#include <QUrlQuery>

namespace app {
namespace {

const Logger& logger() {
  static const Logger instance(QStringLiteral("WebAuthSession"));
  return instance;
}

}  // namespace

WebAuthSession::WebAuthSession(UrlLauncher& launcher, AuthCallbackRelay& links, QString callbackScheme,
                               QString state, QObject* parent)
    : QObject(parent), launcher_(launcher), callbackScheme_(std::move(callbackScheme)), state_(std::move(state)) {
  connect(&links, &AuthCallbackRelay::linkReceived, this, &WebAuthSession::onLink);
}

QString WebAuthSession::newState() {
  quint32 words[4];
  QRandomGenerator::system()->fillRange(words);
  const QByteArray bytes(reinterpret_cast<const char*>(words), sizeof(words));
  // The 16 bytes encode to 22 characters once the two padding signs are left out.
  return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

bool WebAuthSession::start(const QUrl& url) {
  if (done_) return false;
  // A failed launch leaves the session neither listening nor done, so start() may be tried again.
  listening_ = launcher_.openUrl(url);
  return listening_;
}

void WebAuthSession::cancel(const QString& error) {
  if (done_) return;
  finish({std::nullopt, error});
}

QCoro::Task<WebAuthSession::Completion> WebAuthSession::completion() {
  // A session that has already finished will not emit again, so waiting for the signal then would
  // never end.
  if (!done_) {
    auto completedSignal = qCoro(this, &WebAuthSession::completed);
    co_await completedSignal;
  }
  co_return completion_;
}

std::optional<QString> WebAuthSession::callbackParameter(const QUrl& url, const QString& name) {
  const QString fragment = url.fragment(QUrl::FullyEncoded);
  if (fragment.startsWith(QLatin1Char('?'))) return nonEmptyQueryItem(QUrlQuery(fragment.mid(1)), name);
  if (auto value = nonEmptyQueryItem(QUrlQuery(url), name)) return value;
  if (fragment.isEmpty()) return std::nullopt;
  // Reads the fragment as a URL of its own: "/done?state=abc" yields "abc" for "state".
  return nonEmptyQueryItem(QUrlQuery(QUrl(fragment)), name);
}

void WebAuthSession::onLink(const QUrl& url) {
  if (!listening_ || done_) return;
  if (url.scheme().compare(callbackScheme_, Qt::CaseInsensitive) != 0 ||
      url.host().compare(QLatin1String("callback"), Qt::CaseInsensitive) != 0) {
    return;  // another kind of link: the deep-link router's
  }
  // Both the query and the fragment may carry it, depending on where the
  // service put the token.
  const QString name = QStringLiteral("state");
  // Checked separately because callbackParameter() skips the query when the fragment begins with
  // "?".
  const std::optional<QString> inQuery = nonEmptyQueryItem(QUrlQuery(url), name);
  const std::optional<QString> inFragment = callbackParameter(url, name);
  if (inQuery != state_ && inFragment != state_) {
    logger().warning(QStringLiteral("⚠️ Ignoring a sign-in callback that does not carry this sign-in's state"));
    return;
  }
  finish({url, std::nullopt});
}

void WebAuthSession::finish(Completion completion) {
  // Everything is stored before the signal, as whoever it wakes reads completion_ at once.
  done_ = true;
  listening_ = false;
  completion_ = std::move(completion);
  emit completed();
}

}  // namespace app
