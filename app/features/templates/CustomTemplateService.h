#pragma once

#include "features/templates/Template.h"

#include <QList>
#include <QString>

#include <QCoroTask>

namespace app {

class ApiClient;

// The client of the service's personal-template routes and of the title
// generator. Each operation first loads the token; every failure is an
// AppException "<what failed>: Exception: <reason>" ("Error saving template:
// Exception: Failed to save template"). UI thread only.
class CustomTemplateService {
 public:
  static QCoro::Task<QList<Template>> fetchTemplates();
  // POST for an id made on this device ("custom_..."), else PUT.
  static QCoro::Task<> saveTemplate(Template tmpl);
  static QCoro::Task<> deleteTemplate(QString templateId);
  // A short title for a prompt, without any "*".
  static QCoro::Task<QString> generateTitle(QString prompt);

  // The client the operations use: by default one of their own (token loaded
  // per request, no hooks), made at first use. Tests set theirs; null restores it.
  static void setApiClient(ApiClient* client);

 private:
  static ApiClient& api();
  static ApiClient* apiClient_;
};

}  // namespace app
