#pragma once

#include <QCoroTask>
#include <QString>

class QWidget;

namespace app {

// The uploads the user picked while signed out, kept until the session is
// ready. What the sign-in flow needs of it; the upload feature implements it.
class CacheUploads {
 public:
  virtual ~CacheUploads() = default;

  // The in-memory list is not empty.
  virtual bool hasUploads() const = 0;
  // Loads the kept uploads once; never raises.
  virtual QCoro::Task<> initialize() = 0;
  // Uploads every kept file to the team and folder, showing progress over
  // `context`; never raises.
  virtual QCoro::Task<> processUploadsAfterLogin(QWidget* context, QString folderId, QString teamId) = 0;
};

}  // namespace app
