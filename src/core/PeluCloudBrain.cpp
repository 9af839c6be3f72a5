// The cloud brain's loop over the Messages API.
#include "assistant/BrainLimits.h"
#include "assistant/ClaudeBrain.h"
#include "bridge/Time.h"
#include "core/BrainAnswer.h"
#include "core/CloudClient.h"
#include "core/Pelu.h"
#include "platform/Log.h"

#include <QPointer>
#include <QTimer>
#include <algorithm>

namespace pelu::core {

using assistant::BrainReply;
using assistant::ToolRequest;
using bridge::Json;
namespace BrainLimits = assistant::BrainLimits;
namespace ClaudeBrain = assistant::ClaudeBrain;

namespace {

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
    if (!cloudClient_) {
        cloudClient_ = new CloudClient(services_.cloudTimeout, this);
    }
    cloudClient_->send(std::move(body), key, trace, std::move(done));
}

} // namespace pelu::core
