#pragma once

#include "bridge/SessionBoard.h"

#include <cstddef>
#include <set>
#include <vector>

namespace pelu::bridge {

// The sessions of one board in attention order, kept in step with the board change by change,
// with what the orb and the tray ask on every frame: the counts and the mood. A change costs a
// search and a move in the order, never a sort of the whole board.
//
// Sessions that tie in attention order (as urgent, updated at the same moment) come in the order
// of their identifiers. The order points into the board it follows: every change of that board
// must reach update(), and a board replaced whole needs reset().
class AttentionOrder {
public:
    AttentionOrder() = default;
    explicit AttentionOrder(const SessionBoard& board) { reset(board); }

    // Orders `board` afresh.
    void reset(const SessionBoard& board);
    // Takes in `change`, which `board` has just gone through.
    void update(const SessionBoard& board, const BoardChange& change);

    // The sessions in attention order, for a range-based for over `const AgentSession&`.
    class Sessions;
    Sessions sessions() const;
    // The same as a list of copies.
    std::vector<AgentSession> list() const;
    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }

    size_t workingCount() const { return working_; }
    size_t urgentCount() const { return urgent_; }
    // The same as SessionBoard::mood of the board followed.
    OrbMood mood(TimePoint at) const;
    // The latest update of any session; absent on an empty board.
    std::optional<TimePoint> lastUpdate() const;

private:
    // What the order and the counts need of a session, kept beside the pointer so that a
    // session that has left the board can still be found and taken out.
    struct Entry {
        bool urgent;
        bool working;
        bool finished;
        TimePoint updatedAt;
        SessionID id;
        const AgentSession* at;
    };
    static Entry entryOf(const AgentSession& session, const AgentSession* at);
    static bool precedes(const Entry& a, const Entry& b);
    void insert(const AgentSession& session);
    void erase(const AgentSession& session);
    void count(const Entry& entry, int step);

    std::vector<Entry> entries_;
    size_t working_ = 0;
    size_t urgent_ = 0;
    // When each finished session was updated, for the happy mood.
    std::multiset<TimePoint> finished_;
};

// A plain range of the sessions an order points to. (A transform view would do, but clang 14
// rejects it with the standard library of GCC 12.)
class AttentionOrder::Sessions {
public:
    class Iterator {
    public:
        explicit Iterator(std::vector<Entry>::const_iterator at) : at_(at) {}
        const AgentSession& operator*() const { return *at_->at; }
        Iterator& operator++() {
            ++at_;
            return *this;
        }
        bool operator==(const Iterator&) const = default;

    private:
        std::vector<Entry>::const_iterator at_;
    };

    explicit Sessions(const std::vector<Entry>& entries) : entries_(entries) {}
    Iterator begin() const { return Iterator(entries_.begin()); }
    Iterator end() const { return Iterator(entries_.end()); }

private:
    const std::vector<Entry>& entries_;
};

inline AttentionOrder::Sessions AttentionOrder::sessions() const {
    return Sessions(entries_);
}

} // namespace pelu::bridge
