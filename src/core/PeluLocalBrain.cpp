// The on-device brain: a model server on this computer, and its tools.
#include "assistant/LocalBrain.h"
#include "core/Analytics.h"
#include "core/BrainAnswer.h"
#include "core/Defaults.h"
#include "core/LocalGeneration.h"
#include "core/Pelu.h"
#include "platform/Log.h"

#include <QPointer>
#include <QTimer>

namespace pelu::core {

using assistant::BrainReply;
using bridge::OrbMood;
namespace LocalBrain = assistant::LocalBrain;

// Runs questions on the model server of this computer and reports each generation to analytics.
// startThinking shows the busy state and hands over to askLocal on the next turn of the event
// loop; askLocal gives the server the context, the past turns and a runner that leads tool calls
// back into Pelu, and endQuestion takes the reply. checkLocalBrain probes the server outside of a
// question.
void sendLocalGeneration(const Analytics::AITrace& trace,
                         const LocalBrain::Generation& generation) {
    Analytics::captureTrace("$ai_generation", {{"$ai_trace_id", trace.traceID},
                                               {"$ai_session_id", trace.sessionID},
                                               {"$ai_span_id", Analytics::newSpanID()},
                                               {"$ai_provider", generation.provider},
                                               {"$ai_latency", generation.latency},
                                               {"$ai_is_error", generation.isError}});
}

std::string Pelu::localBrainURL() const {
    return LocalBrain::server().url;
}

std::string Pelu::localBrainModel() const {
    return LocalBrain::server().model;
}

std::optional<std::string> Pelu::localBrainUnavailableReason() const {
    return LocalBrain::unavailableReason();
}

// done runs after the refresh, so it sees the probe's result in Pelu's state. It may be empty, and
// it is not called if Pelu went away during the probe.
void Pelu::checkLocalBrain(std::function<void()> done) {
    QPointer<Pelu> self(this);
    LocalBrain::probe([self, done = std::move(done)] {
        if (!self) {
            return;
        }
        self->refreshLocalBrain();
        if (done) {
            done();
        }
    });
}

void Pelu::startThinking(const std::string& question, const std::string& greeting,
                         std::optional<std::set<std::string>> tools) {
    setThinking(true);
    announce(greeting.empty() ? "Thinking about \u201C" + question + "\u201D\u2026" : greeting,
             OrbMood::busy);
    const Analytics::AITrace trace = Analytics::AITrace::make();
    // Passing this as the timer's context is what makes the plain this in the lambda valid: Qt
    // drops the call if Pelu is destroyed first.
    QTimer::singleShot(0, this, [this, question, tools = std::move(tools), trace] {
        askLocal(question, tools, trace);
    });
}

void Pelu::askLocal(const std::string& question, std::optional<std::set<std::string>> tools,
                    const Analytics::AITrace& trace) {
    // Built now rather than when the question was asked, so it is as fresh as can be.
    const std::string context = brainContext();
    // Shared by each run of the tool runner, so the calls of one question count against one
    // budget.
    auto budget = std::make_shared<assistant::ToolBudget>();
    QPointer<Pelu> self(this);
    LocalBrain::ToolRunner runner = [self, budget,
                                     trace](const std::string& name,
                                            const std::map<std::string, std::string>& arguments,
                                            std::function<void(std::string)> done) {
        if (!self) {
            // done is called even when Pelu is gone, because the brain is waiting for the tool's
            // result and would otherwise be left without one.
            done("Not done: Pelu is closing.");
            return;
        }
        self->runTool(name, arguments, budget, trace, std::move(done));
    };
    LocalBrain::ask(question, context, memory_.turns, tools, std::move(runner),
                    [self, question, trace](BrainReply reply, LocalBrain::Generation generation) {
                        // Sent before the check on self, as it needs nothing from Pelu: a
                        // generation that ends after Pelu is gone is still counted.
                        sendLocalGeneration(trace, generation);
                        if (!self) {
                            return;
                        }
                        endQuestion(*self, BrainKind::onDevice, question, reply);
                    });
}

} // namespace pelu::core
