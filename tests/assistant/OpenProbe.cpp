// pelu-open-probe: opens an address ("url TEXT") or an app or site by name ("app NAME") as the
// app does, inside a GUI application on $DISPLAY, and prints the answer: "failed TEXT" or
// "done TEXT". Addresses go to the desktop's opener, which only a GUI application reaches.
#include "assistant/DesktopActions.h"

#include <QGuiApplication>
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: pelu-open-probe url|app TEXT\n");
        return 2;
    }
    namespace actions = pelu::assistant::DesktopActions;
    const std::string action = argv[1];
    const pelu::assistant::ActionResult result =
        action == "url" ? actions::openURL(argv[2]) : actions::openApp(argv[2]);
    std::printf("%s %s\n", result.failed ? "failed" : "done", result.text.c_str());
    return 0;
}
