#include "LocalBrain.h"

namespace pelu::assistant::LocalBrain {

bool isAvailable() {
    return false;
}

} // namespace pelu::assistant::LocalBrain
