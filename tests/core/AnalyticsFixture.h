#pragma once

// Shared by the analytics suites: a local collector, quick pacing, and a facade reset to a
// known state before every test.
#include "bridge/Json.h"
#include "core/Analytics.h"
#include "core/Defaults.h"
#include "support/EventLoop.h"
#include "support/HttpCollector.h"
#include "support/LogLines.h"
#include "support/TempDir.h"

#include <QtGlobal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace pelu::test {

// Pauses short enough for tests; nothing waits for long.
inline core::AnalyticsClient::Options quickPacing() {
    core::AnalyticsClient::Options options;
    options.flushInterval = std::chrono::milliseconds(1);
    options.retryDelay = std::chrono::milliseconds(5);
    options.maxRetryDelay = std::chrono::milliseconds(40);
    options.requestTimeout = std::chrono::milliseconds(5000);
    return options;
}

// The events in the batches the collector accepted, in arrival order.
inline std::vector<bridge::Json> deliveredEvents(const HttpCollector& collector) {
    std::vector<bridge::Json> events;
    for (const HttpCollector::Request& request : collector.requests()) {
        if (request.status < 200 || request.status >= 300) {
            continue;
        }
        const auto body = bridge::decodeJson(request.body);
        if (!body || !body->contains("batch")) {
            ADD_FAILURE() << "not a batch: " << request.body;
            continue;
        }
        for (const bridge::Json& event : (*body)["batch"]) {
            events.push_back(event);
        }
    }
    return events;
}

inline std::vector<std::string> deliveredNames(const HttpCollector& collector) {
    std::vector<std::string> names;
    for (const bridge::Json& event : deliveredEvents(collector)) {
        names.push_back(event.value("event", ""));
    }
    return names;
}

// Log lines of the analytics category, collected while a capture is alive.
class AnalyticsLog : public LogLines {
public:
    AnalyticsLog() : LogLines("dev.pelu.Pelu.analytics") {}
};

// Every test starts with analytics unconfigured and not started, sharing at its default, no
// versions recorded, and a collector of its own on 127.0.0.1.
class AnalyticsTest : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv(core::Analytics::projectTokenKey);
        unsetenv(core::Analytics::hostKey);
        for (const char* key : {"shareUsage", "lastVersion", "onboarded"}) {
            core::Defaults::standard().remove(key);
        }
        reset();
    }
    void TearDown() override {
        core::Analytics::resetForTesting({});
        unsetenv(core::Analytics::projectTokenKey);
        unsetenv(core::Analytics::hostKey);
    }

    void reset(core::AnalyticsClient::Options pacing = quickPacing()) {
        core::Analytics::resetForTesting(
            {resources.path(), crashFile(), /*installCrashHandler=*/false, std::move(pacing)});
    }

    // Token and host in the configuration file, the host being the local collector. Not in the
    // environment: changing it while a thread of the model's starts up (and reads it) can crash.
    void configure() {
        resources.write(core::Analytics::configFileName,
                        bridge::Json{{core::Analytics::projectTokenKey, "phc_test_token"},
                             {core::Analytics::hostKey, collector.url()}}
                            .dump());
    }

    std::filesystem::path crashFile() const { return resources.path() / "crash-report"; }

    // Waits until the collector has accepted an event of this name.
    bool waitForDelivery(const std::string& name) {
        return pumpUntil([&] {
            for (const std::string& delivered : deliveredNames(collector)) {
                if (delivered == name) {
                    return true;
                }
            }
            return false;
        });
    }

    TempDir resources;
    HttpCollector collector;
};

} // namespace pelu::test
