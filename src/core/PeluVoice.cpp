// Spoken allow, deny and status, and the status report of all live sessions.
#include "assistant/BrainContext.h"
#include "core/Analytics.h"
#include "core/Pelu.h"

#include <set>

namespace pelu::core {

using namespace bridge;

void Pelu::handleVoiceCommand(assistant::VoiceCommand command, bool wakeWord) {
    Analytics::track(UsageEvent::voiceCommand(wakeWord));
    using assistant::VoiceCommand;
    if (command == VoiceCommand::status) {
        speak(statusReport());
        return;
    }
    // An allow that came by the wake word answers nothing: it just tells the user how to approve,
    // naming fn or the key combination depending on fnReady_. A deny by the wake word carries on
    // below.
    if (command == VoiceCommand::allow && wakeWord) {
        speak(fnReady_ ? "To approve, hold fn and say allow, or click Yes."
                       : "To approve, press Ctrl+Alt+Super+Y, or click Yes.");
        return;
    }
    const bool allow = command == VoiceCommand::allow;
    // Read before answering, since answering can change the queue. It separates "nothing was
    // pending" from an ask that was there but didn't get answered, which gets no spoken reply.
    const bool wasEmpty = asks_.empty();
    if (answerFrontAsk(allow ? Choice::allow() : Choice::deny(), AnswerSource::voice)) {
        if (voiceOn_) {
            speak(allow ? "Allowed." : "Denied.");
        }
    } else if (wasEmpty && voiceOn_) {
        speak("Nothing is waiting for you.");
    }
}

std::string Pelu::workingSentence(const ToolCall& lastTool, const std::string& subject) {
    return subject + " is working, last on " +
           assistant::BrainContext::agentText(lastTool.name,
                                              assistant::BrainContext::maxNameCharacters) +
           ".";
}

// The agents' names for things go into the brain's context: each is one short line.
std::string Pelu::statusSentence(const AgentSession& session, bool showAgent) {
    using assistant::BrainContext::agentText;
    using assistant::BrainContext::maxNameCharacters;
    const std::string project = agentText(session.project, maxNameCharacters);
    // The project alone is enough for a Claude session when showAgent is off. Otherwise the
    // agent's name goes first.
    const std::string subject = showAgent || session.id.agent != Agent::claude
                                    ? std::string(displayName(session.id.agent)) + " in " + project
                                    : project;
    const Phase& phase = session.phase;
    if (const auto* asked = phase.as<Phase::NeedsPermission>()) {
        return subject + " needs your OK to use " + agentText(asked->tool.name, maxNameCharacters) +
               ".";
    }
    if (const auto* working = phase.as<Phase::Working>()) {
        return working->lastTool ? workingSentence(*working->lastTool, subject)
                                 : subject + " is thinking.";
    }
    if (phase.is<Phase::Waiting>()) {
        return subject + " is waiting for you.";
    }
    if (phase.is<Phase::Finished>()) {
        return subject + " is done.";
    }
    // Covers each phase not tested above.
    return subject + " is ready.";
}

std::string Pelu::statusReport() const {
    if (attention_.empty()) {
        return "No AI sessions right now.";
    }
    std::set<Agent> agents;
    // Counted over all sessions, not just those told, so a fifth session by another agent still
    // adds agent names to the first four sentences.
    for (const AgentSession& session : attention_.sessions()) {
        agents.insert(session.id.agent);
    }
    std::string report;
    size_t told = 0;
    for (const AgentSession& session : attention_.sessions()) {
        if (told == 4) {
            break;
        }
        // told++ yields the old count, so the first sentence gets no space before it and the later
        // ones do.
        report += (told++ ? " " : "") + statusSentence(session, agents.size() > 1);
    }
    return report;
}

// With warnings off the meter isn't given the reading at all. Otherwise its text is announced,
// spoken if the voice is on, and counted once for each window it names.
void Pelu::checkUsage(const UsageReading& reading) {
    if (!usageWarningsOn_) {
        return;
    }
    std::optional<std::string> text = usageMeter_.warnings(reading, services_.calendar(), now());
    if (!text) {
        return;
    }
    announce(*text, OrbMood::alert);
    if (voiceOn_) {
        speak(*text);
    }
    struct Labelled {
        const std::optional<UsageReading::Window>* window;
        const char* id;    // the window's identifier in the event
        const char* label; // how the warning names it
    };
    const Labelled windows[] = {{&reading.fiveHour, "5h", "5-hour"},
                                {&reading.weekly, "7d", "weekly"}};
    for (const auto& [window, id, label] : windows) {
        // The label has to match the wording of the meter's text, or the warning goes uncounted.
        // The window is tested first because usedPercent needs it present. At 97 percent the event
        // says 95, at 83 it says 80.
        if (*window && text->find(label) != std::string::npos) {
            Analytics::track(UsageEvent::usageWarning(id, (*window)->usedPercent >= 95 ? 95 : 80));
        }
    }
}

} // namespace pelu::core
