#include "core/AnalyticsClient.h"

#include "AnalyticsFixture.h"
#include "bridge/SupportFolder.h"

#include <QDateTime>
#include <QUuid>
#include <algorithm>
#include <fstream>
#include <sstream>

using namespace pelu;
using namespace pelu::core;
using bridge::Json;
using test::deliveredEvents;
using test::deliveredNames;
using test::pumpUntil;

namespace {

class AnalyticsClientTest : public ::testing::Test {
protected:
    std::unique_ptr<AnalyticsClient> makeClient(AnalyticsClient::Options options) {
        if (options.distinctIDFile.empty()) {
            options.distinctIDFile = dir.path() / "analytics-id";
        }
        return std::make_unique<AnalyticsClient>(
            AnalyticsClient::Configuration{"phc_token", collector.url(), "pelu-test", false},
            std::move(options));
    }

    test::TempDir dir;
    test::HttpCollector collector;
};

std::string fileText(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

TEST(AnalyticsEndpoint, HttpsAnywhereAndPlainHttpOnlyToThisMachine) {
    const std::vector<std::pair<std::string, std::string>> accepted = {
        {"https://collector.example.com", "https://collector.example.com/batch/"},
        {"https://collector.example.com/", "https://collector.example.com/batch/"},
        {"https://example.com/ingest//", "https://example.com/ingest/batch/"},
        {"HTTPS://collector.example.com:8443", "https://collector.example.com:8443/batch/"},
        {"http://127.0.0.1:8000", "http://127.0.0.1:8000/batch/"},
        {"http://127.1.2.3", "http://127.1.2.3/batch/"},
        {"http://localhost:9", "http://localhost:9/batch/"},
        {"http://[::1]:9", "http://[::1]:9/batch/"},
    };
    for (const auto& [host, endpoint] : accepted) {
        const auto url = AnalyticsClient::batchEndpoint(host);
        ASSERT_TRUE(url) << host;
        EXPECT_EQ(url->toString().toStdString(), endpoint) << host;
    }
    for (const char* host :
         {"", "collector.example.com", "http://collector.example.com", "http://10.0.0.1",
          "http://localhost.example.com", "ftp://127.0.0.1", "https://", "https://example.com/?a=b",
          "https://example.com/#x", "file:///tmp/x", "https://exa mple.com"}) {
        EXPECT_EQ(AnalyticsClient::batchEndpoint(host), std::nullopt) << host;
    }
}

TEST_F(AnalyticsClientTest, BatchCarriesTokenIdTimestampAndProperties) {
    AnalyticsClient::Options options = test::quickPacing();
    options.batchSize = 2;
    auto client = makeClient(options);
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    client->capture("first", Json{{"kind", "plan"}});
    client->capture("second", Json{{"latency", 1.5}, {"error", false}, {"tokens", 12}});
    ASSERT_TRUE(pumpUntil([&] { return client->pendingCount() == 0; }));

    ASSERT_EQ(collector.requests().size(), 1u) << "two events, one batch";
    const auto& request = collector.requests()[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/batch/");
    EXPECT_EQ(request.headers.at("content-type"), "application/json");
    const auto body = bridge::decodeJson(request.body);
    ASSERT_TRUE(body);
    EXPECT_EQ((*body)["api_key"], "phc_token");
    ASSERT_EQ((*body)["batch"].size(), 2u);

    const std::string id = client->distinctID();
    EXPECT_FALSE(QUuid::fromString(QString::fromStdString(id)).isNull()) << id;
    for (const Json& event : (*body)["batch"]) {
        EXPECT_EQ(event["distinct_id"], id);
        EXPECT_EQ(event["properties"]["$process_person_profile"], false);
        const QDateTime at = QDateTime::fromString(
            QString::fromStdString(event["timestamp"].get<std::string>()), Qt::ISODateWithMs);
        EXPECT_TRUE(at.isValid() && at.timeSpec() == Qt::UTC) << event["timestamp"];
        EXPECT_GE(at, before);
        EXPECT_LE(at, QDateTime::currentDateTimeUtc());
    }
    EXPECT_EQ((*body)["batch"][0]["event"], "first");
    EXPECT_EQ((*body)["batch"][0]["properties"]["kind"], "plan");
    const Json& typed = (*body)["batch"][1]["properties"];
    EXPECT_TRUE(typed["latency"].is_number_float());
    EXPECT_TRUE(typed["error"].is_boolean());
    EXPECT_TRUE(typed["tokens"].is_number_integer());

    // The identifier is kept privately and is the same for the next run.
    const auto idFile = dir.path() / "analytics-id";
    EXPECT_EQ(std::filesystem::status(idFile).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(fileText(idFile), id + "\n");
    EXPECT_EQ(makeClient(options)->distinctID(), id);
}

TEST_F(AnalyticsClientTest, DamagedIdFileIsReplacedByANewId) {
    std::filesystem::path idFile = dir.write("analytics-id", "not-a-uuid\n");
    AnalyticsClient::Options options = test::quickPacing();
    options.distinctIDFile = idFile;
    const std::string id = makeClient(options)->distinctID();
    EXPECT_FALSE(QUuid::fromString(QString::fromStdString(id)).isNull()) << id;
    EXPECT_EQ(fileText(idFile), id + "\n");
}

TEST_F(AnalyticsClientTest, StandardIdLivesInTheSupportFolder) {
    AnalyticsClient client({"t", collector.url(), "s", false}, test::quickPacing());
    const std::string id = client.distinctID();
    const auto file = bridge::SupportFolder::file("analytics-id");
    EXPECT_EQ(fileText(file), id + "\n");
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(std::filesystem::status(file.parent_path()).permissions() &
                  std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
}

TEST_F(AnalyticsClientTest, ServerErrorsAndHangUpsAreRetriedUntilDeliveredOnce) {
    const std::vector<std::deque<int>> scripts = {{500}, {503, 0, 502}, {0}};
    for (const auto& script : scripts) {
        test::HttpCollector local;
        local.respondWith(script);
        AnalyticsClient client({"t", local.url(), "s", false}, [&] {
            auto options = test::quickPacing();
            options.distinctIDFile = dir.path() / "id";
            return options;
        }());
        client.capture("once", Json::object());
        ASSERT_TRUE(pumpUntil([&] { return client.pendingCount() == 0; }));
        EXPECT_EQ(deliveredNames(local), std::vector<std::string>{"once"});
        EXPECT_GE(local.requests().size(), script.size() + 1);
    }
}

TEST_F(AnalyticsClientTest, UnreachableCollectorIsRetriedUntilItAnswers) {
    const quint16 port = test::HttpCollector().port(); // free again once the collector is gone
    AnalyticsClient::Options options = test::quickPacing();
    options.distinctIDFile = dir.path() / "id";
    AnalyticsClient client({"t", "http://127.0.0.1:" + std::to_string(port), "s", false}, options);
    client.capture("late", Json::object());
    ASSERT_TRUE(pumpUntil([&] { return client.failedAttempts() >= 3; }));
    EXPECT_EQ(client.pendingCount(), 1u);

    test::HttpCollector late(port);
    ASSERT_TRUE(pumpUntil([&] { return client.pendingCount() == 0; }));
    EXPECT_EQ(deliveredNames(late), std::vector<std::string>{"late"});
    EXPECT_EQ(client.failedAttempts(), 0u);
}

TEST_F(AnalyticsClientTest, RefusedOrRedirectedBatchIsDroppedNotRetried) {
    for (const int status : {400, 404, 429, 307}) {
        SCOPED_TRACE(status);
        test::HttpCollector local, elsewhere;
        local.respondWith({status});
        local.setRedirectLocation(elsewhere.url() + "/batch/");
        AnalyticsClient::Options options = test::quickPacing();
        options.distinctIDFile = dir.path() / "id";
        AnalyticsClient client({"t", local.url(), "s", false}, options);
        client.capture("refused", Json::object());
        ASSERT_TRUE(pumpUntil([&] { return client.pendingCount() == 0; }));
        client.capture("next", Json::object());
        ASSERT_TRUE(pumpUntil([&] { return !deliveredNames(local).empty(); }));
        EXPECT_EQ(local.requests().size(), 2u);
        EXPECT_EQ(deliveredNames(local), std::vector<std::string>{"next"});
        EXPECT_TRUE(elsewhere.requests().empty()) << "redirects are not followed";
    }
}

TEST_F(AnalyticsClientTest, OptingOutForgetsQueuedAndTravellingEvents) {
    AnalyticsClient::Options options = test::quickPacing();
    options.flushInterval = std::chrono::minutes(1);
    options.batchSize = 3;
    auto client = makeClient(options);

    client->capture("queued-1", Json::object());
    client->capture("queued-2", Json::object());
    EXPECT_EQ(client->pendingCount(), 2u);
    client->optOut();
    EXPECT_EQ(client->pendingCount(), 0u);
    client->capture("while-out", Json::object());
    EXPECT_EQ(client->pendingCount(), 0u);

    // A full batch leaves at once; opting out while it travels drops it too.
    client->optIn();
    for (const char* name : {"travelling-1", "travelling-2", "travelling-3"}) {
        client->capture(name, Json::object());
    }
    ASSERT_TRUE(pumpUntil([&] { return client->pendingCount() == 3u; }));
    pumpUntil([] { return false; }, std::chrono::milliseconds(1)); // let the request start
    client->optOut();
    EXPECT_EQ(client->pendingCount(), 0u);

    client->optIn();
    for (const char* name : {"after-1", "after-2", "after-3"}) {
        client->capture(name, Json::object());
    }
    ASSERT_TRUE(pumpUntil([&] { return client->pendingCount() == 0; }));
    std::vector<std::string> names = deliveredNames(collector);
    names.erase(std::remove_if(names.begin(), names.end(),
                               [](const std::string& n) { return n.rfind("travelling", 0) == 0; }),
                names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"after-1", "after-2", "after-3"}));
}

TEST_F(AnalyticsClientTest, QueueKeepsTheNewestEventsWhenFull) {
    collector.respondWith({503});
    AnalyticsClient::Options options = test::quickPacing();
    options.batchSize = 2;
    options.maxQueued = 3;
    auto client = makeClient(options);
    client->capture("a", Json::object());
    client->capture("b", Json::object());
    // Once the batch is on its way, or back in the queue after failing, more arrive.
    ASSERT_TRUE(pumpUntil([&] { return !collector.requests().empty(); }));
    for (const char* name : {"c", "d", "e"}) {
        client->capture(name, Json::object());
    }
    ASSERT_TRUE(pumpUntil([&] { return client->pendingCount() == 0; }));
    EXPECT_EQ(deliveredNames(collector), (std::vector<std::string>{"c", "d", "e"}));
}

TEST_F(AnalyticsClientTest, UnusableHostSendsNothing) {
    AnalyticsClient client({"t", "http://example.com", "s", false}, test::quickPacing());
    client.capture("never", Json::object());
    EXPECT_EQ(client.pendingCount(), 0u);
}
