#pragma once

#include <string>
#include <string_view>

namespace pelu::bridge {

// The exact bytes of a complete response: status line, "Connection: close", the body's
// "Content-Length", "Content-Type: application/json" when there is a body, the blank line and the
// body unchanged. Every status other than 200, 204, 400, 401 and 404 carries the reason "Error".
std::string httpResponse(int status, std::string_view body);

} // namespace pelu::bridge
