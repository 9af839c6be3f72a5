#pragma once

#include "bridge/Json.h"

#include <QObject>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QNetworkAccessManager;
class QNetworkReply;

namespace pelu::core {

// A small product-analytics client: captured events wait in a bounded queue and go out in
// batches as JSON to the collector's batch endpoint (POST <host>/batch/). Network errors and
// server errors (5xx) are retried with growing pauses; any other refusal (4xx) drops the batch.
// Nothing here blocks: requests run on the main loop and their outcome is never reported.
// Main thread only.
class AnalyticsClient : public QObject {
    Q_OBJECT
public:
    using Milliseconds = std::chrono::milliseconds;

    enum class LogLevel { info, warning };

    // What the app sets up the client with.
    struct Configuration {
        std::string token;                // the project's token
        std::string host;                 // e.g. "https://collector.example.com"
        std::string serviceName = "pelu"; // the service that log records come from
        bool optedOut = false;            // nothing is captured while opted out
        bool operator==(const Configuration&) const = default;
    };

    // How the client paces itself; tests shorten the pauses.
    struct Options {
        Milliseconds flushInterval{5000};     // how long a short batch waits for company
        std::size_t batchSize = 50;           // a full batch goes out at once
        std::size_t maxQueued = 1000;         // waiting events beyond this: the oldest go
        Milliseconds retryDelay{2000};        // the first pause after a failure; doubles
        Milliseconds maxRetryDelay{300000};   // the longest pause
        Milliseconds requestTimeout{30000};   // a request that takes longer has failed
        std::filesystem::path distinctIDFile; // empty: "analytics-id" in the support folder
        bool operator==(const Options&) const = default;
    };

    // The batch endpoint for a host: https anywhere, plain http only to a loopback host.
    // Nullopt for anything else (another scheme, no host, a malformed address).
    static std::optional<QUrl> batchEndpoint(std::string_view host);

    // The client must only be built with a host that batchEndpoint accepts; with any other it
    // sends nothing.
    AnalyticsClient(Configuration configuration, Options options, QObject* parent = nullptr);
    ~AnalyticsClient() override;

    // Queues one event with its properties (a JSON object; anything else counts as empty).
    void capture(const std::string& event, const bridge::Json& properties);
    // Queues one log record as a "$log" event.
    void logRecord(const std::string& message, LogLevel level,
                   const std::map<std::string, std::string>& attributes);

    void optIn();
    // Stops capturing and forgets every queued event, including a batch on its way.
    void optOut();
    bool optedOut() const { return configuration_.optedOut; }

    const Configuration& configuration() const { return configuration_; }
    // Events captured and not yet delivered or dropped.
    std::size_t pendingCount() const { return queue_.size() + inFlight_.size(); }
    // Attempts in a row that failed and will be retried; 0 after a delivery.
    unsigned failedAttempts() const { return failures_; }

    // The anonymous identifier sent with every event: a random UUID kept in a 0600 file, made
    // on first need. When the file cannot be written the identifier lasts for this run only.
    const std::string& distinctID();

private:
    struct Event {
        bridge::Json body; // everything but the distinct id
    };

    void enqueue(Event event);
    void schedule(Milliseconds delay);
    void send();
    void finished(QNetworkReply* reply, unsigned generation);
    void retryLater();
    void trimQueue();

    Configuration configuration_;
    Options options_;
    std::optional<QUrl> endpoint_;
    std::optional<std::string> distinctID_;
    QNetworkAccessManager* network_;
    QTimer timer_;
    std::deque<Event> queue_;
    std::vector<Event> inFlight_;
    QNetworkReply* reply_ = nullptr;
    unsigned generation_ = 0; // bumped by optOut: replies of older generations are ignored
    unsigned failures_ = 0;   // consecutive failed attempts
};

} // namespace pelu::core
