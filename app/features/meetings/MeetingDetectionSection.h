#pragma once

#include <QWidget>

#include <functional>

namespace app {

class FeatureFlagsService;

// The settings row that leads to the meeting notification screen; shown
// only when one of the two meeting flags is on.
class MeetingDetectionSection : public QWidget {
  Q_OBJECT

 public:
  MeetingDetectionSection(const FeatureFlagsService& flags, bool desktop, std::function<void()> onTap,
                          QWidget* parent = nullptr);

  static bool isAvailable(const FeatureFlagsService& flags);
  static QString subtitle(bool meetingDetection, bool calendarReminders);
};

}  // namespace app
