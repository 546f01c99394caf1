#pragma once

// The video packets' times in a recorded file and how evenly they follow
// each other (24 fps): what the recorder benchmarks read back with ffprobe.
#include <QByteArray>
#include <QProcess>
#include <QString>

#include <algorithm>
#include <cmath>
#include <vector>

namespace benchsupport {

// The video packets' times in the file, in ms, in presentation order.
inline std::vector<double> packetTimesMs(const QString& path) {
  QProcess probe;
  probe.start("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries", "packet=pts_time", "-of",
                          "csv=p=0", path});
  probe.waitForFinished(60000);
  std::vector<double> times;
  for (const QByteArray& line : probe.readAllStandardOutput().split('\n')) {
    bool ok = false;
    const double t = line.trimmed().toDouble(&ok);
    if (ok) times.push_back(t * 1000.0);
  }
  std::sort(times.begin(), times.end());
  return times;
}

// The gaps between consecutive times: the share within 41.7 +- 5 ms, the
// longest and shortest, and how many are over 100 ms.
struct Gaps {
  double withinPct = 0;
  double maxMs = 0;
  double minMs = 0;
  int over100 = 0;
};

inline Gaps gapsOf(const std::vector<double>& timesMs) {
  std::vector<double> gaps;
  for (size_t i = 1; i < timesMs.size(); ++i) gaps.push_back(timesMs[i] - timesMs[i - 1]);
  Gaps g;
  if (gaps.empty()) return g;
  const auto within = std::count_if(gaps.begin(), gaps.end(), [](double d) { return std::abs(d - 1000.0 / 24) <= 5.0; });
  g.withinPct = 100.0 * double(within) / double(gaps.size());
  g.maxMs = *std::max_element(gaps.begin(), gaps.end());
  g.minMs = *std::min_element(gaps.begin(), gaps.end());
  g.over100 = int(std::count_if(gaps.begin(), gaps.end(), [](double d) { return d > 100.0; }));
  return g;
}

}  // namespace benchsupport
