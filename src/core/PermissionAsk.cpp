/*
 * Edits and reads the queue of pending asks; a pointer from frontAsk points into the vector, so it
 * must not be kept across a removal.
 */
#include "core/PermissionAsk.h"

#include <algorithm>

namespace pelu::core {

bool removeAsk(AskQueue& asks, const QUuid& id) {
    auto removed = std::remove_if(asks.begin(), asks.end(),
                                  [&](const PermissionAsk& ask) { return ask.id == id; });
    if (removed == asks.end()) {
        return false;
    }
    asks.erase(removed, asks.end());
    return true;
}

const PermissionAsk* frontAsk(const AskQueue& asks) {
    return asks.empty() ? nullptr : &asks.front();
}

} // namespace pelu::core
