// Held permission requests: allowed at once by the rules, or queued until the user answers.
#include "bridge/AutoApprove.h"
#include "bridge/Text.h"
#include "core/Analytics.h"
#include "core/Pelu.h"
#include "platform/Log.h"

#include <QPointer>

namespace pelu::core {

using namespace bridge;

namespace {

// Signed: the result is negative when `to` lies before `from`.
double secondsBetween(TimePoint from, TimePoint to) {
    return std::chrono::duration_cast<Seconds>(to - from).count();
}

// Text for the log only. A deny note is included word for word, so the caller wraps the result as
// private; picked answers are reduced to their count.
std::string describe(const Choice& choice) {
    switch (choice.kind) {
    case Choice::Kind::allow:
        return "allow";
    case Choice::Kind::allowAlways:
        return "allow always";
    case Choice::Kind::deny:
        return "deny";
    case Choice::Kind::denyWithNote:
        return "deny: " + choice.note;
    case Choice::Kind::answers:
        return std::to_string(choice.answers.size()) + " answers";
    }
    return "?";
}

} // namespace

// Each branch starts with a bare verb because receiveAsk puts the result after "wants to": an Edit
// of main.cpp in project api is spoken as "api wants to edit main.cpp." The shell flag is tested
// first, so a shell tool's name plays no part.
std::string Pelu::phrase(const ToolCall& tool) {
    const std::string& name = tool.name;
    if (tool.shell) {
        // Counted in characters, not bytes.
        const auto length = QString::fromStdString(tool.summary).size();
        // A length of exactly 40 is still given in full; 41 becomes "run a command".
        return length > 40 ? "run a command" : "run " + tool.summary;
    }
    if (name == "Edit" || name == "MultiEdit" || name == "NotebookEdit") {
        return "edit " + tool.summary;
    }
    if (name == "Write") {
        return "write " + tool.summary;
    }
    if (name == "WebFetch" || name == "WebSearch") {
        return "go online";
    }
    if (name == "AskUserQuestion") {
        return "ask you: " + tool.summary;
    }
    if (name == "ExitPlanMode") {
        return "start on its plan";
    }
    return "use " + name;
}

void Pelu::receiveAsk(const HookEnvelope& envelope, std::shared_ptr<PermissionReply> reply) {
    const auto* requested = envelope.event.as<HookEvent::PermissionRequested>();
    if (!requested) {
        // Another kind of event is released without a decision before the board or the queue is
        // touched.
        reply->sendNoDecision();
        return;
    }
    const ToolCall& tool = requested->tool;
    const std::string project = projectName(envelope.cwd);

    // Runs before the board and the queue change, so an ask the rules allow leaves no pending
    // entry here. With no matching reason it falls through and waits for the user.
    if (autoApproveOn_) {
        if (std::optional<std::string> reason =
                AutoApprove::check(tool, envelope.toolInput, envelope.cwd)) {
            qCInfo(platform::logAsks(), "auto-allowed %s: %s", project.c_str(),
                   qUtf8Printable(platform::privateValue(*reason)));
            reply->send(ReplyDecision::allow());
            announce("Auto-allowed " + *reason, OrbMood::happy);
            return;
        }
    }

    // One reading of the clock serves both the board and the ask's arrival time.
    const TimePoint at = now();
    mutateBoard([&](SessionBoard& board) { return board.apply(envelope, at); });

    PermissionAsk ask;
    ask.arrivedAt = at;
    ask.session = envelope.session;
    ask.project = project;
    ask.tool = tool;
    ask.suggestions = envelope.suggestions;
    ask.input = envelope.toolInput;
    ask.kind = AskKind::init(tool.name, envelope.toolInput);
    ask.reply = reply;
    qCInfo(platform::logAsks(), "ask %s: %s %s", project.c_str(), tool.name.c_str(),
           qUtf8Printable(platform::privateValue(tool.summary)));

    // The hang-up callback keeps only what it needs: never the ask itself, which holds the
    // reply that holds the callback.
    QPointer<Pelu> self(this);
    // The project is copied in so the log line works even when the model is gone; `self` is null
    // by then and the rest is skipped.
    reply->onClose = [self, project, id = ask.id, session = ask.session] {
        qCInfo(platform::logAsks(), "hook hung up for %s", project.c_str());
        if (self) {
            self->hookHungUp(id, session);
        }
    };

    // Joins at the back, so an ask already waiting remains the one that key or voice answers.
    asks_.push_back(ask);
    asksMutated();
    Analytics::track(UsageEvent::askShown(ask.kind, ask.session.agent));
    if (voiceOn_) {
        speak(project + " wants to " + phrase(tool) + ".");
    }
}

void Pelu::answer(const PermissionAsk& ask, const Choice& choice, AnswerSource source) {
    const TimePoint at = now();
    Analytics::track(UsageEvent::askAnswered(ask.kind, choice, source, ask.session.agent,
                                             secondsBetween(ask.arrivedAt, at)));
    // Built while `ask` is still whole: the decision depends on its kind, suggestions and original
    // input as well as on the choice.
    ReplyDecision decision = Choice::decision(choice, ask.kind, ask.suggestions, ask.input);
    qCInfo(platform::logAsks(), "answered %s: %s", ask.project.c_str(),
           qUtf8Printable(platform::privateValue(describe(choice))));
    // An ask without a reply still leaves the queue and updates the board.
    if (ask.reply) {
        ask.reply->send(decision);
    }
    const SessionID session = ask.session; // `ask` may be an element of the queue
    // From here on `ask` may dangle, so only the copied session and time are used.
    removeAsk(ask);
    mutateBoard([&](SessionBoard& board) { return board.markAnswered(session, at); });
}

// Unlike answer, this doesn't mark the session answered on the board. The removal comes last
// because `ask` may be an element of the queue.
void Pelu::leaveToTerminal(const PermissionAsk& ask) {
    Analytics::track(UsageEvent::askLeftToTerminal(ask.session.agent));
    qCInfo(platform::logAsks(), "left to terminal %s", ask.project.c_str());
    if (ask.reply && ask.reply->isOpen()) {
        ask.reply->sendNoDecision();
    }
    removeAsk(ask);
}

// True only when the choice was really given to the front ask. An empty queue is refused silently,
// the other refusals are announced.
bool Pelu::answerFrontAsk(const Choice& choice, AnswerSource source) {
    if (asks_.empty()) {
        return false;
    }
    // The guard counts from the moment the ask reached the front: an ask queued behind another
    // is as new to the user as one that just arrived.
    const PermissionAsk front = asks_.front();
    // The later of the two times counts. An ask that arrived at second 10 and reached the front at
    // second 25 is refused at 25.5, since 0.5 is under 0.7, and accepted at 26.
    const TimePoint shownSince = std::max(front.arrivedAt, frontSince_);
    if (secondsBetween(shownSince, now()) < frontAskGuardSeconds) {
        announce("A new request just appeared. Look it over first.", OrbMood::alert);
        return false;
    }
    // Refused whatever the choice is, even one that carries answers; those have to go through
    // answer directly.
    if (front.kind.kind == AskKind::Kind::questions) {
        announce(std::string(displayName(front.session.agent)) +
                     " asked a question. Pick an answer on my card.",
                 OrbMood::alert);
        return false;
    }
    // `front` is a copy, so it outlives its own removal from the queue.
    answer(front, choice, source);
    return true;
}

// Matched by id, so a copy of the ask serves as well as the queue's own element.
void Pelu::removeAsk(const PermissionAsk& ask) {
    removeAskWithID(ask.id);
}

void Pelu::removeAskWithID(QUuid id) {
    // The namespace is spelled out because the member removeAsk hides the free function of the
    // same name.
    core::removeAsk(asks_, id); // a copy: the id may belong to an element of the queue
    asksMutated();
}

// Nothing is sent, as the hook has closed its end; the ask is dropped and the session marked
// answered, just as after a real answer.
void Pelu::hookHungUp(const QUuid& askID, const SessionID& session) {
    removeAskWithID(askID);
    const TimePoint at = now();
    mutateBoard([&](SessionBoard& board) { return board.markAnswered(session, at); });
}

} // namespace pelu::core
