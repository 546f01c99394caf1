#pragma once

#include <QMetaType>
#include <QString>

namespace app {

// Where the runner's updater stands, as its reports tell it.
enum class SoftwareUpdateState { idle, checking, updateFound, upToDate, installing, error };

QString softwareUpdateStateName(SoftwareUpdateState state);

}  // namespace app

Q_DECLARE_METATYPE(app::SoftwareUpdateState)
