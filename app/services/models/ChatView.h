#pragma once

namespace app {

// How the recording chat is presented; every chat the app builds is compact.
enum class ChatView { compact };

}  // namespace app
