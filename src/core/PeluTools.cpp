// The tools both brains act through.
#include "Pelu.h"

namespace pelu::core {

void Pelu::performTool(const assistant::ToolRequest& request, assistant::ActionDone done) {
    done({"I don't have a tool called " + request.name + ".", true});
}

void Pelu::runTool(const std::string& name, const std::map<std::string, std::string>&,
                   std::shared_ptr<assistant::ToolBudget>, const Analytics::AITrace&,
                   std::function<void(std::string)> done) {
    done("I don't have a tool called " + name + ".");
}

} // namespace pelu::core
