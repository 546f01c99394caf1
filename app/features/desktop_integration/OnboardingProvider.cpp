/*
 * Counts living providers in one process-wide number: each constructor adds one, each destructor
 * takes one off.
 */
#include "features/desktop_integration/OnboardingProvider.h"

namespace app {
namespace {
int live = 0;
}  // namespace

OnboardingProvider::OnboardingProvider(QObject* parent) : QObject(parent) { ++live; }
OnboardingProvider::~OnboardingProvider() { --live; }

int OnboardingProvider::liveCount() { return live; }

}  // namespace app
