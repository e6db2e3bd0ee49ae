#pragma once

#include <optional>
#include <string>

// The file descriptors the program needs to start and run: the toolkit, its event loop threads,
// the settings, the telemetry store, a session and a film take about 30; below that the event
// loop of a new thread cannot even be made and the process dies of a trap. A soft limit below
// `needed` (ulimit -n) is raised towards the hard one; when even the hard one is below it, the
// answer says why the program cannot go on. Main thread only, first thing in main.
std::optional<std::string> ensureDescriptors(unsigned needed);
