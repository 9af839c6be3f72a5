#pragma once

// How the brain suites print what they compare when a case fails.
#include "assistant/ActionResult.h"
#include "core/Pelu.h"

#include <ostream>

namespace pelu::assistant {
inline void PrintTo(const ActionResult& result, std::ostream* out) {
    *out << (result.failed ? "failed: \"" : "done: \"") << result.text << "\"";
}
} // namespace pelu::assistant

namespace pelu::core {
inline void PrintTo(const Bubble& bubble, std::ostream* out) {
    *out << "\"" << bubble.text << "\" mood " << static_cast<int>(bubble.mood);
}
} // namespace pelu::core
