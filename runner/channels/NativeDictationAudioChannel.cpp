#include "runner/channels/NativeDictationAudioChannel.h"

#include "engine/ChannelNames.h"

namespace runner {

NativeDictationAudioChannel::NativeDictationAudioChannel(const engine::BinaryMessenger::Endpoint& messenger,
                                                         NativeDictationAudioCapture& capture)
    : MethodChannelHandler(messenger, engine::channels::kNativeDictationAudio,
                           QStringLiteral("🎤 Native dictation audio method called: ")),
      capture_(capture) {}

}  // namespace runner
