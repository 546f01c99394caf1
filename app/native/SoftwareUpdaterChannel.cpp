/*
 * Forwards updater requests to the runner through native::callAcknowledged, which yields the
 * NativeAck that the caller receives unchanged. The object keeps no updater state of its own, so
 * nothing here checks that initialize came before a check.
 */
#include "native/SoftwareUpdaterChannel.h"

#include "engine/ChannelNames.h"
#include "native/NativeCall.h"

#include <QVariantMap>

namespace app {

namespace {
const QString kName = QString::fromLatin1(engine::channels::kSoftwareUpdater);
}

SoftwareUpdaterChannel::SoftwareUpdaterChannel(const engine::BinaryMessenger::Endpoint& messenger)
    : messenger_(messenger) {}

QCoro::Task<NativeAck> SoftwareUpdaterChannel::initialize(UpdaterSettings settings) const {
  // The keys are part of the channel's contract, including the capitals in "feedURL"; the interval
  // is sent in seconds, exactly as given.
  const QVariantMap arguments{{QStringLiteral("feedURL"), settings.feedUrl},
                              {QStringLiteral("checkInterval"), settings.checkIntervalSeconds}};
  auto call = native::callAcknowledged(messenger_, kName, QStringLiteral("initialize"), arguments);
  co_return co_await call;
}

QCoro::Task<NativeAck> SoftwareUpdaterChannel::checkForUpdates() const {
  auto call = native::callAcknowledged(messenger_, kName, QStringLiteral("checkForUpdates"), QVariantMap{});
  co_return co_await call;
}

QCoro::Task<NativeAck> SoftwareUpdaterChannel::checkForUpdatesInBackground() const {
  auto call = native::callAcknowledged(messenger_, kName, QStringLiteral("checkForUpdatesInBackground"), QVariantMap{});
  co_return co_await call;
}

}  // namespace app
