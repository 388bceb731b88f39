#pragma once
// What the station benchmarks share: a farm of test cameras in a network
// namespace of the benchmark's own, a private working folder, and the clocks
// and counters they read (wall time, resident memory, CPU of the station and
// of the farm's camera processes).
#include "camera_farm.h"

#include <memory>
#include <string>
#include <vector>

namespace stationbench {

// Milliseconds of the monotonic clock.
double nowMs();
// A line of /proc/self/status in KiB or as a count ("VmRSS", "Threads").
long selfStatus(const char *key);
// CPU time (user and system) of this process, in milliseconds.
double selfCpuMs();
// CPU time of this process's testcam children, in milliseconds.
double farmCpuMs();
// The machine's load averages, as /proc/loadavg shows them.
std::string loadAverage();

// Before any thread: the farm's namespace, a private folder (HOME, XDG
// folders, the instance lock) and N cameras made by makeCamera, each plugged
// in; the environment then names the station's adapter, the deployment keys
// and the farm's logins. Null with a reason on stderr when any step fails.
std::unique_ptr<farm::CameraFarm> startFarm(int cameras, farm::FarmCamera (*makeCamera)(int));
// The private folder of startFarm.
const std::string &workFolder();

// p in [0, 1] of sorted values; 0 when empty.
double percentile(std::vector<double> values, double p);

} // namespace stationbench
