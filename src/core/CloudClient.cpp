#include "core/CloudClient.h"

#include "assistant/BrainLimits.h"
#include "assistant/CappedReply.h"
#include "assistant/ClaudeBrain.h"
#include "bridge/Time.h"
#include "core/CloudEndpoint.h"
#include "platform/Log.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <cstdlib>

namespace pelu::core {

using assistant::BrainReply;
namespace BrainLimits = assistant::BrainLimits;
namespace ClaudeBrain = assistant::ClaudeBrain;

namespace {

// Whether the server answered with a status of its own, so that there is a reply to read:
// the reply's error, if any, then only names that status. Anything else (no connection, a
// broken or cut-off reply) left nothing to read.
bool serverAnswered(const QNetworkReply& reply) {
    const QNetworkReply::NetworkError error = reply.error();
    if (error == QNetworkReply::NoError) {
        return true;
    }
    const bool networkLayer = error < QNetworkReply::ProxyConnectionRefusedError;
    return reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid() && !networkLayer &&
           error != QNetworkReply::ProtocolFailure;
}

// One request to the Messages API and its answer, with the one redirect it may follow.
struct Exchange {
    QNetworkAccessManager* network = nullptr;
    QNetworkRequest request;
    std::optional<QByteArray> body;
    std::chrono::milliseconds timeout{};
    Analytics::AITrace trace;
    double started = bridge::steadySeconds();
    bool redirected = false;
    std::function<void(BrainReply)> done;
};

// Where a 307 or 308 answer points, when it is another path of the same server.
std::optional<QUrl> sameOriginRedirect(const QNetworkReply& reply, const QUrl& from) {
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() || (status.toInt() != 307 && status.toInt() != 308)) {
        return std::nullopt;
    }
    const QUrl to = from.resolved(QUrl(QString::fromLatin1(reply.rawHeader("Location"))));
    if (!to.isValid() || to.scheme() != from.scheme() || to.host() != from.host() ||
        to.port(-1) != from.port(-1)) {
        return std::nullopt;
    }
    return to;
}

void post(std::shared_ptr<Exchange> exchange);

void received(const std::shared_ptr<Exchange>& exchange, QNetworkReply& reply,
              assistant::CappedReply& reading, bool timedOut) {
    Analytics::TraceProperties properties{{"$ai_trace_id", exchange->trace.traceID},
                                          {"$ai_session_id", exchange->trace.sessionID},
                                          {"$ai_span_id", Analytics::newSpanID()},
                                          {"$ai_provider", std::string("anthropic")},
                                          {"$ai_model", std::string(ClaudeBrain::model)}};
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const auto failed = [&](std::string sentence) {
        properties["$ai_latency"] = bridge::secondsSince(exchange->started);
        properties["$ai_is_error"] = true;
        Analytics::captureTrace("$ai_generation", properties);
        exchange->done({BrainReply::Failure{std::move(sentence)}});
    };
    if (reading.overflowed()) {
        properties["$ai_http_status"] = static_cast<long long>(status.toInt());
        failed("Claude sent more than I can read.");
        return;
    }
    if (timedOut || !serverAnswered(reply)) {
        failed("I couldn't reach Claude: " + (timedOut ? std::string("The request timed out.")
                                                       : reply.errorString().toStdString()));
        return;
    }
    const int code = status.isValid() ? status.toInt() : 0;
    if (code >= 300 && code < 400) {
        const std::optional<QUrl> next = sameOriginRedirect(reply, exchange->request.url());
        if (next && !exchange->redirected) {
            exchange->redirected = true;
            exchange->request.setUrl(*next);
            post(exchange);
            return;
        }
        properties["$ai_http_status"] = static_cast<long long>(code);
        failed("Claude's server sent me to another address, so I stopped.");
        return;
    }
    const QByteArray data = reading.body(reply);
    const std::string_view bytes(data.constData(), static_cast<size_t>(data.size()));
    BrainReply answer = ClaudeBrain::parseReply(bytes, code);
    const ClaudeBrain::Usage usage = ClaudeBrain::parseUsage(bytes);
    properties["$ai_latency"] = bridge::secondsSince(exchange->started);
    properties["$ai_is_error"] = answer.as<BrainReply::Failure>() != nullptr;
    if (usage.model) {
        properties["$ai_model"] = *usage.model;
    }
    if (usage.inputTokens) {
        properties["$ai_input_tokens"] = *usage.inputTokens;
    }
    if (usage.outputTokens) {
        properties["$ai_output_tokens"] = *usage.outputTokens;
    }
    if (usage.stopReason) {
        properties["$ai_stop_reason"] = *usage.stopReason;
    }
    properties["$ai_http_status"] = static_cast<long long>(code);
    Analytics::captureTrace("$ai_generation", properties);
    exchange->done(std::move(answer));
}

void post(std::shared_ptr<Exchange> exchange) {
    QNetworkReply* reply = exchange->body
                               ? exchange->network->post(exchange->request, *exchange->body)
                               : exchange->network->sendCustomRequest(exchange->request, "POST");
    const auto reading = assistant::CappedReply::read(reply, BrainLimits::maxReplyBytes);
    // The whole exchange has one time limit, so a reply that stalls or trickles ends too.
    auto timedOut = std::make_shared<bool>(false);
    QTimer::singleShot(exchange->timeout, reply, [reply, timedOut] {
        *timedOut = true;
        reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::finished, exchange->network,
                     [reply, reading, timedOut, exchange] {
                         reply->deleteLater();
                         received(exchange, *reply, *reading, *timedOut);
                     });
}

} // namespace

CloudClient::CloudClient(std::chrono::milliseconds timeout, QObject* parent)
    : QObject(parent), timeout_(timeout) {}

void CloudClient::send(std::optional<std::string> body, const std::string& key,
                       const Analytics::AITrace& trace, std::function<void(BrainReply)> done) {
    const CloudEndpoint endpoint = cloudEndpoint(std::getenv(cloudEndpointKey));
    if (endpoint.overrideRefused) {
        qCWarning(platform::logAsks(), "%s is not a loopback address; asking the Messages API",
                  cloudEndpointKey);
    }
    auto exchange = std::make_shared<Exchange>();
    exchange->request = QNetworkRequest(QUrl(QString::fromStdString(endpoint.url)));
    // The key goes with every request: only a redirect to the same server is followed, by hand.
    exchange->request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                   QNetworkRequest::ManualRedirectPolicy);
    for (const auto& [name, value] : ClaudeBrain::requestHeaders(key)) {
        exchange->request.setRawHeader(QByteArray::fromStdString(name),
                                       QByteArray::fromStdString(value));
    }
    if (!network_) {
        network_ = new QNetworkAccessManager(this);
    }
    exchange->network = network_;
    if (body) {
        exchange->body = QByteArray::fromStdString(*body);
    }
    exchange->timeout = timeout_;
    exchange->trace = trace;
    exchange->done = std::move(done);
    post(std::move(exchange));
}

} // namespace pelu::core
