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

// A PulseAudio server of the test's own, on the socket `socket`, whose one output is a null sink
// named "speaker"; its monitor is the microphone. It runs as whoever runs the tests, root
// included, on no D-Bus session and with no hardware. Stopped when this goes.
class AudioServer {
public:
    explicit AudioServer(std::filesystem::path socket) : socket_(std::move(socket)) {}

    // The first program the server and its clients need that is not installed; empty when all are.
    static std::string missingProgram() {
        for (const char* program : {"pulseaudio", "paplay", "parec"}) {
            if (findProgram(program).empty())
                return program;
        }
        return {};
    }

    // Starts the server, in this process's environment with `env` added or replaced, and waits
    // for its socket; empty on success, else why not.
    std::string start(std::map<std::string, std::string> env = {}) {
        if (const std::string missing = missingProgram(); !missing.empty())
            return missing + " is not installed";
        std::filesystem::create_directories(socket_.parent_path());
        env["DISPLAY"] = "";
        env["DBUS_SESSION_BUS_ADDRESS"] = "";
        server_ = std::make_unique<ChildProcess>(
            "sh",
            std::vector<std::string>{
                "-c",
                R"(exec pulseaudio -n --daemonize=no --system=no --use-pid-file=no )"
                R"(--exit-idle-time=-1 --realtime=no --high-priority=no --log-target=stderr )"
                R"(-L "module-null-sink sink_name=speaker" )"
                R"(-L "module-native-protocol-unix auth-anonymous=1 socket=$0" 2>&1)",
                socket_.string()},
            env);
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

    const std::filesystem::path socket_;
    std::unique_ptr<ChildProcess> server_;
};

} // namespace pelu::test
