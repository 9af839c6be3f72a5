// The on-device brain: a model server on this computer, and its tools.
#include "Pelu.h"

namespace pelu::core {

void Pelu::startThinking(const std::string&, const std::string&,
                         std::optional<std::set<std::string>>) {}

void Pelu::askLocal(const std::string&, std::optional<std::set<std::string>>,
                    const Analytics::AITrace&) {}

} // namespace pelu::core
