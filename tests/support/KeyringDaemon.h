#pragma once

#include "support/BusConfig.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// GLib's headers name struct members "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

namespace pelu::test {

// The test process's session bus: a dbus-daemon of its own, so the user's own keyring is never
// reached. It starts only the services a test puts in `services()` (none at first), so no
// keyring comes up behind a test's back. Started on first use and made the session bus of
// everything in the process that talks to it through GLib (libsecret does); stopped when the
// process ends.
class TestSessionBus {
public:
    static TestSessionBus& get() {
        static TestSessionBus bus;
        return bus;
    }

    // Empty while the bus runs and is the process's session bus; else what went wrong.
    const std::string& problem() const { return problem_; }

    // The folder of service files the bus starts services from; it reads it again on a change.
    std::filesystem::path services() const { return folder_.path() / "services"; }

    // Whether the bus would start a service for the name (by then it has read a new file).
    bool activatable(const char* name) const {
        GVariant* reply = call("ListActivatableNames", nullptr, G_VARIANT_TYPE("(as)"));
        if (!reply) {
            return false;
        }
        GVariantIter* names = nullptr;
        g_variant_get(reply, "(as)", &names);
        bool found = false;
        const gchar* each = nullptr;
        while (g_variant_iter_next(names, "&s", &each)) {
            found = found || std::string(each) == name;
        }
        g_variant_iter_free(names);
        g_variant_unref(reply);
        return found;
    }

    bool hasOwner(const char* name) const {
        GVariant* reply = call("NameHasOwner", g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"));
        if (!reply) {
            return false;
        }
        gboolean owned = FALSE;
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
        return owned;
    }

    ~TestSessionBus() {
        if (connection_) {
            g_object_unref(connection_);
        }
    }
    TestSessionBus(const TestSessionBus&) = delete;
    TestSessionBus& operator=(const TestSessionBus&) = delete;

private:
    GVariant* call(const char* method, GVariant* arguments, const GVariantType* replyType) const {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(
            connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            method, arguments, replyType, G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, &error);
        if (!reply) {
            g_error_free(error);
        }
        return reply;
    }

    TestSessionBus() {
        folder_.mkdir("services");
        const std::filesystem::path config =
            folder_.write("session.conf", sessionBusConfig("/tmp", services()));
        daemon_ = std::make_unique<ChildProcess>(
            "dbus-daemon",
            std::vector<std::string>{"--config-file=" + config.string(), "--print-address",
                                     "--nofork"},
            std::map<std::string, std::string>{}, ChildProcess::Errors::discarded);
        const auto line = [](const std::string& out) { return out.find('\n') != out.npos; };
        if (!daemon_->started() || !daemon_->waitForOutput(line, std::chrono::seconds(5))) {
            problem_ = "dbus-daemon did not start";
            return;
        }
        const std::string address = daemon_->output().substr(0, daemon_->output().find('\n'));
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        GError* error = nullptr;
        connection_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (!connection_) {
            problem_ = std::string("no connection to the test bus: ") + error->message;
            g_error_free(error);
            return;
        }
        // Something in the process may have opened another session bus before: then GLib
        // keeps using that one, and the tests would reach the user's keyring.
        const size_t guid = address.find("guid=");
        if (guid == address.npos || address.compare(guid + 5, std::string::npos,
                                                    g_dbus_connection_get_guid(connection_)) != 0) {
            problem_ = "the process was already on another session bus";
        }
        // When the bus goes at the end, the process is not to be ended with it.
        g_dbus_connection_set_exit_on_close(connection_, FALSE);
    }

    TempDir folder_;
    std::unique_ptr<ChildProcess> daemon_;
    GDBusConnection* connection_ = nullptr;
    std::string problem_;
};

// gnome-keyring-daemon with only its secrets part on the test session bus, keeping its
// keyrings in `folder`, its login keyring (the default collection) created or unlocked with
// `password`. Only the daemon this starts is stopped.
class KeyringDaemon {
public:
    static constexpr const char* password = "test keyring password";

    explicit KeyringDaemon(const std::filesystem::path& folder) {
        // libsecret keeps its connection to the last keyring (and its session) until told.
        secret_service_disconnect();
        if (!TestSessionBus::get().problem().empty()) {
            return;
        }
        std::filesystem::create_directories(folder / "data");
        std::filesystem::create_directories(folder / "runtime");
        std::filesystem::permissions(folder / "runtime", std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace);
        const std::filesystem::path secret = folder / "password";
        std::ofstream(secret) << password;
        daemon_ = std::make_unique<ChildProcess>(
            "sh",
            std::vector<std::string>{
                "-c",
                R"(exec gnome-keyring-daemon --foreground --unlock --components=secrets < "$1")",
                "sh", secret.string()},
            std::map<std::string, std::string>{{"XDG_DATA_HOME", (folder / "data").string()},
                                               {"XDG_RUNTIME_DIR", (folder / "runtime").string()}},
            ChildProcess::Errors::discarded);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (daemon_->started() && std::chrono::steady_clock::now() < deadline) {
            if (TestSessionBus::get().hasOwner("org.freedesktop.secrets")) {
                running_ = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ~KeyringDaemon() { stop(); }
    KeyringDaemon(const KeyringDaemon&) = delete;
    KeyringDaemon& operator=(const KeyringDaemon&) = delete;

    // It owns the Secret Service's name on the bus.
    bool running() const { return running_; }

    void stop() {
        if (daemon_) {
            daemon_->stop();
        }
        running_ = false;
        secret_service_disconnect();
    }

private:
    std::unique_ptr<ChildProcess> daemon_;
    bool running_ = false;
};

#define SKIP_WITHOUT_KEYRING_DAEMON()                                                              \
    for (const char* program : {"dbus-daemon", "gnome-keyring-daemon"}) {                          \
        if (pelu::test::findProgram(program).empty()) {                                            \
            GTEST_SKIP() << program << " is not installed";                                        \
        }                                                                                          \
    }

} // namespace pelu::test
