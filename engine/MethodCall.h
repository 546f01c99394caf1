/*
 * Pairs a method name with its arguments for one call.
 */
#pragma once

#include <QString>
#include <QVariant>

namespace engine {

struct MethodCall {
  QString method;
  QVariant arguments;
};

}  // namespace engine
