// Bringing a coding session's terminal to the front.
#include "DesktopActions.h"

namespace pelu::assistant::DesktopActions {

ActionResult showSession(const bridge::AgentSession& session) {
    if (!session.terminal) {
        return {"I don't know where " + session.project +
                    " is running yet. Its next event will tell me.",
                true};
    }
    return {"I can't bring " + session.project + "'s terminal to the front on this desktop yet.",
            true};
}

} // namespace pelu::assistant::DesktopActions
