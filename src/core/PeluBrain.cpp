// One question to the brain: choosing the brain, the context both brains read, and the key.
#include "assistant/BrainContext.h"
#include "assistant/ClaudeBrain.h"
#include "assistant/Keychain.h"
#include "assistant/LocalBrain.h"
#include "assistant/ToolGate.h"
#include "core/Pelu.h"
#include "platform/Log.h"

#include <QPointer>

namespace pelu::core {

using bridge::OrbMood;

namespace {

// Routes one question to the on-device model or to the cloud model, and builds the text that tells
// either one what is going on. think first brings the local server's state up to date,
// dispatchQuestion picks the path, and askWithKey starts the cloud conversation or says why there
// is no answer. The API key part ends both a lookup and a save with a fresh keyring read, with
// apiKeySaves_ and savingAPIKey_ keeping overlapping ones in order. Callbacks hold a QPointer, as
// Pelu may be gone when they run.
constexpr const char* noKeyHint = "Add a Claude API key in my settings to ask me anything.";

const char* yesNo(bool value) {
    return value ? "true" : "false";
}

} // namespace

// tools limits what the brain may call for this question. On the cloud path nullopt means the set
// is worked out from the question, while an empty set means no tool at all, so the two must not be
// swapped.
void Pelu::think(const std::string& question, const std::string& greeting,
                 std::optional<std::set<std::string>> tools) {
    refreshLocalBrain();
    if (brainMode_ == BrainMode::local && !localBrainReady_) {
        // What is known of the model server may be older than the server (started since the
        // last look): look again before saying it can't answer.
        QPointer<Pelu> self(this);
        assistant::LocalBrain::probe([self, question, greeting, tools = std::move(tools)] {
            if (self) {
                // Must come before dispatchQuestion, which decides by localBrainReady_ and would
                // otherwise judge by the state from before the probe.
                self->refreshLocalBrain();
                self->dispatchQuestion(question, greeting, tools);
            }
        });
        return;
    }
    dispatchQuestion(question, greeting, std::move(tools));
}

void Pelu::dispatchQuestion(const std::string& question, const std::string& greeting,
                            std::optional<std::set<std::string>> tools) {
    // Local mode without a ready server is not on-device: it falls through to askWithKey, which
    // says what is the matter.
    const bool onDevice = brainMode_ == BrainMode::local && localBrainReady_;
    Analytics::track(UsageEvent::brainAsked(onDevice));
    qCInfo(platform::logAsks(), "think: mode=%s localReady=%s key=%s",
           brainMode_ ? rawValue(*brainMode_).data() : "unknown", yesNo(localBrainReady_),
           yesNo(hasAPIKey_));

    if (onDevice) {
        startThinking(question, greeting, std::move(tools));
        return;
    }
    // Without Claude mode no key is looked up, even if one is stored, so a question meant for the
    // local brain isn't sent to the cloud because its server is down.
    if (brainMode_ != BrainMode::claude) {
        askWithKey(std::nullopt, question, greeting, std::move(tools));
        return;
    }
    // The key is read now, not taken from hasAPIKey: it may have gone from the keyring since.
    QPointer<Pelu> self(this);
    services_.readAPIKey([self, question, greeting,
                          tools = std::move(tools)](std::optional<std::string> key) mutable {
        if (self) {
            self->askWithKey(key, question, greeting, std::move(tools));
        }
    });
}

// A missing key is the can't-answer path: nothing is asked, thinking is not set, and the orb only
// says why.
void Pelu::askWithKey(const std::optional<std::string>& key, const std::string& question,
                      const std::string& greeting, std::optional<std::set<std::string>> tools) {
    if (key) {
        setThinking(true);
        announce(greeting.empty() ? "Thinking about “" + question + "”…" : greeting, OrbMood::busy);
        std::vector<bridge::Json> messages =
            assistant::ClaudeBrain::messages(question, brainContext(), memory_.turns);
        std::optional<std::set<std::string>> allowed =
            tools ? std::move(tools) : assistant::ToolGate::allowedTools(question);
        // One budget serves the whole question: each tool step checks its calls against this same
        // object, so it must not be made anew per request.
        auto budget = std::make_shared<assistant::ToolBudget>();
        const Analytics::AITrace trace = Analytics::AITrace::make();
        QPointer<Pelu> self(this);
        // Queued, so the caller returns and the busy state is set before the request is built. The
        // lambda owns copies of what it needs, since the references passed in are gone by then.
        QMetaObject::invokeMethod(
            this,
            [self, messages = std::move(messages), key = *key, allowed = std::move(allowed), trace,
             question, budget] {
                if (self) {
                    self->askClaude(messages, key, allowed, trace, question, budget);
                }
            },
            Qt::QueuedConnection);
        return;
    }
    // Ready was read a moment ago; a ready on-device brain has no reason to give.
    const std::optional<std::string> reason =
        localBrainReady_ ? std::nullopt : assistant::LocalBrain::unavailableReason();
    announce(reason.value_or(noKeyHint), OrbMood::idle);
}

void Pelu::lookUpAPIKey(std::function<void()> then) {
    QPointer<Pelu> self(this);
    // Example: a lookup starts with the count at 3, a save raises it to 4, and the lookup's late
    // answer sees 3 against 4 and leaves the flag alone. then still runs.
    const unsigned saves = apiKeySaves_;
    services_.readAPIKey([self, saves, then = std::move(then)](std::optional<std::string> key) {
        if (!self) {
            return;
        }
        // A save begun since has set the flag from the keyring's newer answer, or will.
        if (saves == self->apiKeySaves_) {
            self->setHasAPIKey(key.has_value());
        }
        qCInfo(platform::logApp(), "keyring: %s", key ? "a key is stored" : "no key");
        if (then) {
            then();
        }
    });
}

// One save runs at a time. A key given meanwhile waits in nextAPIKey_, and a newer one replaces
// it: with A being saved, B and then C leave just C to be saved after A.
void Pelu::setAPIKey(const std::string& key) {
    if (savingAPIKey_) {
        nextAPIKey_ = key;
        return;
    }
    // Raised before the keyring is touched, so a lookup already under way can't set the flag from
    // an older answer.
    ++apiKeySaves_;
    setSavingAPIKey(true);
    QPointer<Pelu> self(this);
    assistant::Keychain::saveAPIKey(key, this, [self](assistant::ActionResult saved) {
        if (!self) {
            return;
        }
        // What the keyring holds now, as the next question will find it.
        self->services_.readAPIKey([self, saved](std::optional<std::string> stored) {
            if (self) {
                self->apiKeySaved(saved, stored.has_value());
            }
        });
    });
}

// The two arguments answer different questions: stored, read back from the keyring, sets the flag,
// while saved decides whether the mode, the turns and the message change.
void Pelu::apiKeySaved(const assistant::ActionResult& saved, bool stored) {
    setHasAPIKey(stored);
    setSavingAPIKey(false);
    if (saved.failed) {
        // The keyring kept what it had: the mode and the turns stay as they were.
        announce(saved.text, OrbMood::alert);
    } else {
        // Removing the key leaves the mode as it is; the next question in Claude mode then finds
        // no key.
        if (stored) {
            setBrainMode(BrainMode::claude);
        }
        assistant::Memory memory = memory_;
        memory.turns.clear();
        setMemory(std::move(memory));
        announce(stored ? "Claude brain connected. Ask me anything!" : "API key removed.",
                 OrbMood::happy);
    }
    // Has to follow setSavingAPIKey(false), or setAPIKey would park the key again. The slot is
    // emptied before the call, so it is free for a key that arrives during the next save.
    if (nextAPIKey_) {
        const std::string next = std::move(*nextAPIKey_);
        nextAPIKey_.reset();
        setAPIKey(next);
    }
}

std::string Pelu::brainContext() const {
    const bridge::Calendar calendar = services_.calendar();
    const bridge::TimePoint at = now();
    std::string context =
        "Now: " + calendar.locale.toString(calendar.day(at), QLocale::LongFormat).toStdString() +
        " at " + calendar.shortTime(at).toStdString();
    context += "\nAI coding sessions: " + statusReport();
    // Just the ask that frontAsk picks is described, however many are waiting.
    if (const PermissionAsk* oldest = frontAsk(asks_)) {
        context += "\n" + askLine(*oldest);
    } else {
        context += "\nNo permission requests are waiting.";
    }
    if (!memory_.facts.empty()) {
        context += "\nThings the user asked you to remember:";
        for (const std::string& fact : memory_.facts) {
            context += "\n- " + fact;
        }
    }
    return context;
}

// The project, tool name and summary come from the agent, so each goes through agentText with its
// own length limit before it enters the prompt.
std::string Pelu::askLine(const PermissionAsk& ask) const {
    using assistant::BrainContext::agentText;
    using assistant::BrainContext::maxCommandCharacters;
    using assistant::BrainContext::maxNameCharacters;
    return "Waiting for the user's OK: " + agentText(ask.project, maxNameCharacters) +
           " wants to use " + agentText(ask.tool.name, maxNameCharacters) + ": " +
           agentText(ask.tool.summary, maxCommandCharacters);
}

} // namespace pelu::core
