/*
 * Shared ground for the transport tests: a virtual clock that a scope installs, and a fixture that
 * offers one API client for each suite and a new hostile server for each test. The configuration
 * is loaded first, then the store, the keychain and the client are built on each other.
 */
#pragma once

#include "HostileServer.h"
#include "InstantSecureStore.h"
#include "TestWait.h"

#include "config.h"
#include "services/ApiClient.h"
#include "services/SecureStorageService.h"
#include "timing/VirtualClock.h"

#include <QCoroTask>

#include <gtest/gtest.h>

// Readable failures for Qt texts.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace transporttests {

// The destructor clears the current clock and doesn't restore an earlier one, so two of these must
// not be nested.
struct InstalledClock {
  timing::VirtualClock clock;
  InstalledClock() { timing::Clock::setCurrent(&clock); }
  ~InstalledClock() { timing::Clock::setCurrent(nullptr); }
};

// An API client whose own base URL leads nowhere: every test names the
// hostile server's full URL.
class TransportTest : public ::testing::Test {
 protected:
  // The variables must be set before the configuration is reset and initialized, so that the fresh
  // load can pick them up. What a test changes on the client stays for the later tests of its
  // suite.
  static void SetUpTestSuite() {
    qputenv(qPrintable(app::Config::variableName(app::ConfigKey::authBaseUrlV2)), "http://127.0.0.1:9/v2");
    qputenv(qPrintable(app::Config::variableName(app::ConfigKey::remoteConfigUrl)), "http://127.0.0.1:9/remote.json");
    app::Config::resetForTesting();
    QCoro::waitFor(app::Config::initialize());
    store_ = new testsupport::InstantSecureStore();
    keychain_ = new app::SecureStorageService(*store_);
    client_ = new app::ApiClient(*keychain_);
  }
  static void TearDownTestSuite() {
    // Reverse order of creation, as the client was built on the keychain and the keychain on the
    // store.
    delete client_;
    delete keychain_;
    delete store_;
  }

  static app::ApiClient& api() { return *client_; }

  testsupport::HostileServer server;

 private:
  static inline testsupport::InstantSecureStore* store_ = nullptr;
  static inline app::SecureStorageService* keychain_ = nullptr;
  static inline app::ApiClient* client_ = nullptr;
};

}  // namespace transporttests
