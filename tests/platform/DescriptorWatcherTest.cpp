#include "platform/DescriptorWatcher.h"

#include "support/EventLoop.h"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace pelu::platform;
using pelu::test::pumpUntil;
using namespace std::chrono_literals;

namespace {

// Both ends of a connected stream socket, closed when it goes.
struct Pair {
    Pair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, end), 0); }
    ~Pair() {
        for (int fd : end) {
            if (fd >= 0) {
                DescriptorWatcher::forApplication()->unwatch(fd);
                ::close(fd);
            }
        }
    }
    Pair(const Pair&) = delete;
    Pair& operator=(const Pair&) = delete;
    void write(const char* bytes = "x") const { ::send(end[1], bytes, 1, MSG_NOSIGNAL); }
    int end[2] = {-1, -1};
};

void serveFor(std::chrono::milliseconds time) {
    pumpUntil([] { return false; }, time);
}

class DescriptorWatcherTest : public ::testing::Test {
protected:
    DescriptorWatcher& watcher = *DescriptorWatcher::forApplication();
};

} // namespace

TEST_F(DescriptorWatcherTest, CallsBackWhileReadyAndNotOnceUnwatched) {
    Pair pair;
    int calls = 0;
    ASSERT_TRUE(watcher.watch(pair.end[0], DescriptorWatcher::Ready::toRead, [&] { ++calls; }));
    serveFor(30ms);
    EXPECT_EQ(calls, 0) << "nothing to read yet";

    pair.write();
    ASSERT_TRUE(pumpUntil([&] { return calls >= 3; })) << "called again while the byte waits";
    char byte;
    ASSERT_EQ(::recv(pair.end[0], &byte, 1, 0), 1);
    calls = 0;
    serveFor(30ms);
    EXPECT_EQ(calls, 0) << "nothing left to read";

    ::shutdown(pair.end[1], SHUT_WR);
    EXPECT_TRUE(pumpUntil([&] { return calls > 0; })) << "the end of the stream counts";
    watcher.unwatch(pair.end[0]);
    calls = 0;
    serveFor(30ms);
    EXPECT_EQ(calls, 0);
    watcher.unwatch(pair.end[0]); // a second time: nothing
}

TEST_F(DescriptorWatcherTest, AWatchAnewReplacesTheOld) {
    Pair pair;
    int reads = 0, writes = 0;
    ASSERT_TRUE(watcher.watch(pair.end[0], DescriptorWatcher::Ready::toRead, [&] { ++reads; }));
    ASSERT_TRUE(watcher.watch(pair.end[0], DescriptorWatcher::Ready::toWrite, [&] {
        ++writes;
        watcher.unwatch(pair.end[0]); // from inside its own handler
    }));
    pair.write();
    ASSERT_TRUE(pumpUntil([&] { return writes > 0; }));
    serveFor(30ms);
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(reads, 0);
}

TEST_F(DescriptorWatcherTest, CannotWatchWhatTheKernelCannotPoll) {
    std::FILE* regular = std::tmpfile();
    ASSERT_TRUE(regular);
    const int file = ::fileno(regular);
    const std::size_t before = watcher.size();
    EXPECT_FALSE(watcher.watch(file, DescriptorWatcher::Ready::toRead, [] {}));
    EXPECT_EQ(errno, EPERM);
    EXPECT_FALSE(watcher.watch(-1, DescriptorWatcher::Ready::toRead, [] {}));
    EXPECT_EQ(watcher.size(), before);
    std::fclose(regular);
}

TEST_F(DescriptorWatcherTest, ManyReadyAtOnceAreAllServed) {
    // More than one pass takes at a time.
    std::vector<std::unique_ptr<Pair>> pairs(1500);
    std::vector<int> calls(pairs.size());
    for (size_t i = 0; i < pairs.size(); ++i) {
        pairs[i] = std::make_unique<Pair>();
        const int fd = pairs[i]->end[0];
        ASSERT_TRUE(watcher.watch(fd, DescriptorWatcher::Ready::toRead, [&, i, fd] {
            char byte;
            ::recv(fd, &byte, 1, 0);
            ++calls[i];
        }));
        pairs[i]->write();
    }
    EXPECT_TRUE(pumpUntil(
        [&] { return std::all_of(calls.begin(), calls.end(), [](int n) { return n > 0; }); }));
    serveFor(30ms);
    EXPECT_TRUE(std::all_of(calls.begin(), calls.end(), [](int n) { return n == 1; }));
}

// Readiness collected for a pass may be out of date by the time its turn comes: a handler
// earlier in the pass has unwatched and closed that descriptor, or even reused its number.
TEST_F(DescriptorWatcherTest, AHandlerMayCloseOrReuseAnotherDescriptorDueInTheSamePass) {
    for (bool reuse : {false, true}) {
        Pair first, second;
        Pair spare; // its end takes over the closed descriptor's number; nothing arrives on it
        int firstCalls = 0, secondCalls = 0, reusedCalls = 0;
        int reused = -1;
        // Both are ready before the loop runs, so both are due in one pass; whichever runs
        // first closes the other.
        auto handler = [&](Pair& own, Pair& other, int& calls) {
            return [&, ownFd = own.end[0]] {
                ++calls;
                char byte;
                ::recv(ownFd, &byte, 1, 0);
                if (firstCalls + secondCalls > 1) {
                    return;
                }
                const int number = other.end[0];
                watcher.unwatch(number);
                ::close(number);
                other.end[0] = -1;
                if (reuse) {
                    reused = ::dup3(spare.end[0], number, O_CLOEXEC);
                    watcher.watch(reused, DescriptorWatcher::Ready::toRead, [&] { ++reusedCalls; });
                }
            };
        };
        ASSERT_TRUE(watcher.watch(first.end[0], DescriptorWatcher::Ready::toRead,
                                  handler(first, second, firstCalls)));
        ASSERT_TRUE(watcher.watch(second.end[0], DescriptorWatcher::Ready::toRead,
                                  handler(second, first, secondCalls)));
        first.write();
        second.write();
        ASSERT_TRUE(pumpUntil([&] { return firstCalls + secondCalls > 0; }));
        serveFor(30ms);
        EXPECT_EQ(firstCalls + secondCalls, 1) << "the closed one was called; reuse " << reuse;
        EXPECT_EQ(reusedCalls, 0) << "readiness of the old socket reached the new one";
        if (reuse) {
            EXPECT_GE(reused, 0);
            watcher.unwatch(reused);
            ::close(reused);
        }
    }
}
