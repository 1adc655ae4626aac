#pragma once

// A sound server of the test's own: a PulseAudio daemon with one 48 kHz null sink as its
// default, reached through PULSE_SERVER while the object lives. What a test plays into it
// cannot disturb the other tests, which share the server ./kivo test starts.
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace kivo::test {

class PrivateSoundServer {
public:
    // Starts the daemon in a folder of its own and waits until it answers; Ready() says
    // whether it does (false when pulseaudio is not installed or does not start).
    PrivateSoundServer();
    // Stops the players and the daemon, and gives PULSE_SERVER its previous value back.
    ~PrivateSoundServer();
    PrivateSoundServer(const PrivateSoundServer&) = delete;
    PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;

    bool Ready() const { return ready_; }
    const std::filesystem::path& Folder() const { return folder_; }
    // What the daemon said (errors only), for a test's failure message.
    std::string Log() const;

    // Plays a sound file into the default sink in the background, until it ends or
    // StopPlaying; false when the player could not be started.
    bool Play(const std::filesystem::path& file);
    void StopPlaying();

    // Writes `seconds` of stereo 48 kHz pink noise at `volume` (1: peaks near full scale) with
    // sox; false when sox failed.
    static bool WritePinkNoise(const std::filesystem::path& file, int seconds, double volume);

private:
    std::filesystem::path folder_;
    std::string address_;
    pid_t daemon_ = -1;
    std::vector<pid_t> players_;
    bool ready_ = false;
    std::string oldServer_;
    bool hadServer_ = false;
};

} // namespace kivo::test
