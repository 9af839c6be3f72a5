#include "core/OrbVisibility.h"

#include "AnalyticsFixture.h"
#include "core/Analytics.h"
#include "core/Defaults.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace pelu;
using core::Defaults;
using core::OrbVisibility;

namespace {

class OrbVisibilityTest : public test::AnalyticsTest {
protected:
    void SetUp() override {
        test::AnalyticsTest::SetUp();
        Defaults::standard().remove("orbVisible");
        configure();
        core::Analytics::start();
    }

    // The "setting_changed" events delivered for the floating orb, as their "on" values.
    std::vector<std::string> floatingChanges() {
        std::vector<std::string> values;
        for (const bridge::Json& event : test::deliveredEvents(collector))
            if (event.value("event", "") == "setting_changed" &&
                event["properties"].value("setting", "") == "floating")
                values.push_back(event["properties"].value("on", ""));
        return values;
    }
};

} // namespace

TEST_F(OrbVisibilityTest, StartsFromTheStoredSettingAndAnythingButFalseReadsAsOn) {
    struct Case {
        const char* stored;
        bool on;
    } cases[] = {{nullptr, true}, {"true", true}, {"false", false}, {"\"no\"", true}, {"0", true}};
    for (const Case& c : cases) {
        if (c.stored)
            Defaults::standard().set("orbVisible", bridge::Json::parse(c.stored));
        else
            Defaults::standard().remove("orbVisible");
        EXPECT_EQ(OrbVisibility().isOn(), c.on) << (c.stored ? c.stored : "unset");
    }
}

TEST_F(OrbVisibilityTest, EverySetStoresCountsAndCallsBackButObserversHearOnlyChanges) {
    OrbVisibility visibility;
    std::vector<bool> calls;
    visibility.onChange = [&](bool on) { calls.push_back(on); };
    QSignalSpy changes(&visibility, &OrbVisibility::isOnChanged);

    visibility.setIsOn(true); // the same value
    visibility.setIsOn(false);
    visibility.setIsOn(false);
    EXPECT_EQ(calls, (std::vector<bool>{true, false, false}));
    EXPECT_EQ(changes.size(), 1);
    EXPECT_EQ(Defaults::standard().boolValue("orbVisible"), false);
    ASSERT_TRUE(test::pumpUntil([&] { return floatingChanges().size() == 3; }));
    EXPECT_EQ(floatingChanges(), (std::vector<std::string>{"true", "false", "false"}));
}
