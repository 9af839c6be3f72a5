/*
 * Builds the whole response as one string, head and body together, so that a connection can send
 * it in one go and close.
 */
#include "bridge/HTTPResponse.h"

namespace pelu::bridge {

namespace {

std::string_view reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    default:
        return "Error";
    }
}

} // namespace

std::string httpResponse(int status, std::string_view body) {
    std::string response = "HTTP/1.1 ";
    response += std::to_string(status);
    response += ' ';
    response += reasonPhrase(status);
    response += "\r\nConnection: close\r\nContent-Length: ";
    // Counts bytes, not characters, and is written for an empty body too: a 204 without one
    // carries "Content-Length: 0".
    response += std::to_string(body.size());
    response += "\r\n";
    if (!body.empty()) {
        // The writer does not look at the body: every body it sends is JSON.
        response += "Content-Type: application/json\r\n";
    }
    // Ends the headers; with an empty body the response stops here.
    response += "\r\n";
    response += body;
    return response;
}

} // namespace pelu::bridge
