#pragma once

#include <QObject>

namespace app {

class LibraryProvider;

// The voice recorder's state holder. A stand-in: views only rebuild on its
// changes for now.
class RecorderProvider : public QObject {
  Q_OBJECT

 public:
  explicit RecorderProvider(LibraryProvider& library, QObject* parent = nullptr)
      : QObject(parent), library_(library) {}

  LibraryProvider& libraryProvider() const { return library_; }

 signals:
  void changed();

 private:
  LibraryProvider& library_;
};

}  // namespace app
