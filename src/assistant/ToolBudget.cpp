/*
 * Turns each call into one text key, tests it against what was allowed before, and records it only
 * once every test has passed.
 */
#include "assistant/ToolBudget.h"

namespace pelu::assistant {

namespace {

// The name, "|", then key=value pairs in key order joined with "&", all unescaped.
std::string callKey(const std::string& name, const std::map<std::string, std::string>& arguments) {
    std::string key = name + "|";
    bool first = true;
    for (const auto& [argument, value] : arguments) {
        key += (first ? "" : "&") + argument + "=" + value;
        first = false;
    }
    return key;
}

} // namespace

const std::set<std::string>& ToolBudget::onceOnlyTools() {
    static const std::set<std::string> tools = {"start_claude", "open_app", "open_url",
                                                "add_reminder"};
    return tools;
}

std::optional<std::string> ToolBudget::check(const std::string& name,
                                             const std::map<std::string, std::string>& arguments) {
    const std::string key = callKey(name, arguments);
    const bool onceOnly = onceOnlyTools().contains(name);
    // The count is tested before it grows: with maxCalls at 3, the third call sees 2 and may pass,
    // the fourth sees 3 and is refused.
    if (used_ >= maxCalls || seen_.contains(key) || (onceOnly && onceUsed_.contains(name))) {
        return std::string(refusal);
    }
    ++used_;
    seen_.insert(key);
    if (onceOnly) {
        // A second "open_url" with different arguments has a new key, so only this set stops it.
        onceUsed_.insert(name);
    }
    return std::nullopt;
}

} // namespace pelu::assistant
