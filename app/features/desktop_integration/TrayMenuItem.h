#pragma once

#include <QList>
#include <QString>

namespace app {

// One entry of the tray's menu. The tray dispatches a click by `key` only;
// `id` is unique in the process and lets a component find the entry again.
struct TrayMenuItem {
  enum class Type { normal, checkbox, separator };

  int id = 0;
  QString key;  // empty for separators
  Type type = Type::normal;
  QString label;
  bool checked = false;  // checkbox entries only
  bool disabled = false;

  // A fresh id, never handed out before in this process.
  static int nextId();

  friend bool operator==(const TrayMenuItem&, const TrayMenuItem&) = default;
};

using TrayMenu = QList<TrayMenuItem>;

}  // namespace app
