/*
 * Holds a sorted vector of entries pointing at a board's sessions, with running counts beside it.
 * A reset builds both from the whole board; after that each change takes the old entry out and
 * puts a new one in, adjusting the counts at both steps. The mood and the latest update are then
 * read from the counts and a few entries, without a walk over the sessions.
 */
#include "bridge/AttentionOrder.h"

#include <algorithm>

namespace pelu::bridge {

AttentionOrder::Entry AttentionOrder::entryOf(const AgentSession& session, const AgentSession* at) {
    return {session.isUrgent(),
            session.phase.is<Phase::Working>(),
            session.phase.is<Phase::Finished>(),
            session.updatedAt,
            session.id,
            at};
}

// Urgent first, then newest first, then by identifier text and agent, so two different sessions
// never tie and a binary search can land on exactly one.
bool AttentionOrder::precedes(const Entry& a, const Entry& b) {
    if (a.urgent != b.urgent) {
        return a.urgent;
    }
    if (a.updatedAt != b.updatedAt) {
        return a.updatedAt > b.updatedAt;
    }
    if (a.id.raw != b.id.raw) {
        return a.id.raw < b.id.raw;
    }
    return a.id.agent < b.id.agent;
}

void AttentionOrder::reset(const SessionBoard& board) {
    entries_.clear();
    entries_.reserve(board.sessions.size());
    working_ = urgent_ = 0;
    finished_.clear();
    for (const auto& [id, session] : board.sessions) {
        entries_.push_back(entryOf(session, &session));
        count(entries_.back(), 1);
    }
    std::sort(entries_.begin(), entries_.end(), precedes);
}

void AttentionOrder::update(const SessionBoard& board, const BoardChange& change) {
    for (const SessionChange& touched : change.sessions) {
        // The old entry goes first, found by its former state; a session that changed would
        // otherwise be listed twice.
        if (touched.before) {
            erase(*touched.before);
        }
        if (touched.after) {
            const auto found = board.sessions.find(touched.id);
            if (found != board.sessions.end()) {
                // Taken from the board and not from the change, because the entry keeps the
                // address of what it is given.
                insert(found->second);
            }
        }
    }
}

void AttentionOrder::insert(const AgentSession& session) {
    const Entry entry = entryOf(session, &session);
    entries_.insert(std::upper_bound(entries_.begin(), entries_.end(), entry, precedes), entry);
    count(entry, 1);
}

void AttentionOrder::erase(const AgentSession& session) {
    // The null pointer is harmless here, as the key only serves for comparing and precedes() does
    // not read it.
    const Entry key = entryOf(session, nullptr);
    auto found = std::lower_bound(entries_.begin(), entries_.end(), key, precedes);
    if (found == entries_.end() || !(found->id == session.id)) {
        // Not where its last known state puts it: look for it by name.
        found = std::find_if(entries_.begin(), entries_.end(),
                             [&](const Entry& e) { return e.id == session.id; });
        if (found == entries_.end()) {
            return;
        }
    }
    // Counts down by the stored entry, not by the session passed in, so exactly what was added is
    // taken back. It must come before the erase, which invalidates found.
    count(*found, -1);
    entries_.erase(found);
}

void AttentionOrder::count(const Entry& entry, int step) {
    const auto add = [step](size_t& n) { n = step > 0 ? n + 1 : n - 1; };
    if (entry.urgent) {
        add(urgent_);
    }
    if (entry.working) {
        add(working_);
    }
    if (entry.finished) {
        if (step > 0) {
            finished_.insert(entry.updatedAt);
        } else if (auto found = finished_.find(entry.updatedAt); found != finished_.end()) {
            // Erasing by iterator removes one element; erasing by value would drop every finished
            // session updated at that same moment.
            finished_.erase(found);
        }
    }
}

std::vector<AgentSession> AttentionOrder::list() const {
    std::vector<AgentSession> copies;
    copies.reserve(entries_.size());
    for (const AgentSession& session : sessions()) {
        copies.push_back(session);
    }
    return copies;
}

OrbMood AttentionOrder::mood(TimePoint at) const {
    // The set is ascending, so its last element is the newest finish.
    return moodOf(urgent_ > 0, working_ > 0,
                  finished_.empty() ? std::nullopt : std::optional(*finished_.rbegin()), at);
}

std::optional<TimePoint> AttentionOrder::lastUpdate() const {
    if (entries_.empty()) {
        return std::nullopt;
    }
    // The newest urgent session leads the order; the newest other one follows the urgent ones.
    TimePoint latest = entries_.front().updatedAt;
    // With 2 urgent sessions among 5, index 2 holds the newest of the others; if all are urgent
    // there is no such entry to read.
    if (urgent_ < entries_.size()) {
        latest = std::max(latest, entries_[urgent_].updatedAt);
    }
    return latest;
}

} // namespace pelu::bridge
