#pragma once

#include "support/ChildProcess.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace pelu::test {

// A PulseAudio server of the test's own, on a socket in `folder`, whose one output is a null sink
// named "speaker"; its monitor is the microphone. It runs as whoever runs the tests, root
// included, on no D-Bus session and with no hardware.
class AudioServer {
public:
    explicit AudioServer(const std::filesystem::path& folder) : socket_(folder / "pulse-native") {}

    // Starts the server and waits for its socket; empty on success, else why not.
    std::string start() {
        if (findProgram("pulseaudio").empty() || findProgram("paplay").empty())
            return "pulseaudio and paplay are not installed";
        server_ = std::make_unique<ChildProcess>(
            "sh",
            std::vector<std::string>{
                "-c",
                R"(exec pulseaudio -n --daemonize=no --system=no --use-pid-file=no )"
                R"(--exit-idle-time=-1 --realtime=no --high-priority=no --log-target=stderr )"
                R"(-L "module-null-sink sink_name=speaker" )"
                R"(-L "module-native-protocol-unix auth-anonymous=1 socket=$0" 2>&1)",
                socket_.string()},
            std::map<std::string, std::string>{{"DISPLAY", ""}, {"DBUS_SESSION_BUS_ADDRESS", ""}});
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!acceptsConnections()) {
            if (std::chrono::steady_clock::now() > deadline)
                return "the audio server never accepted a connection:\n" + server_->output();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return {};
    }

    // What a client needs to find this server, play on the speaker and hear its monitor.
    std::map<std::string, std::string> clientEnv() const {
        return {{"PULSE_SERVER", "unix:" + socket_.string()},
                {"PULSE_SINK", "speaker"},
                {"PULSE_SOURCE", "speaker.monitor"}};
    }

    // Starts playing a WAV file on the speaker; the player ends when it has been played.
    std::unique_ptr<ChildProcess> play(const std::string& wav) const {
        return std::make_unique<ChildProcess>("paplay", std::vector<std::string>{wav}, clientEnv());
    }

private:
    bool acceptsConnections() const {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd < 0)
            return false;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        socket_.string().copy(address.sun_path, sizeof address.sun_path - 1);
        const bool connected =
            ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        return connected;
    }

    std::filesystem::path socket_;
    std::unique_ptr<ChildProcess> server_;
};

} // namespace pelu::test
