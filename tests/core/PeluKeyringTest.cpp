// The model asks the user's keyring for the cloud brain's key when it is made: a real
// gnome-keyring-daemon on a session bus of the test's own.
#include "assistant/Keychain.h"
#include "core/Defaults.h"
#include "core/Pelu.h"
#include "support/KeyringDaemon.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace pelu;
using test::KeyringDaemon;
using test::TempDir;
using test::TestSessionBus;

TEST(PeluKeyring, AKeyInTheKeyringWhenTheModelIsMadeReadiesTheCloudBrain) {
    SKIP_WITHOUT_KEYRING_DAEMON();
    ASSERT_EQ(TestSessionBus::get().problem(), "");
    core::Defaults::standard().set("brainMode", std::string("claude"));
    TempDir folder;
    KeyringDaemon keyring(folder.path());
    ASSERT_TRUE(keyring.running());

    EXPECT_FALSE(core::Pelu().hasAPIKey()) << "an empty keyring";
    ASSERT_FALSE(assistant::Keychain::saveAPIKey("sk-ant-1").failed);
    const core::Pelu model;
    EXPECT_TRUE(model.hasAPIKey());
    EXPECT_TRUE(model.brainReady());
    std::filesystem::remove(core::Defaults::standardFile());
    core::Defaults::standard().reload();
}
