#pragma once

#include <QByteArray>
#include <QCoroTask>

#include <optional>

class QWidget;

namespace app {

// Where the profile picture comes from. Tests put in a picker of their own.
// UI thread only.
class ImagePicker {
 public:
  enum class Source { camera, gallery };

  virtual ~ImagePicker() = default;
  // The picked image's encoded bytes (any format QImageReader reads), none
  // when the user cancelled. Raises AppException when the source cannot be read.
  virtual QCoro::Task<std::optional<QByteArray>> pick(Source source, QWidget* context) = 0;
  virtual bool hasCamera() const = 0;

  // The file dialog for the library and the first camera for a photo.
  static ImagePicker& system();
};

}  // namespace app
