#include "LocalBrain.h"

namespace pelu::assistant::LocalBrain {

namespace {
Server& current() {
    static Server server;
    return server;
}
} // namespace

void setServer(Server server) {
    current() = std::move(server);
}

Server server() {
    return current();
}

bool isAvailable() {
    return false;
}

std::optional<std::string> unavailableReason() {
    return "No model server is answering on this computer.";
}

void probe(std::function<void()> done) {
    if (done) {
        done();
    }
}

void setOnChange(std::function<void()>) {}

void ask(const std::string&, const std::string&, const std::vector<Turn>&,
         const std::optional<std::set<std::string>>&, ToolRunner,
         std::function<void(BrainReply, Generation)> done) {
    done({BrainReply::Failure{"No model server is answering on this computer."}}, {0, true});
}

void summarizeReport(const std::string&, const std::string&,
                     std::function<void(std::optional<std::string>, Generation)> done) {
    done(std::nullopt, {0, true});
}

} // namespace pelu::assistant::LocalBrain
