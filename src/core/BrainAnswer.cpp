#include "core/BrainAnswer.h"

#include "assistant/BrainLimits.h"
#include "bridge/Text.h"
#include "core/Pelu.h"
#include "platform/Log.h"

namespace pelu::core {

using assistant::BrainReply;
using bridge::OrbMood;
namespace BrainLimits = assistant::BrainLimits;

void endQuestion(Pelu& model, BrainKind brain, const std::string& question,
                 const BrainReply& reply) {
    const char* name = brain == BrainKind::cloud ? "brain" : "on-device brain";
    model.setThinking(false);
    if (reply.as<BrainReply::ToolUse>()) {
        return; // the on-device brain runs its tools itself; the cloud loop never ends here
    }
    if (const auto* text = reply.as<BrainReply::Text>()) {
        const std::string answer =
            bridge::cleanedText(text->text, BrainLimits::maxAnswerCharacters);
        qCInfo(platform::logAsks(), "%s answered %ld chars", name,
               static_cast<long>(bridge::characterCount(answer)));
        assistant::Memory memory = model.memory();
        memory.addTurn(question, answer);
        model.setMemory(std::move(memory));
        model.announce(answer, OrbMood::happy);
        model.speak(answer);
    } else if (const auto* failure = reply.as<BrainReply::Failure>()) {
        const std::string sentence =
            bridge::cleanedText(failure->sentence, BrainLimits::maxAnswerCharacters, true);
        qCWarning(platform::logAsks(), "%s failed: %s", name,
                  qUtf8Printable(platform::privateValue(sentence)));
        model.announce(sentence, OrbMood::alert);
    } else {
        const std::string line(BrainLimits::refusal);
        model.announce(line, OrbMood::idle);
        model.speak(line);
    }
}

} // namespace pelu::core
