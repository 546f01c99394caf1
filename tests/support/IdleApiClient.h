#pragma once

#include "config.h"
#include "services/ApiClient.h"

#include <QByteArray>
#include <QCoroTask>

namespace testsupport {

// The client of a holder whose test has no service. It reads its address at
// construction: with no configuration active, it is built over a closed
// loopback port, and the process is left unconfigured as it found it.
class IdleApiClient : public app::ApiClient {
 public:
  IdleApiClient() : IdleApiClient(Configure()) {}

 private:
  struct Configure {
    bool was = app::Config::isInitialized();
    QByteArray api = app::Config::variableName(app::ConfigKey::authBaseUrlV2).toUtf8();
    QByteArray remote = app::Config::variableName(app::ConfigKey::remoteConfigUrl).toUtf8();
    QByteArray oldApi = qgetenv(api.constData());
    QByteArray oldRemote = qgetenv(remote.constData());
    Configure() {
      if (was) return;
      qputenv(api.constData(), "http://127.0.0.1:9/v2");
      qputenv(remote.constData(), "http://127.0.0.1:9/remote.json");
      QCoro::waitFor(app::Config::initialize(false));
    }
    static void put(const QByteArray& name, const QByteArray& value) {
      if (value.isNull()) qunsetenv(name.constData());
      else qputenv(name.constData(), value);
    }
    void restore() const {
      if (was) return;
      app::Config::resetForTesting();
      put(api, oldApi);
      put(remote, oldRemote);
    }
  };
  explicit IdleApiClient(Configure configure) : app::ApiClient() { configure.restore(); }
};

}  // namespace testsupport
