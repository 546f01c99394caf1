/*
 * Keeps one factory for the whole process and builds the prompt input through it; until a factory
 * is installed, create() returns null.
 */
#include "features/templates/DocumentGenerationInputSlot.h"

namespace app {
namespace {

DocumentGenerationInputSlot::Factory& installed() {
  static DocumentGenerationInputSlot::Factory factory;
  return factory;
}

}  // namespace

void DocumentGenerationInputSlot::install(Factory factory) { installed() = std::move(factory); }

QWidget* DocumentGenerationInputSlot::create(const Args& args, QWidget* parent) {
  return installed() ? installed()(args, parent) : nullptr;
}

}  // namespace app
