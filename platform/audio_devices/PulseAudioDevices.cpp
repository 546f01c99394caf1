#include "platform/audio_devices/PulseAudioDevices.h"

#include "platform/audio_devices/SoundServerThread.h"
#include "platform/capture/PulseConnection.h"
#include "platform/capture/PulseLoopLock.h"

#include "platform/capture/PulseLibrary.h"

#include <QPointer>

#include <array>

namespace platform::audio_devices {

using platform::capture::pulse;

// Touched on the loop thread by the server's callbacks and on the main thread
// only with the loop lock held.
struct PulseAudioDevices::Watch {
  using Picture = PulseAudioDevices::Picture;
  // Posts a finished picture to the main thread.
  std::function<void(const Picture&)> publish;
  pa_threaded_mainloop* loop = nullptr;
  pa_context* context = nullptr;
  bool closed = false;
  bool refreshing = false;
  bool dirty = false;
  bool failed = false;
  int remaining = 0;
  std::array<pa_operation*, 3> operations{};
  quint64 generation = 0;
  Picture building;
  Picture latest;
};

namespace {

using Watch = PulseAudioDevices::Watch;
enum Part { serverPart = 0, sourcesPart = 1, streamsPart = 2 };

AudioDeviceId deviceOf(quint32 sourceIndex) { return AudioDeviceId(sourceIndex) + 1; }

void refresh(Watch* watch);

void finishPart(Watch* watch, Part part) {
  if (pa_operation* operation = watch->operations[part]) {
    pulse().pa_operation_unref(operation);
    watch->operations[part] = nullptr;
  }
  if (--watch->remaining > 0) return;
  watch->refreshing = false;
  if (!watch->failed) {
    watch->building.generation = ++watch->generation;
    watch->latest = watch->building;
    watch->publish(watch->latest);
  }
  pulse().pa_threaded_mainloop_signal(watch->loop, 0);
  if (watch->dirty) {
    watch->dirty = false;
    refresh(watch);
  }
}

void onServer(pa_context*, const pa_server_info* info, void* data) {
  auto* watch = static_cast<Watch*>(data);
  if (info) watch->building.defaultSource = QString::fromUtf8(info->default_source_name ? info->default_source_name : "");
  else watch->failed = true;
  finishPart(watch, serverPart);
}

// True at the end of a list (a failed one included), which finishes its part.
bool endOfList(Watch* watch, int eol, Part part) {
  if (eol == 0) return false;
  if (eol < 0) watch->failed = true;
  finishPart(watch, part);
  return true;
}

void onSource(pa_context*, const pa_source_info* info, int eol, void* data) {
  auto* watch = static_cast<Watch*>(data);
  if (endOfList(watch, eol, sourcesPart)) return;
  const char* bus = pulse().pa_proplist_gets(info->proplist, PA_PROP_DEVICE_BUS);
  watch->building.sources.push_back({deviceOf(info->index), QString::fromUtf8(info->name),
                                     QString::fromUtf8(info->description ? info->description : ""),
                                     bus && qstrcmp(bus, "bluetooth") == 0, info->monitor_of_sink != PA_INVALID_INDEX});
}

void onStream(pa_context*, const pa_source_output_info* info, int eol, void* data) {
  auto* watch = static_cast<Watch*>(data);
  if (endOfList(watch, eol, streamsPart)) return;
  // A module's own stream (a remap or loopback source reading its master)
  // has no client; an application's stream has one (its owner module is
  // the protocol module it came through).
  if (!info->corked && info->client != PA_INVALID_INDEX) {
    watch->building.streams[deviceOf(info->source)].push_back(info->index);
  }
}

void refresh(Watch* watch) {
  if (watch->closed) return;
  if (watch->refreshing) {
    watch->dirty = true;  // one more picture after this one, however many events came
    return;
  }
  watch->refreshing = true;
  watch->failed = false;
  watch->building = {};
  watch->remaining = 3;
  watch->operations[serverPart] = pulse().pa_context_get_server_info(watch->context, onServer, watch);
  watch->operations[sourcesPart] = pulse().pa_context_get_source_info_list(watch->context, onSource, watch);
  watch->operations[streamsPart] = pulse().pa_context_get_source_output_info_list(watch->context, onStream, watch);
  for (Part part : {serverPart, sourcesPart, streamsPart}) {
    if (!watch->operations[part]) {
      watch->failed = true;
      finishPart(watch, part);
    }
  }
}

void onEvent(pa_context*, pa_subscription_event_type_t type, uint32_t, void* data) {
  switch (type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) {
    case PA_SUBSCRIPTION_EVENT_SOURCE:
    case PA_SUBSCRIPTION_EVENT_SOURCE_OUTPUT:
    case PA_SUBSCRIPTION_EVENT_SERVER:
      refresh(static_cast<Watch*>(data));
      break;
    default:
      break;
  }
}

void cancelOperations(Watch& watch) {
  for (pa_operation*& operation : watch.operations) {
    if (!operation) continue;
    pulse().pa_operation_cancel(operation);
    pulse().pa_operation_unref(operation);
    operation = nullptr;
  }
  watch.refreshing = false;
  watch.dirty = false;
}

const std::vector<quint32>& streamsOf(const PulseAudioDevices::Picture& picture, AudioDeviceId device) {
  static const std::vector<quint32> none;
  const auto found = picture.streams.find(device);
  return found == picture.streams.end() ? none : found->second;
}

AudioDeviceId defaultInputOf(const PulseAudioDevices::Picture& picture) {
  for (const auto& source : picture.sources) {
    if (source.name == picture.defaultSource) return source.monitor ? kNoAudioDevice : source.id;
  }
  return kNoAudioDevice;
}

// On the watch's own thread: connects, subscribes on the present context
// and waits for its first picture, which the watch posts as it posts every
// later one. Answers whether it is watching, else why not.
std::pair<bool, QString> subscribe(platform::capture::PulseConnection& connection, Watch& watch) {
  QString reason;
  if (!connection.ensureConnected(&reason)) return {false, reason};
  platform::capture::PulseLoopLock lock(connection.loop());
  pa_context* context = connection.context();
  watch.loop = connection.loop();
  // Watching already, unless the connection was made anew since.
  if (watch.context == context) return {true, {}};
  cancelOperations(watch);
  watch.context = context;
  pulse().pa_context_set_subscribe_callback(context, onEvent, &watch);
  if (pa_operation* subscribed = pulse().pa_context_subscribe(
          context,
          pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SOURCE_OUTPUT |
                                 PA_SUBSCRIPTION_MASK_SERVER),
          nullptr, nullptr)) {
    pulse().pa_operation_unref(subscribed);
  }
  const quint64 before = watch.generation;
  refresh(&watch);
  Watch* watching = &watch;
  if (connection.waitLocked([watching, before] { return watching->generation > before || !watching->refreshing; },
                            &reason) &&
      watch.generation > before) {
    return {true, {}};
  }
  if (reason.isEmpty()) reason = QStringLiteral("The sound server did not list its devices");
  // Tried again at the next read.
  pulse().pa_context_set_subscribe_callback(context, nullptr, nullptr);
  cancelOperations(watch);
  watch.context = nullptr;
  return {false, reason};
}

}  // namespace

PulseAudioDevices::PulseAudioDevices(platform::capture::PulseConnection& connection)
    : connection_(connection), soundCalls_(std::make_unique<SoundServerCalls>(connection)) {}

PulseAudioDevices::~PulseAudioDevices() {
  // A watch still starting gives up at once and ends before its watch goes.
  soundCalls_->cancelAll();
  if (!watch_ || !watch_->loop) return;
  platform::capture::PulseLoopLock lock(watch_->loop);
  watch_->closed = true;
  if (watch_->context && watch_->context == connection_.context()) {
    pulse().pa_context_set_subscribe_callback(watch_->context, nullptr, nullptr);
  }
  cancelOperations(*watch_);
}

void PulseAudioDevices::ensureWatching() {
  if (starting_) return;
  starting_ = true;
  [[maybe_unused]] auto task = startWatching();
}

QCoro::Task<> PulseAudioDevices::startWatching() {
  if (!watch_) {
    watch_ = std::make_unique<Watch>();
    // Posted in order from the one loop thread, applied in order on the main thread.
    watch_->publish = [this](const Picture& picture) {
      QMetaObject::invokeMethod(&receiver_, [this, picture] { applyPosted(picture); }, Qt::QueuedConnection);
    };
  }
  platform::capture::PulseConnection& connection = connection_;
  Watch* watch = watch_.get();
  const QPointer<QObject> alive(&receiver_);
  const auto [watching, reason] = co_await soundCalls_->run([&connection, watch] { return subscribe(connection, *watch); });
  if (!alive) co_return;
  starting_ = false;
  if (watching) {
    lastError_.clear();
    co_return;
  }
  lastError_ = reason.isEmpty() ? QStringLiteral("The sound server call was given up") : reason;
}

bool PulseAudioDevices::readable(QString* error) {
  if (havePicture_) return true;
  ensureWatching();
  if (lastError_.isEmpty()) return true;
  if (error) *error = lastError_;
  return false;
}

void PulseAudioDevices::applyPosted(const Picture& picture) {
  if (havePicture_ && picture.generation <= picture_.generation) return;  // in order: never an older one
  const Picture old = std::exchange(picture_, picture);
  const bool first = !std::exchange(havePicture_, true);
  lastError_.clear();
  // The first picture tells what the reads before it could not.
  if ((first || defaultInputOf(old) != defaultInputOf(picture_)) && defaultListener_) {
    const auto changed = defaultListener_;
    changed();
  }
  // After the default's listener, which may have moved a running listener.
  std::vector<AudioDeviceId> devices;
  for (const auto& entry : runningListeners_) devices.push_back(entry.first);
  for (AudioDeviceId device : devices) {
    const auto listener = runningListeners_.find(device);
    if (listener == runningListeners_.end()) continue;
    if (streamsOf(old, device) != streamsOf(picture_, device)) {
      const auto changed = listener->second;
      changed();
    }
  }
}

const PulseAudioDevices::Source* PulseAudioDevices::source(AudioDeviceId device) const {
  for (const auto& source : picture_.sources) {
    if (source.id == device) return &source;
  }
  return nullptr;
}

std::optional<std::vector<AudioDeviceId>> PulseAudioDevices::inputDevices(QString* error) {
  if (!readable(error)) return std::nullopt;
  std::vector<AudioDeviceId> devices;
  for (const auto& source : picture_.sources) {
    if (!source.monitor) devices.push_back(source.id);
  }
  return devices;
}

std::optional<AudioDeviceId> PulseAudioDevices::defaultInputDevice(QString* error) {
  if (!readable(error)) return std::nullopt;
  return defaultInputOf(picture_);
}

std::optional<QString> PulseAudioDevices::deviceName(AudioDeviceId device) {
  const Source* found = source(device);
  if (!found) return std::nullopt;
  return found->description.isEmpty() ? found->name : found->description;
}

bool PulseAudioDevices::isBluetooth(AudioDeviceId device) {
  const Source* found = source(device);
  return found && found->bluetooth;
}

bool PulseAudioDevices::isRunningSomewhere(AudioDeviceId device) { return !streamsOf(picture_, device).empty(); }

bool PulseAudioDevices::addRunningListener(AudioDeviceId device, std::function<void()> changed, QString* error) {
  if (!readable(error)) return false;
  if (!source(device)) {
    if (error) *error = QStringLiteral("No such device");
    return false;
  }
  runningListeners_[device] = std::move(changed);
  return true;
}

void PulseAudioDevices::removeRunningListener(AudioDeviceId device) { runningListeners_.erase(device); }

bool PulseAudioDevices::addDefaultInputListener(std::function<void()> changed, QString*) {
  // Each start of monitoring checks that the subscription is on the present
  // connection; the listener hears of the picture that comes of it.
  ensureWatching();
  defaultListener_ = std::move(changed);
  return true;
}

void PulseAudioDevices::removeDefaultInputListener() { defaultListener_ = nullptr; }

}  // namespace platform::audio_devices
