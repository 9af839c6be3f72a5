// The cloud brain's loop over the Messages API.
#include "assistant/BrainLimits.h"
#include "assistant/CappedReply.h"
#include "assistant/ClaudeBrain.h"
#include "bridge/Time.h"
#include "core/BrainAnswer.h"
#include "core/CloudEndpoint.h"
#include "core/Pelu.h"
#include "platform/Log.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <cstdlib>

namespace pelu::core {

using assistant::BrainReply;
using assistant::ToolRequest;
using bridge::Json;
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

// One question's conversation with the cloud model, alive while its requests and tools run.
struct CloudQuestion {
    std::vector<Json> messages;
    std::string key;
    std::optional<std::set<std::string>> allowedTools;
    Analytics::AITrace trace;
    std::string question;
    std::shared_ptr<assistant::ToolBudget> budget;
    int steps = 0;
    // The tool step under way: its requests, and the results of those done so far.
    std::vector<ToolRequest> requests;
    std::vector<ClaudeBrain::ToolResult> results;
};

// The string members of a tool input, empty ones included; anything unreadable is no argument.
std::map<std::string, std::string> stringArguments(const ToolRequest& request) {
    std::map<std::string, std::string> arguments;
    const auto input = bridge::decodeJson(request.input.data);
    if (!input || !input->is_object()) {
        return arguments;
    }
    for (const auto& [name, value] : input->items()) {
        if (value.is_string()) {
            arguments[name] = value.get<std::string>();
        }
    }
    return arguments;
}

// Whether this question offered the model that tool: one of the nine, and allowed.
bool offered(const CloudQuestion& question, const std::string& name) {
    if (question.allowedTools) {
        return question.allowedTools->contains(name);
    }
    const std::vector<Json> definitions = ClaudeBrain::toolDefinitions();
    return std::any_of(definitions.begin(), definitions.end(),
                       [&](const Json& definition) { return definition["name"] == name; });
}

// Why a call of the step does not run, or nothing when it may.
std::optional<std::string> refusal(CloudQuestion& question, size_t index) {
    const ToolRequest& request = question.requests[index];
    if (index >= BrainLimits::callsConsidered) {
        return std::string(BrainLimits::tooManyCalls);
    }
    if (!offered(question, request.name)) {
        qCWarning(platform::logAsks(), "the brain called a tool it wasn't offered");
        return BrainLimits::notOffered(request.name);
    }
    return question.budget->check(request.name, stringArguments(request));
}

void sendQuestion(QPointer<Pelu> model, std::shared_ptr<CloudQuestion> question);

void finishToolStep(Pelu& model, const std::shared_ptr<CloudQuestion>& question) {
    question->messages.push_back(ClaudeBrain::toolResultsMessage(question->results));
    question->results.clear();
    question->requests.clear();
    if (question->steps == BrainLimits::maxRequests - 1) {
        endQuestion(model, BrainKind::cloud, question->question,
                    {BrainReply::Failure{std::string(BrainLimits::tooManySteps)}});
        return;
    }
    ++question->steps;
    sendQuestion(QPointer<Pelu>(&model), question);
}

// Runs the step's tools one after another, in the order the model asked for them. The calls
// that don't run are answered in this loop; one that runs picks the loop up again from the event
// loop once it has answered, so however many calls a reply holds, none waits on the stack.
void runTools(QPointer<Pelu> model, std::shared_ptr<CloudQuestion> question) {
    while (model && question->results.size() < question->requests.size()) {
        const size_t index = question->results.size();
        const ToolRequest& request = question->requests[index];
        if (auto refused = refusal(*question, index)) {
            question->results.push_back({request, std::move(*refused), true});
            continue;
        }
        const double started = bridge::steadySeconds();
        model->performTool(request, [model, question, request,
                                     started](assistant::ActionResult result) {
            if (!model) {
                return;
            }
            model->reportTool(request.name, result, bridge::secondsSince(started), question->trace);
            question->results.push_back({request, result.text, result.failed});
            QTimer::singleShot(0, model.data(), [model, question] { runTools(model, question); });
        });
        return;
    }
    if (model) {
        finishToolStep(*model, question);
    }
}

void answered(Pelu& model, const std::shared_ptr<CloudQuestion>& question, BrainReply reply) {
    auto* tools = std::get_if<BrainReply::ToolUse>(&reply.value);
    if (!tools) {
        endQuestion(model, BrainKind::cloud, question->question, reply);
        return;
    }
    auto content = bridge::decodeJson(tools->content);
    question->messages.push_back(
        Json{{"content", content && content->is_array() ? *content : Json::array()},
             {"role", "assistant"}});
    question->requests = std::move(tools->requests);
    question->results.clear();
    runTools(QPointer<Pelu>(&model), question);
}

void sendQuestion(QPointer<Pelu> model, std::shared_ptr<CloudQuestion> question) {
    model->sendMessages(ClaudeBrain::requestBody(question->messages, question->allowedTools),
                        question->key, question->trace, [model, question](BrainReply reply) {
                            if (model) {
                                answered(*model, question, std::move(reply));
                            }
                        });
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

void Pelu::askClaude(std::vector<Json> messages, const std::string& key,
                     std::optional<std::set<std::string>> allowedTools,
                     const Analytics::AITrace& trace, const std::string& question,
                     std::shared_ptr<assistant::ToolBudget> budget) {
    auto conversation = std::make_shared<CloudQuestion>();
    conversation->messages = std::move(messages);
    conversation->key = key;
    conversation->allowedTools = std::move(allowedTools);
    conversation->trace = trace;
    conversation->question = question;
    conversation->budget = budget ? std::move(budget) : std::make_shared<assistant::ToolBudget>();
    sendQuestion(QPointer<Pelu>(this), std::move(conversation));
}

void Pelu::sendMessages(std::optional<std::string> body, const std::string& key,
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
    exchange->timeout = services_.cloudTimeout;
    exchange->trace = trace;
    exchange->done = std::move(done);
    post(std::move(exchange));
}

} // namespace pelu::core
