#pragma once

#include <QString>

namespace testsupport {

// Folders of this checkout and its build. They live in one generated file
// (TestPaths.cpp.in), not in every test's command line, so that a clone in
// another folder still finds the tests in the compiler cache.
QString sourceDir();       // the checkout's top folder
QString fixturesDir();     // tests/fixtures
QString fakeServiceDir();  // tests/fake_service
QString binDir();          // build/bin: Vantrel and libApp.so

}  // namespace testsupport
