#pragma once

#include "bridge/HookEnvelope.h"
#include "bridge/SessionID.h"
#include "bridge/TerminalLocation.h"
#include "bridge/Time.h"
#include "bridge/ToolCall.h"

#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace pelu::bridge {

// What a session is doing.
struct Phase {
    struct Working {
        std::optional<ToolCall> lastTool;
        bool operator==(const Working&) const = default;
    };
    struct NeedsPermission {
        ToolCall tool;
        bool operator==(const NeedsPermission&) const = default;
    };
    struct Waiting {
        std::string message;
        bool operator==(const Waiting&) const = default;
    };
    struct Finished {
        std::optional<std::string> lastMessage;
        bool operator==(const Finished&) const = default;
    };
    struct Idle {
        bool operator==(const Idle&) const = default;
    };

    std::variant<Working, NeedsPermission, Waiting, Finished, Idle> value = Idle{};

    template <class Case> bool is() const { return std::holds_alternative<Case>(value); }
    template <class Case> const Case* as() const { return std::get_if<Case>(&value); }
    // Waiting for the user: for permission, or for anything else.
    bool isUrgent() const { return is<NeedsPermission>() || is<Waiting>(); }

    bool operator==(const Phase&) const = default;
};

// One live agent session.
struct AgentSession {
    SessionID id;
    std::string cwd;     // as the agent last reported it; may be empty
    std::string project; // the folder's project name
    Phase phase;
    TimePoint updatedAt;
    std::optional<TerminalLocation> terminal;
    std::optional<TimePoint> workingSince;  // start of the current turn
    std::optional<TimePoint> waitingSince;  // only while urgent
    std::optional<double> lastTurnDuration; // seconds

    bool isUrgent() const { return phase.isUrgent(); }
    // Keeps the turn and wait times in step with a change from `previous` to the current phase.
    void stamp(const Phase& previous, TimePoint now);

    bool operator==(const AgentSession&) const = default;
};

// Whether `a` comes before `b` in attention order: urgent sessions first, then the most
// recently updated.
bool comesFirst(const AgentSession& a, const AgentSession& b);
// Urgent sessions first, then the most recently updated; ties keep their order.
void sortByAttention(std::vector<AgentSession>& sessions);

// One session a change of the board touched: as it was (absent when it is new) and as it is
// now (absent when it left the board).
struct SessionChange {
    SessionID id;
    std::optional<AgentSession> before;
    std::optional<AgentSession> after;

    bool operator==(const SessionChange&) const = default;
};

// The sessions one change of the board touched; every other session is as it was.
struct BoardChange {
    std::vector<SessionChange> sessions;

    bool empty() const { return sessions.empty(); }
    bool operator==(const BoardChange&) const = default;
};

// The orb's mood, derived from the board.
enum class OrbMood { idle, busy, alert, happy };

// The mood of a board from what decides it: whether any session is urgent, whether any works,
// and when the last finished session was updated.
OrbMood moodOf(bool anyUrgent, bool anyWorking, std::optional<TimePoint> lastFinished,
               TimePoint at);

// Every coding-agent session alive right now. Never reads the clock: the time is passed in.
struct SessionBoard {
    // Sessions not updated for this long leave the board at the next event.
    static constexpr double staleAfterSeconds = 10800;
    // A finished session keeps the orb happy this long.
    static constexpr double happySeconds = 6;

    std::unordered_map<SessionID, AgentSession> sessions;

    // Folds one hook event into the board; returns the sessions it touched.
    BoardChange apply(const HookEnvelope& envelope, TimePoint now);
    // A permission ask of the session was answered, or its hook went away; returns the session
    // when that changed it.
    BoardChange markAnswered(const SessionID& id, TimePoint now);
    // The sessions that differ from `old`: new ones, changed ones and those that left.
    BoardChange changeFrom(const SessionBoard& old) const;

    OrbMood mood(TimePoint at) const;
    // The working sessions in attention order.
    std::vector<AgentSession> working() const;
    // All sessions in attention order.
    std::vector<AgentSession> byAttention() const;

    static Phase nextPhase(const Phase& previous, const HookEvent& event);
    static bool isFresh(const AgentSession& session, TimePoint now);

    bool operator==(const SessionBoard&) const = default;
};

} // namespace pelu::bridge
