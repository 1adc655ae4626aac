/*
 * Gives benchmarks a real sound source and the figures to judge a run by. WriteTone must finish
 * before Play hands the same path to a paplay child process, and the pid Play returns goes to
 * StopPlaying. The functions share no state.
 */
#include "MusicBenchTools.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char** environ;

namespace kivo::bench {

int Seconds(const char* variable) {
    const char* value = std::getenv(variable);
    const int seconds = value ? std::atoi(value) : 0;
    // Unset, "abc", "0" and "-5" all end up as 20.
    return seconds > 0 ? seconds : 20;
}

// A 16-bit stereo WAV with a sine at half scale.
void WriteTone(const std::string& path, int frequency, int seconds) {
    const int rate = 48000;
    const auto frames = static_cast<uint32_t>(seconds * rate);
    std::ofstream out(path, std::ios::binary);
    const auto u32 = [&](uint32_t v) {
        out.write(reinterpret_cast<const char*>(&v), 4);
    };
    const auto u16 = [&](uint16_t v) {
        out.write(reinterpret_cast<const char*>(&v), 2);
    };
    out.write("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: one second gives 36 + 192,000.
    u32(36 + frames * 4);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(2);
    u32(rate);
    u32(rate * 4);
    u16(4);
    u16(16);
    out.write("data", 4);
    u32(frames * 4);
    for (uint32_t i = 0; i < frames; ++i) {
        const auto s =
            static_cast<int16_t>(0.5 * 32767 * std::sin(2 * std::numbers::pi * frequency * i / rate));
        u16(static_cast<uint16_t>(s));
        u16(static_cast<uint16_t>(s));
    }
}

pid_t Play(const std::string& path) {
    // argv needs writable characters, hence the copy.
    std::string file = path;
    char* argv[] = {const_cast<char*>("paplay"), file.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawnp(&pid, "paplay", nullptr, nullptr, argv, environ) != 0)
        return -1;
    return pid;
}

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
           usage.ru_stime.tv_usec / 1e6;
}

double Percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // Nearest rank, without interpolation: for 5 values and p = 0.5, ceil(2.5) - 1 = 2, the third
    // smallest.
    const auto at =
        static_cast<size_t>(std::min<double>(values.size() - 1, std::ceil(p * values.size()) - 1));
    return values[at];
}

void StopPlaying(pid_t player) {
    // kill would take -1, a failed Play, as every process it may signal.
    if (player <= 0)
        return;
    kill(player, SIGTERM);
    // Reaps the child, so no zombie remains.
    waitpid(player, nullptr, 0);
}

} // namespace kivo::bench
