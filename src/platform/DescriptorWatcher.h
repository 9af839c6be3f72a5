#pragma once

#include <cstddef>
#include <functional>

namespace pelu::platform {

// Calls back on the event loop when descriptors can be read or written, for any number of
// descriptors at once: what it costs the loop on each wakeup does not grow with how many are
// watched, as it does with one QSocketNotifier each. A handler keeps being called, pass after
// pass, as long as its descriptor stays ready. Main thread only.
class DescriptorWatcher {
public:
    enum class Ready { toRead, toWrite };
    using Handler = std::function<void()>;

    virtual ~DescriptorWatcher() = default;

    // The watcher served by the application's event loop, made on first use and gone with the
    // QCoreApplication; nullptr when there is no application or the kernel refused the set.
    static DescriptorWatcher* forApplication();

    // Calls `handler` whenever `fd` is ready: to read (data, the end of the stream, the peer
    // hanging up, or an error) or to write (room in its buffer, or an error). A descriptor has
    // at most one watch: this replaces any earlier one. False, with errno set, when the
    // descriptor cannot be watched (a regular file, or the kernel's limit on watches).
    virtual bool watch(int fd, Ready ready, Handler handler) = 0;
    // Stops watching `fd`; nothing when it is not watched. Its handler is not called again, not
    // even for readiness already collected in the pass under way, so a handler may unwatch (and
    // close) any descriptor, its own included. Call before closing the descriptor.
    virtual void unwatch(int fd) = 0;
    // How many descriptors are watched.
    virtual std::size_t size() const = 0;
};

} // namespace pelu::platform
