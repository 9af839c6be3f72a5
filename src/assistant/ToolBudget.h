#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace pelu::assistant {

// The tool calls one question may make: at most three, never the same call twice, and each of
// the tools that act on the desktop at most once. One budget per question, shared by everything
// that runs that question's tools; it is never reset.
class ToolBudget {
public:
    static constexpr int maxCalls = 3;
    static constexpr std::string_view refusal = "Not done: you already acted for this request. "
                                                "Stop calling tools and answer the user in one "
                                                "short sentence.";
    static const std::set<std::string>& onceOnlyTools();

    // Absent when the call is allowed, and then counted; otherwise the sentence to hand back to
    // the model as the tool's result. A refused call uses up nothing.
    std::optional<std::string> check(const std::string& name,
                                     const std::map<std::string, std::string>& arguments);

    int used() const { return used_; }

private:
    int used_ = 0;
    std::set<std::string> seen_;     // call keys allowed so far
    std::set<std::string> onceUsed_; // once-only tools allowed so far
};

} // namespace pelu::assistant
