#pragma once

#include <QString>

namespace runner {

// The two live audio sources a chunk writer mixes.
enum class AudioSource { system, mic };

// How log lines spell the source.
inline QString audioSourceName(AudioSource source) {
  return source == AudioSource::system ? QStringLiteral("system") : QStringLiteral("mic");
}

}  // namespace runner
