// The nine tools as the on-device model sees them: chat-completions function definitions whose
// arguments are all required strings.
#include "assistant/LocalBrain.h"

#include <string_view>
#include <utility>
#include <vector>

namespace pelu::assistant::LocalBrain {

using bridge::Json;

namespace {

// The views point at string literals in the table below, which last as long as the program; text
// built at run time would need an owner elsewhere.
struct Argument {
    std::string_view name;
    std::string_view description;
};

// One row feeds both the definition the model reads and the names toolArguments returns, so the
// two can't drift apart. An empty `arguments` means the tool takes none.
struct Tool {
    std::string_view name;
    std::string_view description;
    std::vector<Argument> arguments;
};

// In the order they are offered.
const std::vector<Tool>& tools() {
    // Built on the first call and kept, so references to its rows stay valid.
    static const std::vector<Tool> table = {
        {"open_app",
         "Open a desktop app by name, for example Firefox, Files, Terminal, or Slack.",
         {{"name", "The app's name as it appears in the app menu"}}},
        {"open_url",
         "Open a web page in the default browser.",
         {{"url", "A full http or https address"}}},
        {"add_reminder",
         "Add a reminder to the user's task list.",
         {{"title", "What to remember, in a few words"},
          {"due", "When it's due as an ISO 8601 date-time with time zone offset, or empty for no "
                  "due date"}}},
        {"get_agenda",
         "Read today's remaining calendar events and the reminders due today or overdue.",
         {}},
        {"list_projects", "List the folder names of the user's projects.", {}},
        {"start_claude",
         "Open a new terminal window in one of the user's projects and start Claude Code there.",
         {{"project", "The project's name as the user said it"},
          {"prompt", "A first task for Claude, or empty to just start it"}}},
        {"show_session",
         "Bring the terminal of a running Claude session to the front.",
         {{"project", "The session's project name"}}},
        {"remember",
         "Save a fact or preference about the user to remember across restarts.",
         {{"fact", "The fact, as a short sentence about the user"}}},
        {"forget",
         "Forget remembered facts about a topic.",
         {{"topic", "A word or phrase; facts containing it are removed"}}},
    };
    return table;
}

// Each argument becomes a string property and is also listed as required. For add_reminder that
// gives "title" and "due", so a reminder without a date still sends "due", as an empty string.
Json definition(const Tool& tool) {
    Json properties = Json::object();
    Json required = Json::array();
    for (const Argument& argument : tool.arguments) {
        properties[std::string(argument.name)] =
            Json{{"description", argument.description}, {"type", "string"}};
        required.push_back(argument.name);
    }
    Json parameters{{"properties", std::move(properties)}, {"type", "object"}};
    // get_agenda and list_projects have no arguments: they keep an empty "properties" object and
    // get no "required" key.
    if (!required.empty()) {
        parameters["required"] = std::move(required);
    }
    return Json{{"function", Json{{"description", tool.description},
                                  {"name", tool.name},
                                  {"parameters", std::move(parameters)}}},
                {"type", "function"}};
}

} // namespace

Json toolDefinitions(const std::set<std::string>& allowed) {
    Json list = Json::array();
    // Walking the table rather than the set fixes the order: a set of "add_reminder" and
    // "open_url" gives open_url first. Allowed names that are no tool are ignored, and an empty
    // set gives an empty array.
    for (const Tool& tool : tools()) {
        if (allowed.count(std::string(tool.name))) {
            list.push_back(definition(tool));
        }
    }
    return list;
}

// An empty list and an absent one differ: "get_agenda" returns an empty list, a known tool with
// nothing to fill, while an unknown name returns nothing. Names match exactly, including case.
std::optional<std::vector<std::string>> toolArguments(const std::string& name) {
    for (const Tool& tool : tools()) {
        if (tool.name == name) {
            std::vector<std::string> names;
            for (const Argument& argument : tool.arguments) {
                names.emplace_back(argument.name);
            }
            return names;
        }
    }
    return std::nullopt;
}

} // namespace pelu::assistant::LocalBrain
