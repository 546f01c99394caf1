#pragma once

namespace app {

// Where a multipart upload comes from, as the init's "source" tells the
// service (UploadSourceResolver gives the texts).
enum class UploadSourceType { screen, audio, import, retry };

}  // namespace app
