// What the desktop entry of a session's terminal app says about its windows, read with GIO from
// a temporary data folder.
#include "platform/AppIdentity.h"

#include "support/TempDir.h"

#include <QtGlobal>
#include <gtest/gtest.h>

namespace pelu::platform {
namespace {

TEST(AppIdentity, FromTheDesktopEntryOrTheIdAlone) {
    // Set before GIO first reads where the user's entries are.
    const test::TempDir data;
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(data.str()));
    // GIO only takes an entry whose program is there.
    for (const char* program : {"bin/some-long-terminal-name", "bin/plainterm"}) {
        std::filesystem::permissions(data.write(program, "#!/bin/sh\n"),
                                     std::filesystem::perms::owner_all);
    }
    data.write("applications/dev.pelu.TestTerm.desktop",
               "[Desktop Entry]\nType=Application\nName=Test Term\nName[de]=Testterminal\nExec=" +
                   data.str() +
                   "/bin/some-long-terminal-name --flag %U\nStartupWMClass=TestTermClass\n");
    data.write("applications/plainterm.desktop",
               "[Desktop Entry]\nType=Application\nName=Plain\nExec=" + data.str() +
                   "/bin/plainterm\n");

    struct Case {
        std::string id;
        AppIdentity expected;
    };
    const Case cases[] = {
        {"dev.pelu.TestTerm",
         {"Test Term",
          {"TestTermClass", "some-long-terminal-name", "dev.pelu.TestTerm", "TestTerm"},
          "some-long-termi"}},
        {"plainterm", {"Plain", {"plainterm"}, "plainterm"}},
        // No entry: only the id's own words, and as a program name only a plain word.
        {"no-such-term", {std::nullopt, {"no-such-term"}, "no-such-term"}},
        {"org.example.Missing", {std::nullopt, {"org.example.Missing", "Missing"}, std::nullopt}},
        // Not a desktop-file id at all.
        {"../applications/plainterm", {}},
        {"a b", {}},
        {"", {}},
        {"-x", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(AppIdentity::of(c.id), c.expected);
    }
    qunsetenv("XDG_DATA_HOME");
}

} // namespace
} // namespace pelu::platform
