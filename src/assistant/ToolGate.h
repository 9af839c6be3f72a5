#pragma once

#include <set>
#include <string>

// Which tools a brain is offered for one question, chosen by the question's words. A question
// that names no action offers none.
namespace pelu::assistant::ToolGate {

std::set<std::string> allowedTools(const std::string& question);

} // namespace pelu::assistant::ToolGate
