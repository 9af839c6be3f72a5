#include "TransitionBubble.h"

#include <QString>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <string>

namespace pelu::orb {

std::optional<core::Bubble> transitionBubble(const bridge::SessionBoard& oldBoard,
                                             const bridge::SessionBoard& newBoard) {
    using bridge::Phase;
    for (const bridge::AgentSession& session : newBoard.byAttention()) {
        const auto old = oldBoard.sessions.find(session.id);
        const Phase* before = old == oldBoard.sessions.end() ? nullptr : &old->second.phase;
        const std::string name(bridge::displayName(session.id.agent));
        if (session.phase.is<Phase::Waiting>() && !(before && before->is<Phase::Waiting>())) {
            return core::Bubble{name + " is waiting for you in " + session.project,
                                bridge::OrbMood::alert};
        }
        if (session.phase.is<Phase::Finished>() && !(before && before->is<Phase::Finished>())) {
            return core::Bubble{name + " is done with " + session.project + " \u2728",
                                bridge::OrbMood::happy};
        }
    }
    return std::nullopt;
}

double bubbleSeconds(const core::Bubble& bubble) {
    const QString text = QString::fromStdString(bubble.text);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int characters = 0;
    while (finder.toNextBoundary() != -1) {
        ++characters;
    }
    return std::max(characters / 14.0, 4.5);
}

} // namespace pelu::orb
