// A spoken question answered by the cloud brain from end to end: the key from a real keyring,
// the fake Messages server asking for an app, the app started from a desktop entry of the
// test's own, and the answer spoken.
#include "CloudBrainFixture.h"
#include "support/KeychainNow.h"
#include "support/KeyringDaemon.h"
#include "support/TempDir.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

using namespace pelu;
using namespace pelu::core;
using bridge::Json;
using test::pumpUntil;
namespace fs = std::filesystem;

TEST(PeluCloudQuestion, OpenTheBrowserCallsTheAppToolAndSaysTheAnswer) {
    SKIP_WITHOUT_KEYRING_DAEMON();
    ASSERT_EQ(test::TestSessionBus::get().problem(), "");
    test::TempDir root;
    test::KeyringDaemon keyring(root.path() / "keyring");
    ASSERT_TRUE(keyring.running());
    ASSERT_FALSE(test::saveAPIKeyNow("sk-ant-from-the-keyring").failed);

    // A browser whose program notes that it ran.
    const fs::path record = root.path() / "browser.ran";
    const fs::path program =
        root.write("bin/web-browser", "#!/bin/sh\ntouch '" + record.string() + "'\n");
    fs::permissions(program, fs::perms::owner_all);
    root.write("data/applications/firefox.desktop",
               "[Desktop Entry]\nType=Application\nName=Firefox\nExec=" + program.string() +
                   " %u\n");
    test::ScopedEnv dataHome("XDG_DATA_HOME", (root.path() / "data").c_str());
    test::ScopedEnv dataDirs("XDG_DATA_DIRS", (root.path() / "no-system-data").c_str());

    test::HttpCollector claude;
    test::ScopedEnv endpoint(cloudEndpointKey, (claude.url() + "/v1/messages").c_str());
    claude.replyWith({{.body = test::toolReply({{"toolu_1", "open_app", {{"name", "Firefox"}}}})},
                      {.body = test::textReply("Firefox is open.")}});

    test::PeluFixture fixture; // the model reads the key from the keyring
    fixture.model->setMemory({});
    fixture.model->setBrainMode(core::BrainMode::claude);
    fixture.model->think("open the browser");
    // The key comes from the keyring through the event loop, and the question goes on from there.
    ASSERT_TRUE(pumpUntil([&] { return fixture.model->thinking(); }, std::chrono::seconds(30)));
    ASSERT_TRUE(pumpUntil([&] { return !fixture.model->thinking(); }, std::chrono::seconds(30)));

    EXPECT_TRUE(pumpUntil([&] { return fs::exists(record); })) << "the browser was started";
    EXPECT_EQ(fixture.spoken(), std::vector<std::string>{"Firefox is open."});
    EXPECT_EQ(fixture.announced(), "Firefox is open.");
    ASSERT_EQ(claude.requests().size(), 2u);
    for (const test::HttpCollector::Request& request : claude.requests()) {
        EXPECT_EQ(request.headers.at("x-api-key"), "sk-ant-from-the-keyring");
    }
    const Json results = Json::parse(claude.requests()[1].body)["messages"].back();
    EXPECT_EQ(results["content"][0]["content"], "Opened Firefox.");
    EXPECT_FALSE(results["content"][0].contains("is_error"));

    ASSERT_FALSE(test::saveAPIKeyNow("").failed);
    fs::remove(Defaults::standardFile());
    Defaults::standard().reload();
}
