/*
 * Finds the tool call in either case that carries one and returns a pointer into the event itself.
 */
#include "bridge/HookEvent.h"

namespace pelu::bridge {

const ToolCall* HookEvent::toolCall() const {
    if (const auto* finished = as<ToolFinished>()) {
        return &finished->tool;
    }
    if (const auto* requested = as<PermissionRequested>()) {
        return &requested->tool;
    }
    return nullptr;
}

} // namespace pelu::bridge
