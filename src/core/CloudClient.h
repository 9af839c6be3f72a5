#pragma once

#include "assistant/BrainReply.h"
#include "core/Analytics.h"

#include <QObject>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

class QNetworkAccessManager;

namespace pelu::core {

// The cloud brain's requests to the Messages API, on a network access of its own. Every request
// carries the user's key, has one time limit from sending to the last byte, follows at most one
// redirect and only to the same server, reads a capped reply, and sends its "$ai_generation"
// event under the question's trace. Main thread only.
class CloudClient : public QObject {
    Q_OBJECT
public:
    explicit CloudClient(std::chrono::milliseconds timeout, QObject* parent = nullptr);

    // Sends one request body (absent: a POST without one) and hands what came of it to `done`
    // on the main thread: the model's reply, or a failure sentence. Never once this is gone.
    void send(std::optional<std::string> body, const std::string& key,
              const Analytics::AITrace& trace, std::function<void(assistant::BrainReply)> done);

private:
    std::chrono::milliseconds timeout_;
    // Made on first use.
    QNetworkAccessManager* network_ = nullptr;
};

} // namespace pelu::core
