// The tools both brains act through.
#include "assistant/BrainContext.h"
#include "assistant/DesktopActions.h"
#include "assistant/NameMatch.h"
#include "bridge/Time.h"
#include "core/Pelu.h"
#include "platform/Log.h"

#include <QPointer>
#include <chrono>

namespace pelu::core {

using assistant::ActionDone;
using assistant::ActionResult;
using assistant::ToolRequest;
namespace actions = assistant::DesktopActions;

namespace {

// The separator goes in front of a part once there is text before it, so "a" and "b" with ", "
// give "a, b", and an empty list gives an empty string.
std::string joined(const std::vector<std::string>& parts, const std::string& separator) {
    std::string text;
    for (const std::string& part : parts) {
        text += (text.empty() ? "" : separator) + part;
    }
    return text;
}

} // namespace

// Each path either calls done once or hands it over to the action, so nothing here may use it
// after std::move(done). The result isn't traced, logged or announced at this level; runTool does
// that through reportTool in the callback it passes.
void Pelu::performTool(const ToolRequest& request, ActionDone done) {
    const std::string& name = request.name;
    const auto argument = [&](const char* key) { return request.string(key); };
    const std::filesystem::path projects = actions::projectsFolder(projectsFolder_);

    if (name == "open_app") {
        done(actions::openApp(argument("name").value_or("")));
    } else if (name == "open_url") {
        done(actions::openURL(argument("url").value_or("")));
    } else if (name == "add_reminder") {
        // A missing title falls back to a plain word, while a missing due is passed on as an empty
        // optional, so addReminder can tell that none was given.
        actions::addReminder(argument("title").value_or("Reminder"), argument("due"),
                             std::move(done));
    } else if (name == "list_projects") {
        done({joined(actions::listProjects(projects), ", "), false});
    } else if (name == "start_claude") {
        done(actions::startClaude(argument("project").value_or(""), argument("prompt"), projects));
    } else if (name == "remember") {
        // The change is made on a copy and handed back through setMemory, not made in memory_
        // directly. The outcome is kept in added before the copy is moved away.
        assistant::Memory memory = memory_;
        const bool added = memory.remember(argument("fact").value_or(""));
        // Written back even when nothing changed, so the file always holds what the model does.
        setMemory(std::move(memory));
        done({added ? "I'll remember that." : "I already knew that.", false});
    } else if (name == "forget") {
        assistant::Memory memory = memory_;
        const std::vector<std::string> removed = memory.forget(argument("topic").value_or(""));
        setMemory(std::move(memory));
        done({removed.empty() ? "I didn't have anything about that."
                              : "Forgot: " + joined(removed, "; "),
              false});
    } else if (name == "get_agenda") {
        actions::agenda(now(), std::move(done));
    } else if (name == "show_session") {
        const std::string project = argument("project").value_or("");
        const std::vector<bridge::AgentSession> sessions = attention_.list();
        std::vector<std::string> names;
        for (const bridge::AgentSession& session : sessions) {
            names.push_back(session.project);
        }
        // The match gives a project name, not a session, so the list is walked again. When two
        // sessions share the project, the first in list order is shown.
        if (const auto best = assistant::NameMatch::bestProject(project, names)) {
            for (const bridge::AgentSession& session : sessions) {
                if (session.project == *best) {
                    // The sentence names the agent's project: one short line for the brain.
                    ActionResult shown = services_.showSession(session);
                    // The text alone is replaced; the failed flag set by showSession still reaches
                    // done.
                    shown.text = assistant::BrainContext::agentText(
                        shown.text, assistant::BrainContext::maxCommandCharacters);
                    done(std::move(shown));
                    return;
                }
            }
        }
        // Marked as failed, which reportTool turns into the alert mood.
        done({"No AI session for " + project + " right now.", true});
    } else {
        done({"I don't have a tool called " + name + ".", true});
    }
}

// Puts the budget check before performTool and the report after it. budget is used without a null
// test, so the caller must pass one. done gets either the refusal or the text of the result.
void Pelu::runTool(const std::string& name, const std::map<std::string, std::string>& arguments,
                   std::shared_ptr<assistant::ToolBudget> budget, const Analytics::AITrace& trace,
                   std::function<void(std::string)> done) {
    std::map<std::string, std::string> given;
    for (const auto& [key, value] : arguments) {
        // Empty values count as not given, so the defaults in performTool apply: add_reminder with
        // an empty title makes one called "Reminder". The budget check sees this same reduced map.
        if (!value.empty()) {
            given.emplace(key, value);
        }
    }
    if (const std::optional<std::string> refusal = budget->check(name, given)) {
        qCInfo(platform::logAsks(), "tool %s refused by budget", name.c_str());
        done(*refusal);
        return;
    }
    bridge::Json input = bridge::Json::object();
    for (const auto& [key, value] : given) {
        input[key] = value;
    }
    const ToolRequest request{"local", name, bridge::JSONBlob{bridge::encodeCompact(input)}};

    // Taken after the budget check, so the latency covers the action and any wait for its
    // callback.
    const double started = bridge::steadySeconds();
    QPointer<Pelu> self(this);
    // name and trace are captured by value because the callback may run after this call has
    // returned. The report comes before done, so the announcement is made before the caller
    // carries on with the text.
    performTool(request, [self, name, trace, started, done = std::move(done)](ActionResult result) {
        // An answer that comes after the model is gone has no one left to tell.
        if (!self) {
            return;
        }
        self->reportTool(name, result, bridge::secondsSince(started), trace);
        done(result.text);
    });
}

// The trace itself is given as the span's parent, so a tool sits directly under its trace.
void Pelu::reportTool(const std::string& name, const ActionResult& result, double seconds,
                      const Analytics::AITrace& trace) {
    // The span names the tool only: never its arguments or what it answered.
    Analytics::captureTrace("$ai_span", {{"$ai_trace_id", trace.traceID},
                                         {"$ai_session_id", trace.sessionID},
                                         {"$ai_span_id", Analytics::newSpanID()},
                                         {"$ai_parent_id", trace.traceID},
                                         {"$ai_span_name", name},
                                         {"$ai_latency", seconds},
                                         {"$ai_is_error", result.failed}});
    qCInfo(platform::logAsks(), "tool %s: %s", name.c_str(),
           qUtf8Printable(platform::privateValue(result.text)));
    announce(result.text, result.failed ? bridge::OrbMood::alert : bridge::OrbMood::busy);
}

} // namespace pelu::core
