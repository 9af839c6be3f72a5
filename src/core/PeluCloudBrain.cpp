// The cloud brain's loop over the Messages API.
#include "Pelu.h"

namespace pelu::core {

void Pelu::askClaude(std::vector<bridge::Json>, const std::string&,
                     std::optional<std::set<std::string>>, const Analytics::AITrace&,
                     const std::string&, std::shared_ptr<assistant::ToolBudget>) {}

void Pelu::sendMessages(std::optional<std::string>, const std::string&, const Analytics::AITrace&,
                        std::function<void(assistant::BrainReply)> done) {
    done({assistant::BrainReply::Failure{"I couldn't reach Claude."}});
}

} // namespace pelu::core
