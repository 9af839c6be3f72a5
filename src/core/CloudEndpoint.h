#pragma once

#include <string>

namespace pelu::core {

// The environment variable that points the cloud brain at a Messages server on this computer,
// for tests and local development: the full messages URL.
inline constexpr const char* cloudEndpointKey = "PELU_CLAUDE_API_URL";

struct CloudEndpoint {
    std::string url;
    // A URL was given but is not on a loopback address, so it was passed over.
    bool overrideRefused = false;
    bool operator==(const CloudEndpoint&) const = default;
};

// Where the cloud brain's requests go: the given URL when it is http or https on a loopback
// address (127.0.0.0/8, ::1 or "localhost"), else the Messages API. The API key travels with
// every request, so it never goes anywhere else; an absent or empty URL means the API.
CloudEndpoint cloudEndpoint(const char* override);

} // namespace pelu::core
