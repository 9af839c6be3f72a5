#pragma once

#include <functional>
#include <string>

namespace pelu::assistant {

// What a desktop action did, in a short sentence meant to be read back to the brain and from
// it spoken to the user, and whether it failed.
struct ActionResult {
    std::string text;
    bool failed = false;

    bool operator==(const ActionResult&) const = default;
};

// Actions that wait for a service answer through this, on the main thread.
using ActionDone = std::function<void(ActionResult)>;

} // namespace pelu::assistant
