// Feeds arbitrary bytes to the hook program's readers: the server's answer to a permission
// request, whole and as it arrives in chunks, and a /proc/<pid>/stat line with the terminal
// device and command name read from it.
#include "hook/HookResponse.h"
#include "hook/TerminalInfo.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

using namespace pelu::hook;

namespace {

using State = HookResponse::State;

void check(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

bool within(std::string_view part, std::string_view whole) {
    return part.empty() || (part.data() >= whole.data() &&
                            part.data() + part.size() <= whole.data() + whole.size());
}

HookResponse checkedRead(std::string_view received, bool ended) {
    const HookResponse response = HookResponse::read(received, ended);
    check(!(ended && response.state == State::incomplete));
    check(response.state == State::decision || response.body.empty());
    check(within(response.body, received));
    return response;
}

void checkResponse(std::string_view data) {
    const HookResponse whole = checkedRead(data, true);
    checkedRead(data, false);

    // Arriving in chunks, as the hook program receives it: once a verdict is reached before the
    // close, every longer buffer keeps it (a decision with the same body).
    const std::size_t chunk = data.empty() ? 1 : 1 + static_cast<unsigned char>(data[0]) % 61;
    std::optional<HookResponse> decided;
    std::string decidedBody;
    for (std::size_t end = std::min(chunk, data.size());;
         end = std::min(end + chunk, data.size())) {
        const std::string_view received = data.substr(0, end);
        const HookResponse response = checkedRead(received, false);
        if (decided) {
            check(response.state == decided->state && response.body == decidedBody);
        } else if (response.state != State::incomplete) {
            decided = response;
            decidedBody = response.body;
        }
        if (end == data.size()) {
            break;
        }
    }
    if (decided) {
        check(whole.state == decided->state && whole.body == decidedBody);
    }
}

void checkStatLine(std::string_view line) {
    const std::optional<ProcStat> stat = parseProcStat(line);
    if (stat) {
        // The name lies between the first '(' and the last ')'.
        check(within(stat->comm, line));
        check(stat->comm.data() == line.data() + line.find('(') + 1);
        check(stat->comm.data() + stat->comm.size() == line.data() + line.rfind(')'));
        appForCommand(stat->comm);
    }
    // The parsed device number, else the first eight bytes taken as one.
    long long ttyNr = 0;
    if (stat) {
        ttyNr = stat->ttyNr;
    } else if (line.size() >= sizeof ttyNr) {
        std::memcpy(&ttyNr, line.data(), sizeof ttyNr);
    }
    if (std::optional<std::string> path = ttyPathForDevice(ttyNr)) {
        // A device path is one that a descriptor link to the terminal would show.
        check(ttyPathForLink(*path) == path);
    }
    if (std::optional<std::string> path = ttyPathForLink(line)) {
        check(*path == line);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string_view data(reinterpret_cast<const char*>(bytes), size);
    checkResponse(data);
    checkStatLine(data);
    return 0;
}
