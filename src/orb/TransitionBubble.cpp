#include "orb/TransitionBubble.h"

#include <QString>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <string>
#include <vector>

namespace pelu::orb {

std::optional<core::Bubble> transitionBubble(const bridge::SessionBoard& oldBoard,
                                             const bridge::SessionBoard& newBoard) {
    return transitionBubble(newBoard.changeFrom(oldBoard));
}

std::optional<core::Bubble> transitionBubble(const bridge::BoardChange& change) {
    using bridge::Phase;
    std::vector<const bridge::SessionChange*> touched;
    for (const bridge::SessionChange& each : change.sessions) {
        if (each.after) {
            touched.push_back(&each);
        }
    }
    std::stable_sort(touched.begin(), touched.end(), [](const auto* a, const auto* b) {
        return bridge::comesFirst(*a->after, *b->after);
    });
    for (const bridge::SessionChange* each : touched) {
        const bridge::AgentSession& session = *each->after;
        const Phase* before = each->before ? &each->before->phase : nullptr;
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
