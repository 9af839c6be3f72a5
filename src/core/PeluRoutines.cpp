// The 20-second tick: nudges about waiting sessions, break and lunch reminders; the morning
// brief.
#include "core/Analytics.h"
#include "core/Pelu.h"
#include "platform/Log.h"

namespace pelu::core {

using namespace bridge;

// Decides when Pelu speaks up unasked. tick refreshes the local brain's state and then runs the
// break, lunch and nudge checks, each with its own switch, while morningBrief is a separate entry
// that sends a fixed question through think. Reminders are announced on the orb and also spoken
// when the voice is on. Break and lunch reminders hold back while asks are waiting.
const std::vector<std::string>& Pelu::breakLines() {
    static const std::vector<std::string> lines{
        "You've been at it for a while. Drink some water and stretch?",
        "Time for a short break: water, a walk around, then back to it.",
        "Your agents can wait a minute. Grab some water and roll your shoulders.",
        "Break time! Stand up, look out a window, have some water."};
    return lines;
}

const std::vector<std::string>& Pelu::lunchLines() {
    static const std::vector<std::string> lines{
        "Lunch soon! Wrap up what you're on and let your agents keep going.",
        "It's almost lunchtime. A good moment to queue up a task for Claude while you eat.",
        "Lunch in a few minutes. Save your work and step away from the screen."};
    return lines;
}

void Pelu::morningBrief(TimePoint now) {
    // Leaving here doesn't mark the day, so a brief held up by a busy or unready brain can still
    // be given at a later call.
    if (!briefOn_ || !brainReady() || thinking_) {
        return;
    }
    const Calendar calendar = services_.calendar();
    if (!assistant::Memory::isBriefDue(now, calendar, memory_.lastBriefDay)) {
        return;
    }
    // Marked before asking: a brief that fails is not tried again the same day.
    assistant::Memory memory = memory_;
    memory.lastBriefDay = assistant::Memory::dayKey(now, calendar);
    setMemory(std::move(memory));
    // The greeting is shown in place of the long prompt, and the set limits the brain to the one
    // tool that the prompt names.
    think("Give me my morning brief in two or three spoken sentences: a warm greeting, what my AI "
          "coding sessions are doing, and what's on my calendar and reminders today. Use "
          "get_agenda.",
          "Good morning! Getting your brief\u2026", std::set<std::string>{"get_agenda"});
}

void Pelu::tick(TimePoint at) {
    refreshLocalBrain();
    checkBreak(at, services_.idleSeconds());
    checkLunch(at);
    // Comes after the break and lunch checks, so turning nudges off doesn't silence those two.
    if (!nudgesOn_) {
        return;
    }
    for (const Nudge& nudge : nudger_.check(attention_.list(), at)) {
        Analytics::track(UsageEvent::nudgeShown());
        qCInfo(platform::logAsks(), "nudge: %s", nudge.text.c_str());
        announce(nudge.text, OrbMood::alert);
        if (voiceOn_) {
            speak(nudge.text);
        }
    }
}

void Pelu::checkBreak(TimePoint at, double idleSeconds) {
    if (!breaksOn_) {
        return;
    }
    // Updated before looking at the asks, so the timer keeps following the user's activity while
    // some wait. It takes seconds: a setting of 50 minutes is passed as 3000.
    const bool due = breakTimer_.update(at, idleSeconds, static_cast<double>(breakMinutes_) * 60);
    if (!due || !asks_.empty()) {
        return; // a break due while asks wait is dropped; the next streak has begun
    }
    const std::string& line = breakLines()[services_.randomIndex(breakLines().size())];
    announce(line, OrbMood::happy);
    if (voiceOn_) {
        speak(line);
    }
    Analytics::track(UsageEvent::breakReminder());
}

void Pelu::checkLunch(TimePoint at) {
    // Unlike a break, lunch is not used up by waiting asks: shouldFire isn't reached, so a later
    // tick can still fire it.
    if (!lunchOn_ || !asks_.empty()) {
        return;
    }
    DailyReminder& reminder = lunch();
    if (!reminder.shouldFire(at, services_.calendar())) {
        return;
    }
    // The dereference relies on shouldFire having set lastDay whenever it returns true.
    Settings::set(Settings::lunchLastDay, *reminder.lastDay);
    Analytics::track(UsageEvent::lunchReminder());
    const std::string& line = lunchLines()[services_.randomIndex(lunchLines().size())];
    announce(line, OrbMood::happy);
    if (voiceOn_) {
        speak(line);
    }
}

} // namespace pelu::core
