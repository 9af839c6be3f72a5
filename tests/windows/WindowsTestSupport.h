#pragma once

// The settings' views against the real model: analytics delivered to a local collector, a
// fresh home folder and fresh user defaults for every test.
#include "core/AnalyticsFixture.h"
#include "core/PeluTestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace pelu::test {

class ViewTest : public AnalyticsTest, public PeluFixture {
protected:
    void SetUp() override {
        AnalyticsTest::SetUp();
        configure();
        core::Analytics::start();
        std::filesystem::remove_all(home());
        std::filesystem::create_directories(home());
    }

    static std::filesystem::path home() { return std::getenv("HOME"); }

    // The properties of the delivered events named `name`, once `count` of them arrived (after
    // a short while when fewer came: a count of 0 checks that none did).
    std::vector<bridge::Json> events(const std::string& name, size_t count) {
        std::vector<bridge::Json> found;
        pumpUntil(
            [&] {
                found.clear();
                for (const bridge::Json& event : deliveredEvents(collector)) {
                    if (event["event"] == name)
                        found.push_back(event["properties"]);
                }
                return found.size() >= count && count > 0;
            },
            std::chrono::milliseconds(count ? 10'000 : 300));
        return found;
    }
};

} // namespace pelu::test
