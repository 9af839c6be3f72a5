// One question to the brain: choosing the brain, the context both brains read, and the key.
#include "Pelu.h"

namespace pelu::core {

void Pelu::think(const std::string&, const std::string&, std::optional<std::set<std::string>>) {}

void Pelu::setAPIKey(const std::string&) {}

std::string Pelu::brainContext() const {
    return {};
}

std::string Pelu::askLine(const PermissionAsk&) const {
    return {};
}

} // namespace pelu::core
