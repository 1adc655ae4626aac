#pragma once

// What the music benchmarks share: the run length, a tone played into the private null sink,
// the process's CPU time and percentiles.
#include <string>
#include <sys/types.h>
#include <vector>

namespace kivo::bench {

// Seconds each run measures: the environment variable `variable`, else 20.
int Seconds(const char* variable = "KIVO_MUSIC_SECONDS");
// Writes a 16-bit stereo 48 kHz WAV with a sine of `frequency` Hz at half scale.
void WriteTone(const std::string& path, int frequency, int seconds);
// Starts paplay on `path` (the default sink); the child's pid, or -1.
pid_t Play(const std::string& path);
// Ends a player started by Play.
void StopPlaying(pid_t player);
// CPU time of this process, all threads, in seconds.
double CpuSeconds();
// The `p` quantile (0-1) of `values`, 0 for none.
double Percentile(std::vector<double> values, double p);

} // namespace kivo::bench
