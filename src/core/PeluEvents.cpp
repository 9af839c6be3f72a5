// Hook events from the agents: the board, asks the agent settled itself, and what is said.
#include "assistant/BrainContext.h"
#include "assistant/ClaudeBrain.h"
#include "assistant/LocalBrain.h"
#include "bridge/Text.h"
#include "core/Analytics.h"
#include "core/LocalGeneration.h"
#include "core/Pelu.h"
#include "platform/Log.h"

#include <QPointer>
#include <algorithm>

namespace pelu::core {

using namespace bridge;

namespace {

// Takes in one hook event at a time: it updates the session board, drops held asks that the agent
// has settled itself, and decides what to say aloud. handle does this in order, and the later
// steps rely on the board already holding the event. A long finished turn goes on to summarizeTurn
// and summarizeSession, which have a brain write a sentence and fall back to a plain line. The
// describe helpers serve the log.
std::string describe(const HookEvent& event) {
    if (const ToolCall* tool = event.toolCall()) {
        return (event.is<HookEvent::ToolFinished>() ? "tool finished " : "permission for ") +
               tool->name + " " + tool->summary;
    }
    if (const auto* attention = event.as<HookEvent::AttentionNeeded>()) {
        return "attention: " + attention->message;
    }
    if (event.is<HookEvent::TurnFinished>()) {
        return "turn finished";
    }
    if (event.is<HookEvent::SessionStarted>()) {
        return "session started";
    }
    if (event.is<HookEvent::PromptSubmitted>()) {
        return "prompt submitted";
    }
    return "session ended";
}

// A known terminal with a missing part shows a question mark in its place, so one without a tty
// gives its bundle ID and then "?".
std::string describe(const std::optional<TerminalLocation>& terminal) {
    if (!terminal) {
        return "unknown terminal";
    }
    return terminal->appBundleID.value_or("?") + " " + terminal->tty.value_or("?");
}

// Whether the event settles a held ask of its own session in the agent itself.
bool resolves(const HookEvent& event, const PermissionAsk& ask) {
    // A finished tool settles just the asks with the same tool name and summary; another ask of
    // that session stays. Two identical asks are both settled, as nothing here tells them apart.
    if (const auto* finished = event.as<HookEvent::ToolFinished>()) {
        return finished->tool.name == ask.tool.name && finished->tool.summary == ask.tool.summary;
    }
    // These three end whatever the agent was waiting for, so each ask held for the session goes,
    // whatever its tool.
    return event.is<HookEvent::TurnFinished>() || event.is<HookEvent::PromptSubmitted>() ||
           event.is<HookEvent::SessionEnded>();
}

} // namespace

void Pelu::handle(const HookEnvelope& envelope) {
    const std::string project = projectName(envelope.cwd);
    qCDebug(platform::logAsks(), "event %s: %s at %s", project.c_str(),
            qUtf8Printable(platform::privateValue(describe(envelope.event))),
            describe(envelope.terminal).c_str());

    // Read before the board takes the event, since afterwards the session would show its new state
    // and a first call for attention couldn't be told from a repeated one.
    auto known = board_.sessions.find(envelope.session);
    const bool wasWaiting = known != board_.sessions.end() && known->second.isUrgent();

    learnProjectsFolder(envelope.cwd);
    const TimePoint at = now();
    mutateBoard([&](SessionBoard& board) { return board.apply(envelope, at); });

    std::vector<QUuid> resolved;
    for (const PermissionAsk& ask : asks_) {
        if (ask.session == envelope.session && resolves(envelope.event, ask)) {
            qCInfo(platform::logAsks(), "answered elsewhere %s: %s", ask.project.c_str(),
                   qUtf8Printable(platform::privateValue(describe(envelope.event))));
            // An ask may have no reply channel, or one already closed. An open one is told there
            // is no decision before the ask is dropped, so the other end isn't left waiting.
            if (ask.reply && ask.reply->isOpen()) {
                ask.reply->sendNoDecision();
            }
            resolved.push_back(ask.id);
        }
    }
    // Erased after the loop, because removing from asks_ while walking it would invalidate the
    // iteration. asksMutated then runs once for the whole batch, and not at all when nothing was
    // settled.
    if (!resolved.empty()) {
        std::erase_if(asks_, [&](const PermissionAsk& ask) {
            return std::find(resolved.begin(), resolved.end(), ask.id) != resolved.end();
        });
        asksMutated();
    }

    if (envelope.event.is<HookEvent::AttentionNeeded>()) {
        // Spoken on the change to waiting, not on each reminder: a session that was already urgent
        // stays quiet.
        if (!wasWaiting && voiceOn_) {
            speak(project + " is waiting for you.");
        }
    } else if (const auto* turn = envelope.event.as<HookEvent::TurnFinished>()) {
        // Looked up again, because the update above may have changed the map and known can't be
        // relied on. A session that isn't there counts as a turn of 0 seconds.
        auto session = board_.sessions.find(envelope.session);
        const double duration =
            session != board_.sessions.end() ? session->second.lastTurnDuration.value_or(0) : 0;
        Analytics::track(UsageEvent::turnFinished(envelope.session.agent, duration));
        // A turn of 45 seconds with a last message and a ready brain gets a summary; one of 44
        // seconds gets the plain line. The return keeps that line from being said as well, since
        // the summary has it as its own fallback.
        if (turn->lastMessage && duration >= 45 && brainReady()) {
            summarizeTurn(project, *turn->lastMessage);
            return;
        }
        if (voiceOn_) {
            speak(project + " is done.");
        }
    }
}

// Queued, so the brain's work starts from the event loop after handle has returned. The strings
// are copied into the lambda because the envelope may be gone by then.
void Pelu::summarizeTurn(const std::string& project, const std::string& lastMessage) {
    const Analytics::AITrace trace = Analytics::AITrace::make();
    QPointer<Pelu> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, project, lastMessage, trace] {
            if (self) {
                self->summarizeSession(project, lastMessage, trace);
            }
        },
        Qt::QueuedConnection);
}

void Pelu::summarizeSession(const std::string& rawProject, const std::string& rawMessage,
                            const Analytics::AITrace& trace) {
    // Both come from the agent: the name is one short line, the report keeps its lines but no
    // control characters, and neither is longer than a brain reads.
    const std::string project =
        assistant::BrainContext::agentText(rawProject, assistant::BrainContext::maxNameCharacters);
    // Cut to the larger of the two brains' limits, because the brain is not chosen until further
    // down and neither should lose text it could read.
    const std::string lastMessage =
        cleanedText(rawMessage, std::max(assistant::ClaudeBrain::reportCharactersSent,
                                         assistant::LocalBrain::reportCharactersSent));
    QPointer<Pelu> self(this);
    // Whatever goes wrong with the brain, the plain line is said instead, and nothing else.
    auto say = [self, fallback = project + " is done."](std::optional<std::string> sentence) {
        if (!self) {
            return;
        }
        // A sentence of nothing but whitespace counts as no answer, so the orb doesn't announce a
        // blank line.
        const bool written = sentence && !trimWhitespaceAndNewlines(*sentence).empty();
        const std::string line = written ? *sentence : fallback;
        // The brain's sentence is its answer: only its length is logged.
        if (written) {
            qCInfo(platform::logAsks(), "summary: %ld chars from the brain",
                   static_cast<long>(bridge::characterCount(line)));
        } else {
            qCInfo(platform::logAsks(), "summary: %s",
                   qUtf8Printable(platform::privateValue(line)));
        }
        self->announce(line, OrbMood::happy);
        if (self->voiceOn()) {
            self->speak(line);
        }
    };
    // Checked here rather than in handle, as the mode or the server may have changed while the
    // call was queued.
    if (brainMode_ == BrainMode::local && localBrainReady_) {
        assistant::LocalBrain::summarizeReport(
            project, lastMessage,
            [say, trace](std::optional<std::string> sentence,
                         const assistant::LocalBrain::Generation& generation) {
                sendLocalGeneration(trace, generation);
                say(std::move(sentence));
            });
        return;
    }
    services_.readAPIKey([self, say, project, lastMessage, trace](std::optional<std::string> key) {
        // say checks for Pelu itself, so one call covers both cases: silence if Pelu is gone, the
        // plain line if there is no key.
        if (!self || !key) {
            say(std::nullopt);
            return;
        }
        self->sendMessages(assistant::ClaudeBrain::summaryRequestBody(project, lastMessage), *key,
                           trace, [say](assistant::BrainReply reply) {
                               // A failure or a request for tools is not Text, so it becomes
                               // nullopt and ends in the plain line; no tool is run for a summary.
                               const auto* text = reply.as<assistant::BrainReply::Text>();
                               say(text ? std::optional(text->text) : std::nullopt);
                           });
    });
}

} // namespace pelu::core
