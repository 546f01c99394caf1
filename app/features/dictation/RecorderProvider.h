#pragma once

#include <QObject>

namespace app {

class LibraryProvider;

// The voice recorder's state holder. A stand-in: views only rebuild on its
// changes for now.
class RecorderProvider : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  static void setLibraryProvider(LibraryProvider* library) { library_ = library; }
  static LibraryProvider* libraryProvider() { return library_; }

 signals:
  void changed();

 private:
  static inline LibraryProvider* library_ = nullptr;
};

}  // namespace app
