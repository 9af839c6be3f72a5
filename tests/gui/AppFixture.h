// The fixture of the end-to-end cases: build/default/pelu on a private X server (Xvfb, 1280 x 800,
// no window manager) inside its own D-Bus session, with a temporary home, analytics off. It is
// driven with xdotool and the real hook program, and read back with xwininfo, /proc and its log.
// Every case waits by polling with generous timeouts; how fast the app starts is measured by
// bench/bench_app_startup, not here.
#pragma once

#include "bridge/Json.h"
#include "support/ChildProcess.h"
#include "support/Occurrences.h"
#include "support/Process.h"
#include "support/TempDir.h"
#include "support/XServer.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

#ifndef PELU_APP_BINARY
#define PELU_APP_BINARY ""
#endif
#ifndef PELU_KEYRING_PROBE
#define PELU_KEYRING_PROBE ""
#endif

namespace pelu::test::app {

using namespace std::chrono_literals;
using pelu::bridge::decodeJson;
using pelu::bridge::Json;
using pelu::bridge::member;
using pelu::bridge::stringMember;
using pelu::test::ChildProcess;
using pelu::test::findProgram;
using pelu::test::occurrences;
using pelu::test::ProcessResult;
using pelu::test::TempDir;
using pelu::test::XServer;
namespace fs = std::filesystem;

constexpr int screenWidth = 1280, screenHeight = 800;
// The orb's centre on a free screen: 46 px in from the top-right corner.
constexpr int orbX = screenWidth - 46, orbY = 46;
// A card sits left of the orb, 32 px in from the panel's top-left corner, 360 px wide.
constexpr int cardInset = 32, cardWidth = 360;
// Upper bounds only: the cases go on as soon as what they wait for is there. Under the
// sanitizers on a busy machine the app takes several seconds to start.
constexpr auto patience = 10s;
constexpr auto startPatience = 30s;

// A Claude permission request that is never approved by itself.
inline const std::string claudeAsk =
    R"({"session_id":"s1","hook_event_name":"PermissionRequest","cwd":"/tmp/x",)"
    R"("tool_name":"Bash","tool_input":{"command":"rm -rf /tmp/somewhere"}})";

inline bool waitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds timeout = patience) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return done();
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// A connection to the app's socket, or -1.
inline int connectTo(const fs::path& socketPath) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof(address.sun_path) - 1);
    if (fd >= 0 &&
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

inline bool acceptsConnections(const fs::path& socketPath) {
    const int fd = connectTo(socketPath);
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    return true;
}

inline std::string readWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Running, as opposed to gone or a zombie waiting for its parent.
inline bool alive(pid_t pid) {
    const std::string stat = readWhole("/proc/" + std::to_string(pid) + "/stat");
    const size_t end = stat.rfind(')');
    return end != std::string::npos && end + 2 < stat.size() && stat[end + 2] != 'Z' &&
           stat[end + 2] != 'X';
}

inline std::vector<pid_t> allPids() {
    std::vector<pid_t> pids;
    DIR* proc = ::opendir("/proc");
    if (!proc) {
        return pids;
    }
    while (const dirent* entry = ::readdir(proc)) {
        const std::string name = entry->d_name;
        if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos) {
            pids.push_back(std::stoi(name));
        }
    }
    ::closedir(proc);
    return pids;
}

// The live processes started with HOME=`home`, optionally only those named `command`.
inline std::vector<pid_t> processesWithHome(const std::string& home,
                                            const std::string& command = {}) {
    std::vector<pid_t> found;
    const std::string wanted = "HOME=" + home;
    for (pid_t pid : allPids()) {
        if (pid == ::getpid() || !alive(pid)) {
            continue;
        }
        const std::string proc = "/proc/" + std::to_string(pid);
        if (!command.empty() && readWhole(proc + "/comm") != command + "\n") {
            continue;
        }
        const std::string environ = readWhole(proc + "/environ");
        for (size_t start = 0; start < environ.size();) {
            const size_t end = std::min(environ.find('\0', start), environ.size());
            if (environ.compare(start, end - start, wanted) == 0) {
                found.push_back(pid);
                break;
            }
            start = end + 1;
        }
    }
    return found;
}

// The processes holding the listening Unix socket bound to `path`.
// The listening sockets bound at `path` that the kernel still has, as "socket:[inode]": one
// stays until the last thread of the last process holding it has ended.
inline std::vector<std::string> listeningSocketsAt(const fs::path& path) {
    // Num RefCount Protocol Flags Type St Inode Path; a listener has __SO_ACCEPTCON (0x10000).
    std::vector<std::string> inodes;
    std::istringstream table(readWhole("/proc/net/unix"));
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string num, refs, protocol, flags, type, state, inode, bound;
        if (fields >> num >> refs >> protocol >> flags >> type >> state >> inode >> bound &&
            bound == path.string() && (std::stoul(flags, nullptr, 16) & 0x10000) != 0) {
            inodes.push_back("socket:[" + inode + "]");
        }
    }
    return inodes;
}

// The processes whose descriptors hold a listening socket bound at `path`. A process being
// killed lists none as soon as its main thread has gone, while its other threads may still hold
// the socket for a moment (listeningSocketsAt tells).
inline std::vector<pid_t> listenersOn(const fs::path& path) {
    const std::vector<std::string> inodes = listeningSocketsAt(path);
    std::vector<pid_t> holders;
    for (pid_t pid : allPids()) {
        std::error_code ec;
        const fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
        for (fs::directory_iterator it(fds, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code linkError;
            const std::string target = fs::read_symlink(it->path(), linkError).string();
            if (!linkError && std::find(inodes.begin(), inodes.end(), target) != inodes.end()) {
                holders.push_back(pid);
                break;
            }
        }
    }
    return holders;
}

inline unsigned permissionBits(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

struct ShownWindow {
    std::string id;
    int x = 0, y = 0, width = 0, height = 0;

    bool contains(int px, int py) const {
        return px >= x && px < x + width && py >= y && py < y + height;
    }
};

// How the keyring holds the key before the app starts.
struct KeyringStart {
    bool storedBare = false; // as `secret-tool store` does: service and account only
    bool locked = false;     // the keyring locked again afterwards
};

class AppTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::string(PELU_APP_BINARY).empty()) {
            GTEST_SKIP() << "the app is not part of this build";
        }
        for (const char* tool : {"Xvfb", "xdotool", "xwininfo", "dbus-run-session"}) {
            if (findProgram(tool).empty()) {
                GTEST_SKIP() << tool << " is not installed";
            }
        }
        home = root.mkdir("home").string();
        config = root.mkdir("config");
        const fs::path runtime = root.mkdir("runtime");
        fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
        env = {{"HOME", home},
               {"XDG_CONFIG_HOME", config.string()},
               {"XDG_RUNTIME_DIR", runtime.string()},
               {"PELU_ANALYTICS_TOKEN", ""},
               {"QT_QPA_PLATFORM", "xcb"}};
        socketPath = fs::path(home) / ".pelu" / "pelu.sock";

        server = std::make_unique<XServer>(std::to_string(screenWidth) + "x" +
                                           std::to_string(screenHeight) + "x24");
        ASSERT_TRUE(server->running()) << "Xvfb did not say which display it serves";
        env["DISPLAY"] = server->display();
    }

    void TearDown() override {
        // The app first (it may have relaunched itself out of our children), then whatever
        // else carries our home: the D-Bus session and any hook program still waiting.
        if (!home.empty()) {
            stopAll(processesWithHome(home, "pelu"));
            stopAll(processesWithHome(home));
        }
        hooks.clear();
        app.reset();
        compositingManager.reset();
        server.reset();
    }

    static void stopAll(const std::vector<pid_t>& pids) {
        for (int signal : {SIGTERM, SIGKILL}) {
            for (pid_t pid : pids) {
                if (alive(pid)) {
                    ::kill(pid, signal);
                }
            }
            const bool gone =
                waitUntil([&] { return std::none_of(pids.begin(), pids.end(), alive); }, 3s);
            if (gone) {
                return;
            }
        }
    }

    void writeDefaults(const std::string& json) const {
        root.write("config/pelu/defaults.json", json);
    }

    // Starts the app in its own D-Bus session (through `launcher` when set); its standard output
    // and error, and the launcher's, are collected.
    // With `openFileSoftLimit` set, the app starts with that soft limit on descriptors, as a
    // desktop session usually gives it.
    void launch() {
        const std::string limit =
            openFileSoftLimit ? "ulimit -Sn " + std::to_string(*openFileSoftLimit) + " && " : "";
        std::vector<std::string> args{"-c", limit + R"(exec dbus-run-session -- "$@" 2>&1)", "sh"};
        if (!launcher.empty()) {
            args.push_back(launcher);
        }
        args.push_back(PELU_APP_BINARY);
        app = std::make_unique<ChildProcess>("sh", args, env);
        ASSERT_TRUE(app->started());
    }

    void launchAndWaitForServer() {
        ASSERT_NO_FATAL_FAILURE(launch());
        ASSERT_TRUE(waitUntil([&] { return acceptsConnections(socketPath); }, startPatience))
            << "the hook socket never accepted a connection\n"
            << appLog();
    }

    // Whether the programs of a keyring in the app's D-Bus session are there.
    static std::string missingKeyringProgram() {
        for (const char* program : {"gnome-keyring-daemon", "dbus-send"}) {
            if (findProgram(program).empty())
                return program;
        }
        return std::string(PELU_KEYRING_PROBE).empty() ? "pelu-keyring-probe" : "";
    }

    // The app starts behind a keyring with only its secrets part on its session bus, holding
    // `key` when one is given. Once the keyring owns its name there the launcher says
    // "keyring on " and the bus's address. The bus starts the desktop's unlock prompter
    // (gcr-prompter) on the test's X server when the locked keyring is asked for a secret; its
    // password is `keyringPassword`.
    void startBehindAKeyring(const std::string& key = {}, KeyringStart how = {}) {
        std::string script = R"(#!/bin/sh
printf '%s' 'test keyring password' |
    gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
tries=0
until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
        grep -q 'boolean true'; do
    tries=$((tries + 1))
    [ "$tries" -gt 200 ] && { echo "no keyring came up"; exit 1; }
    sleep 0.05
done
)";
        if (!key.empty())
            script += "'" PELU_KEYRING_PROBE "' " +
                      std::string(how.storedBare ? "--store-bare" : "--store") + " '" + key +
                      "' || exit 1\n";
        if (how.locked)
            script += "'" PELU_KEYRING_PROBE "' --lock || exit 1\n";
        script += "echo \"keyring on $DBUS_SESSION_BUS_ADDRESS\"\nexec \"$@\"\n";
        const fs::path file = root.write("with-keyring", script);
        fs::permissions(file, fs::perms::owner_all, fs::perm_options::replace);
        launcher = file.string();
    }

    static constexpr const char* keyringPassword = "test keyring password";

    // The keyring's unlock prompt on the screen: its window id, or empty.
    std::string unlockPrompt() {
        const ProcessResult found =
            x11Tool("xdotool", {"search", "--onlyvisible", "--class", "gcr-prompter"});
        return found.out.substr(0, found.out.find('\n'));
    }

    const std::string& appLog() { return app->output(); }

    bool waitForLog(const std::string& text, std::chrono::milliseconds timeout = patience) {
        return app->waitForOutput(
            [&](const std::string& s) { return s.find(text) != std::string::npos; }, timeout);
    }

    std::vector<pid_t> appPids() const { return processesWithHome(home, "pelu"); }

    ProcessResult x11Tool(const std::string& tool, const std::vector<std::string>& args) {
        return server->runClient(tool, args);
    }

    // The windows on the screen: mapped, and bigger than Qt's 1 x 1 helper windows.
    std::vector<ShownWindow> viewableWindows() {
        std::vector<ShownWindow> windows;
        const ProcessResult tree = x11Tool("xwininfo", {"-root", "-tree"});
        const std::regex row(
            R"(^\s+(0x[0-9a-f]+) .*\s(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)\s*$)");
        std::istringstream lines(tree.out);
        std::string line;
        while (std::getline(lines, line)) {
            std::smatch match;
            if (!std::regex_match(line, match, row)) {
                continue;
            }
            ShownWindow window{match[1], std::stoi(match[4]), std::stoi(match[5]),
                               std::stoi(match[2]), std::stoi(match[3])};
            if (window.width <= 3 || window.height <= 3) {
                continue;
            }
            const ProcessResult info = x11Tool("xwininfo", {"-id", window.id});
            if (info.out.find("Map State: IsViewable") != std::string::npos) {
                windows.push_back(window);
            }
        }
        return windows;
    }

    std::optional<ShownWindow> findWindow(const std::function<bool(const ShownWindow&)>& wanted) {
        for (const ShownWindow& window : viewableWindows()) {
            if (wanted(window)) {
                return window;
            }
        }
        return std::nullopt;
    }

    std::optional<ShownWindow>
    waitForWindow(const std::function<bool(const ShownWindow&)>& wanted) {
        std::optional<ShownWindow> found;
        waitUntil([&] { return (found = findWindow(wanted)).has_value(); });
        return found;
    }

    static bool isOrbPanel(const ShownWindow& window) { return window.contains(orbX, orbY); }
    static std::function<bool(const ShownWindow&)> sized(int width, int height) {
        return [=](const ShownWindow& w) { return w.width == width && w.height == height; };
    }

    // Opens the settings from the right-click menu of the orb (centred at `x`, `y`) and waits
    // until the window has the focus: the first control ("Pelu" of the character picker) then
    // has it.
    ShownWindow openSettingsFromTheOrb(const ShownWindow& panel, int x = orbX, int y = orbY) {
        EXPECT_EQ(
            x11Tool("xdotool", {"mousemove", std::to_string(x), std::to_string(y), "click", "3"})
                .exitCode,
            0);
        EXPECT_TRUE(waitForWindow([&](const ShownWindow& w) { return w.id != panel.id; }))
            << "no menu opened";
        // "Settings…" is the menu's first entry.
        EXPECT_EQ(x11Tool("xdotool", {"key", "Down", "Return"}).exitCode, 0);
        const std::optional<ShownWindow> settings =
            waitForWindow([](const ShownWindow& w) { return w.width == 380 && w.height > 500; });
        EXPECT_TRUE(settings) << "no settings window 380 wide\n" << appLog();
        if (!settings)
            return {};
        const std::string id = std::to_string(std::stoul(settings->id, nullptr, 16));
        EXPECT_TRUE(waitUntil([&] {
            return x11Tool("xdotool", {"getwindowfocus"}).out == id + "\n";
        })) << "the settings window did not take the focus";
        return *settings;
    }

    // An onboarded app with its settings window open and focused.
    void launchWithSettingsOpen() {
        writeDefaults(R"({"onboarded": true})");
        ASSERT_NO_FATAL_FAILURE(launchAndWaitForServer());
        const std::optional<ShownWindow> panel = waitForWindow(isOrbPanel);
        ASSERT_TRUE(panel) << "no orb panel";
        ASSERT_FALSE(openSettingsFromTheOrb(*panel).id.empty());
    }

    // Tab pressed `count` times, then `key`.
    ProcessResult tabThenPress(int count, const std::string& key) {
        std::vector<std::string> keys{"key"};
        keys.insert(keys.end(), static_cast<size_t>(count), "Tab");
        keys.push_back(key);
        return x11Tool("xdotool", keys);
    }

    std::optional<Json> storedDefaults() {
        return decodeJson(readWhole(config / "pelu" / "defaults.json"));
    }

    // xcompmgr on the test's X server, as a desktop would run one; the panel looks for a
    // compositing manager once, when it is first shown, so this comes before the app.
    void startCompositingManager() {
        compositingManager = std::make_unique<ChildProcess>(
            "xcompmgr", std::vector<std::string>{"-n"},
            std::map<std::string, std::string>{{"DISPLAY", server->display()}},
            ChildProcess::Errors::discarded);
        ASSERT_TRUE(compositingManager->started());
        ASSERT_TRUE(waitForSelectionOwner("_NET_WM_CM_S0"))
            << "xcompmgr did not take the compositing selection";
    }

    // Whether a client of the test's X server comes to own the selection `name`.
    bool waitForSelectionOwner(const char* name) {
        Display* dpy = XOpenDisplay(server->display().c_str());
        if (!dpy)
            return false;
        const Atom selection = XInternAtom(dpy, name, False);
        const bool owned = waitUntil([&] { return XGetSelectionOwner(dpy, selection) != 0; });
        XCloseDisplay(dpy);
        return owned;
    }

    // An onboarded app beside xcompmgr, its orb panel on the screen.
    void launchOnboardedWithCompositing() {
        writeDefaults(R"({"onboarded": true})");
        ASSERT_NO_FATAL_FAILURE(startCompositingManager());
        ASSERT_NO_FATAL_FAILURE(launchAndWaitForServer());
        ASSERT_TRUE(waitForWindow(isOrbPanel)) << "no orb panel";
    }

    // The screen's pixels in one column, from the top, as 0xRRGGBB.
    std::vector<unsigned long> screenColumn(int x) {
        std::vector<unsigned long> pixels;
        Display* dpy = XOpenDisplay(server->display().c_str());
        if (!dpy) {
            return pixels;
        }
        if (XImage* image =
                XGetImage(dpy, DefaultRootWindow(dpy), x, 0, 1, screenHeight, AllPlanes, ZPixmap)) {
            for (int y = 0; y < screenHeight; ++y) {
                pixels.push_back(XGetPixel(image, 0, y) & 0xffffff);
            }
            XDestroyImage(image);
        }
        XCloseDisplay(dpy);
        return pixels;
    }

    // The screen's pixels inside `window`, row by row, as 0xRRGGBB.
    std::vector<unsigned long> screenPixels(const ShownWindow& window) {
        std::vector<unsigned long> pixels;
        Display* dpy = XOpenDisplay(server->display().c_str());
        if (!dpy || window.width <= 0 || window.height <= 0) {
            if (dpy)
                XCloseDisplay(dpy);
            return pixels;
        }
        if (XImage* image = XGetImage(dpy, DefaultRootWindow(dpy), window.x, window.y,
                                      static_cast<unsigned>(window.width),
                                      static_cast<unsigned>(window.height), AllPlanes, ZPixmap)) {
            for (int y = 0; y < window.height; ++y) {
                for (int x = 0; x < window.width; ++x)
                    pixels.push_back(XGetPixel(image, x, y) & 0xffffff);
            }
            XDestroyImage(image);
        }
        XCloseDisplay(dpy);
        return pixels;
    }

    // Checks that the open menu `menu` has the dark look: mostly a dark background, white
    // text on it, and, once Down has chosen its first item, that item on the accent with dark
    // text. The first item stays chosen.
    void expectDarkMenu(const ShownWindow& menu) {
        const auto share = [&](const std::vector<unsigned long>& pixels, auto&& wanted) {
            const auto n = std::count_if(pixels.begin(), pixels.end(), wanted);
            return pixels.empty() ? 0.0 : static_cast<double>(n) / static_cast<double>(pixels.size());
        };
        const auto channels = [](unsigned long rgb) {
            return std::array<int, 3>{int(rgb >> 16 & 0xff), int(rgb >> 8 & 0xff), int(rgb & 0xff)};
        };
        const auto dark = [&](unsigned long rgb) {
            const auto [r, g, b] = channels(rgb);
            return std::max({r, g, b}) < 70;
        };
        const auto white = [&](unsigned long rgb) {
            const auto [r, g, b] = channels(rgb);
            return std::min({r, g, b}) >= 200;
        };
        // The accent: a light cyan.
        const auto accent = [&](unsigned long rgb) {
            const auto [r, g, b] = channels(rgb);
            return b >= 220 && g >= 180 && r <= 150;
        };
        std::vector<unsigned long> pixels;
        EXPECT_TRUE(waitUntil([&] {
            pixels = screenPixels(menu);
            return share(pixels, dark) >= 0.6 && share(pixels, white) >= 0.005;
        })) << "the menu is not dark with white text: " << share(pixels, dark) * 100
            << "% dark, " << share(pixels, white) * 100 << "% white";
        EXPECT_EQ(share(pixels, accent), 0.0) << "an item is chosen before the keyboard chose one";

        EXPECT_EQ(x11Tool("xdotool", {"key", "Down"}).exitCode, 0);
        // A row of the accent at least 20 px high across most of the menu.
        const double row = 20.0 * (menu.width - 20) / (menu.width * menu.height);
        EXPECT_TRUE(waitUntil([&] {
            pixels = screenPixels(menu);
            return share(pixels, accent) >= row;
        })) << "the chosen item is not on the accent: " << share(pixels, accent) * 100 << "%";
        // Its text is dark on the accent: inside the row, clear of its rounded ends, some pixels
        // are dark.
        const auto first = std::find_if(pixels.begin(), pixels.end(), accent);
        const int top = static_cast<int>(first - pixels.begin()) / menu.width;
        if (first != pixels.end() && top + 18 <= menu.height) {
            std::vector<unsigned long> band;
            for (int y = top; y < top + 18; ++y) {
                for (int x = 12; x < menu.width - 12; ++x)
                    band.push_back(pixels[static_cast<size_t>(y * menu.width + x)]);
            }
            EXPECT_GT(share(band, [&](unsigned long rgb) {
                          const auto [r, g, b] = channels(rgb);
                          return std::max({r, g, b}) < 90;
                      }),
                      0.01)
                << "no dark text on the chosen item";
        }
    }

    struct Band {
        int top = 0, height = 0;
    };

    // The first bright, blue-violet band in column `x`: the fill of a card's highlighted row,
    // which nothing else near the orb is painted with.
    std::optional<Band> highlightedBandIn(int x) {
        const std::vector<unsigned long> column = screenColumn(x);
        const auto bright = [](unsigned long rgb) {
            const unsigned long r = rgb >> 16 & 0xff, g = rgb >> 8 & 0xff, b = rgb & 0xff;
            return b >= 200 && r + g + b >= 450;
        };
        const auto first = std::find_if(column.begin(), column.end(), bright);
        if (first == column.end()) {
            return std::nullopt;
        }
        const auto last = std::find_if_not(first, column.end(), bright);
        const Band band{static_cast<int>(first - column.begin()), static_cast<int>(last - first)};
        // A row, not a stray pixel of some edge.
        return band.height >= 16 ? std::optional<Band>(band) : std::nullopt;
    }

    // The middle of the highlighted row in column `x`.
    std::optional<int> highlightedRowIn(int x) {
        const std::optional<Band> band = highlightedBandIn(x);
        return band ? std::optional<int>(band->top + band->height / 2) : std::nullopt;
    }

    // Runs the installed hook program as Claude does for an ordinary event and waits for it.
    void sendEvent(const std::string& payload) {
        const fs::path event = root.write("event", payload);
        ChildProcess hook("sh",
                          {"-c", R"(exec "$0" claude event < "$1")",
                           (fs::path(home) / ".pelu/bin/pelu-hook").string(), event.string()},
                          {{"HOME", home}});
        ASSERT_TRUE(hook.started());
        // The hook prints nothing for an event; its output closes when it exits.
        hook.waitForOutput([](const std::string&) { return false; }, patience);
    }

    // The installed hook program, run as Claude runs it for a permission request; its output
    // ends with "exit N" once it has finished.
    ChildProcess& askThroughHook(const std::string& payload = claudeAsk) {
        const fs::path request = root.write("request-" + std::to_string(hooks.size()), payload);
        hooks.push_back(std::make_unique<ChildProcess>(
            "sh",
            std::vector<std::string>{"-c", R"("$0" claude permission < "$1"; echo; echo "exit $?")",
                                     (fs::path(home) / ".pelu/bin/pelu-hook").string(),
                                     request.string()},
            std::map<std::string, std::string>{{"HOME", home}}));
        return *hooks.back();
    }

    // Sends a permission request, waits until the app holds it, presses `key` and returns
    // what the hook printed.
    std::string answerWithKey(const std::string& key) {
        return answerWith([&] {
            EXPECT_EQ(x11Tool("xdotool", {"key", "ctrl+alt+super+" + key}).exitCode, 0);
        });
    }

    // The same with the press made by `press`.
    std::string answerWith(const std::function<void()>& press) {
        const size_t asksBefore = asksLogged();
        ChildProcess& hook = askThroughHook();
        EXPECT_TRUE(hook.started());
        EXPECT_TRUE(waitForAskAfter(asksBefore)) << "the app never logged the ask\n" << appLog();
        // A key press is refused while the ask has been at the front for less than 0.7 s.
        std::this_thread::sleep_for(1s);
        EXPECT_EQ(hook.output(), "") << "the hook answered before any key was pressed";
        press();
        EXPECT_TRUE(hook.waitForOutput(
            [](const std::string& s) { return s.find("exit ") != std::string::npos; }, patience))
            << "the hook is still waiting after the key\n"
            << appLog();
        return hook.output();
    }

    // How many permission requests the app has logged as held so far.
    size_t asksLogged() { return occurrences(appLog(), askLogLine); }

    // Waits until the app has logged more held requests than `before`.
    bool waitForAskAfter(size_t before) {
        return app->waitForOutput(
            [&](const std::string& s) { return occurrences(s, askLogLine) > before; }, patience);
    }

    static constexpr const char* askLogLine = "dev.pelu.Pelu.asks: ask ";

    // The decision's behaviour in what the hook printed: "{json}\nexit 0\n".
    static std::string behaviourIn(const std::string& hookOutput) {
        const size_t newline = hookOutput.find('\n');
        const std::optional<Json> decision = decodeJson(hookOutput.substr(0, newline));
        if (!decision) {
            return "(not JSON)";
        }
        const Json* specific = member(*decision, "hookSpecificOutput");
        const Json* inner = specific ? member(*specific, "decision") : nullptr;
        const std::string* behaviour = inner ? stringMember(*inner, "behavior") : nullptr;
        return behaviour ? *behaviour : "(none)";
    }

    TempDir root;
    std::string home;
    fs::path config, socketPath;
    std::map<std::string, std::string> env;
    std::optional<int> openFileSoftLimit;
    // A program that starts the app (its last argument) inside the app's D-Bus session, to put
    // something on that bus first; empty for none.
    std::string launcher;
    // Declared in starting order: they are stopped in the reverse one.
    std::unique_ptr<XServer> server;
    std::unique_ptr<ChildProcess> compositingManager;
    std::unique_ptr<ChildProcess> app;
    std::vector<std::unique_ptr<ChildProcess>> hooks;
};

} // namespace pelu::test::app
