#pragma once

// What the on-device brain's parts share about talking to the model server: its address, one
// HTTP exchange, and the kind of server it is. Not for use outside the brain.
#include "assistant/LocalBrain.h"

#include <QByteArray>
#include <functional>
#include <optional>
#include <string>

namespace pelu::assistant::LocalBrain::detail {

// How one exchange with the server ended.
struct Response {
    enum class Fault {
        none,     // an HTTP answer: `status` and `data` hold it
        refused,  // nothing listens there
        timedOut, // no whole answer within the time allowed
        tooLarge, // an answer longer than a model server may send; the rest was not read
        other,    // any other transport failure; `error` says which
    };
    Fault fault = Fault::none;
    int status = 0;
    QByteArray data;
    std::string error;
};

// A sentence saying why the server's address can't be used, absent for an http or https
// address on this computer.
std::optional<std::string> addressProblem(const std::string& url);
// "127.0.0.1:11434": the address as the user's sentences name it.
std::string displayAddress(const std::string& url);

// One GET (no body) or POST (a JSON body) to the server's URL plus `path`, never following a
// redirect and never through a proxy. An answer is read up to the brain's cap on a reply's size.
// `done` runs once, later, on the main thread.
void send(const Server& server, const char* path, std::optional<QByteArray> body,
          std::chrono::milliseconds timeout, std::function<void(Response)> done);

// The kind of server the last probe found, for the trace events.
std::string probedProvider();
// The kind a chat reply shows itself to be from, else the one the probe found.
std::string providerOf(const bridge::Json& reply);

// Makes the next look at `isAvailable` ask the server again: a request found it gone.
void forgetProbe();

// The time allowed for one chat request.
std::chrono::milliseconds requestTimeout();

} // namespace pelu::assistant::LocalBrain::detail
