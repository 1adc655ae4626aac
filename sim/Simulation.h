#pragma once

#include "sim/VirtualHid.h"

#include <string>

namespace kivo::sim {

// Which virtual keyboards `./kivo run --simulate` starts with. One keyboard per line:
//
//   # model  links                      options
//   101      cable receiver             battery=80 charging
//   102      cable
//   103      bluetooth receiver         asleep
//
// Links: cable, receiver, bluetooth or ble (each plugged in this order). Options: asleep (the keyboard
// behind its receivers sleeps), battery=N (percent), charging, report=33 (32-byte reports),
// latency=N (microseconds per report), denied (its nodes refuse to open, as without the udev
// rule). Faults of every link of the line (to try failures by hand and from process tests):
// drop=N (the next N replies are lost), refuse=N (the next N requests are refused with 0x0F),
// notify=N (the next N requests are answered with a 0xD0 notification), hang=MS (the next reply
// comes MS milliseconds late), unplug-after=N (the link is pulled after N more requests),
// faults-after=N (the faults start only after N requests answered normally), sleep-after=N
// (the keyboard falls asleep behind its receiver after N more requests). '#' starts a comment.

// The family as the demo shows it when no file is given.
const char* DefaultSimulation();

// Adds and plugs what `text` describes. On a line it does not understand returns false with
// `error` naming the line; keyboards of earlier lines stay plugged. Any thread.
[[nodiscard]] bool LoadSimulation(const std::string& text, VirtualHidBackend& backend, std::string* error);
// The same from a file; false when it cannot be read.
[[nodiscard]] bool LoadSimulationFile(const std::string& path, VirtualHidBackend& backend,
                                      std::string* error);

} // namespace kivo::sim
