// The cloud brain's loop over the Messages API.
#include "Pelu.h"
#include "assistant/ClaudeBrain.h"
#include "bridge/Time.h"
#include "core/CloudEndpoint.h"
#include "platform/Log.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <cstdlib>

namespace pelu::core {

using assistant::BrainReply;
using assistant::ToolRequest;
using bridge::Json;
using bridge::OrbMood;
namespace ClaudeBrain = assistant::ClaudeBrain;

namespace {

using SteadyClock = std::chrono::steady_clock;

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
    // The tool step under way.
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

void sendQuestion(QPointer<Pelu> model, std::shared_ptr<CloudQuestion> question);

void finishToolStep(Pelu& model, const std::shared_ptr<CloudQuestion>& question) {
    question->messages.push_back(ClaudeBrain::toolResultsMessage(question->results));
    question->results.clear();
    question->requests.clear();
    if (question->steps == 4) {
        model.setThinking(false);
        model.announce("That took too many steps, so I stopped.", OrbMood::alert);
        return;
    }
    ++question->steps;
    sendQuestion(QPointer<Pelu>(&model), question);
}

// Runs the step's tools one after another, in the order the model asked for them.
void runNextTool(QPointer<Pelu> model, std::shared_ptr<CloudQuestion> question) {
    if (!model) {
        return;
    }
    const size_t index = question->results.size();
    if (index == question->requests.size()) {
        finishToolStep(*model, question);
        return;
    }
    const ToolRequest& request = question->requests[index];
    if (auto refusal = question->budget->check(request.name, stringArguments(request))) {
        question->results.push_back({request, std::move(*refusal), true});
        runNextTool(model, question);
        return;
    }
    const auto started = SteadyClock::now();
    model->performTool(
        request, [model, question, request, started](assistant::ActionResult result) {
            if (!model) {
                return;
            }
            model->reportTool(request.name, result, bridge::secondsSince(started), question->trace);
            question->results.push_back({request, result.text, result.failed});
            runNextTool(model, question);
        });
}

void answered(Pelu& model, const std::shared_ptr<CloudQuestion>& question, BrainReply reply) {
    if (const auto* text = reply.as<BrainReply::Text>()) {
        qCInfo(platform::logAsks(), "brain answered %ld chars",
               static_cast<long>(QString::fromStdString(text->text).size()));
        model.setThinking(false);
        assistant::Memory memory = model.memory();
        memory.addTurn(question->question, text->text);
        model.setMemory(std::move(memory));
        model.announce(text->text, OrbMood::happy);
        model.speak(text->text);
    } else if (auto* tools = std::get_if<BrainReply::ToolUse>(&reply.value)) {
        auto content = bridge::decodeJson(tools->content);
        question->messages.push_back(
            Json{{"content", content && content->is_array() ? *content : Json::array()},
                 {"role", "assistant"}});
        question->requests = std::move(tools->requests);
        question->results.clear();
        runNextTool(QPointer<Pelu>(&model), question);
    } else if (const auto* failure = reply.as<BrainReply::Failure>()) {
        model.setThinking(false);
        qCWarning(platform::logAsks(), "brain failed: %s",
                  qUtf8Printable(platform::privateValue(failure->sentence)));
        model.announce(failure->sentence, OrbMood::alert);
    } else {
        model.setThinking(false);
        const std::string line = "I can't help with that one.";
        model.announce(line, OrbMood::idle);
        model.speak(line);
    }
}

void sendQuestion(QPointer<Pelu> model, std::shared_ptr<CloudQuestion> question) {
    model->sendMessages(ClaudeBrain::requestBody(question->messages, question->allowedTools),
                        question->key, question->trace, [model, question](BrainReply reply) {
                            if (model) {
                                answered(*model, question, std::move(reply));
                            }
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
    QNetworkRequest request(QUrl(QString::fromStdString(endpoint.url)));
    // The key goes with every request: a redirect may not carry it to another host.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::SameOriginRedirectPolicy);
    for (const auto& [name, value] : ClaudeBrain::requestHeaders(key)) {
        request.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
    }
    if (!network_) {
        network_ = new QNetworkAccessManager(this);
    }

    const auto started = SteadyClock::now();
    QNetworkReply* reply = body ? network_->post(request, QByteArray::fromStdString(*body))
                                : network_->sendCustomRequest(request, "POST");
    // The whole exchange has one time limit, so a reply that stalls or trickles ends too.
    auto timedOut = std::make_shared<bool>(false);
    QTimer::singleShot(services_.cloudTimeout, reply, [reply, timedOut] {
        *timedOut = true;
        reply->abort();
    });
    QObject::connect(
        reply, &QNetworkReply::finished, this,
        [reply, timedOut, started, trace, done = std::move(done)] {
            reply->deleteLater();
            Analytics::TraceProperties properties{{"$ai_trace_id", trace.traceID},
                                                  {"$ai_session_id", trace.sessionID},
                                                  {"$ai_span_id", Analytics::newSpanID()},
                                                  {"$ai_provider", std::string("anthropic")},
                                                  {"$ai_model", std::string(ClaudeBrain::model)}};
            const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            if (*timedOut || !serverAnswered(*reply)) {
                const std::string reason = *timedOut ? std::string("The request timed out.")
                                                     : reply->errorString().toStdString();
                properties["$ai_latency"] = bridge::secondsSince(started);
                properties["$ai_is_error"] = true;
                Analytics::captureTrace("$ai_generation", properties);
                done({BrainReply::Failure{"I couldn't reach Claude: " + reason}});
                return;
            }
            const QByteArray data = reply->readAll();
            const int code = status.isValid() ? status.toInt() : 0;
            const std::string_view bytes(data.constData(), static_cast<size_t>(data.size()));
            BrainReply answer = ClaudeBrain::parseReply(bytes, code);
            const ClaudeBrain::Usage usage = ClaudeBrain::parseUsage(bytes);
            properties["$ai_latency"] = bridge::secondsSince(started);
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
            done(std::move(answer));
        });
}

} // namespace pelu::core
