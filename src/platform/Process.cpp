#include "platform/Process.h"

#include <signal.h>
#include <sys/resource.h>

namespace pelu::platform {

void ignoreBrokenPipes() {
    signal(SIGPIPE, SIG_IGN);
}

void raiseOpenFileLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

} // namespace pelu::platform
